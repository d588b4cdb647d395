"""--target-directory DIR FILE...: many files under one password, each into DIR under its
last name; what is refused before the password, the transcript of each file, the count
at the end and the status."""

import os
import signal
import subprocess
import time

import harness
from harness import PASSWORD, TAIL_WARNING, file_named, reason

# Longer than a 32-wide file takes, shorter than a 65-wide one.
LONG_PASSWORD = b"a password of forty bytes, line feed in\n"
assert len(LONG_PASSWORD) == 40


def heading(n, count, src, dst):
    return b"\nFile %d of %d: %s -> %s\n" % (n, count, src.encode(), dst.encode())


def summary(done, failed):
    return b"\nFiles done: %d, failed: %d\n" % (done, failed)


def same_dst(first, second, dst):
    return b"\nRefused: %s and %s would both write %s\n" % (first.encode(), second.encode(), dst.encode())


def no_last_name(name):
    return b"\nRefused: %s does not end in a file name\n" % name.encode()


def many_dialog(stdin, confirm=False):
    """The one dialog of a run of many files: for the widest line, so no tail warning."""
    return harness.dialog(stdin, 100, confirm)


def duradu_lines(fsize, clen, quiet=False):
    """What a file of this size prints in a run of many files, after its name line."""
    wide, high, last = harness.geometry(fsize)
    tail = TAIL_WARNING if clen > wide else b""
    if quiet:
        return tail
    return harness.size_lines(fsize, wide, high, last) + tail + harness.finished(-(-fsize // (wide * high)))


def vazazeva_lines(fsize, clen, quiet=False):
    wide, high, _ = harness.geometry(fsize)
    tail = TAIL_WARNING if clen > wide else b""
    return tail if quiet else tail + harness.finished(-(-fsize // (wide * high)))


class ManyFiles(harness.Case):

    def sources(self, sizes):
        """Plain files of these sizes, by name (a name may be in a folder, made here)."""
        plain = {}
        for salt, (name, size) in enumerate(sizes.items()):
            folder = os.path.dirname(name)
            if folder:
                os.makedirs(self.path(folder), exist_ok=True)
            plain[name] = harness.pattern(size, salt)
            self.write(name, plain[name])
        return plain

    def encrypted(self, plain, password=PASSWORD):
        """The model's encryptions of plain (name: bytes) under password, as name + ".enc"."""
        key = harness.key_of(password)
        for name, data in plain.items():
            wide, high, _ = harness.geometry(len(data))
            self.write(name + ".enc", harness.encode(data, key, wide, high))

    def assertDecrypts(self, name, plain, password=PASSWORD):
        self.assertEqual(harness.decode(self.read(name), harness.key_of(password)), plain, name)

    def test_duradu_files_done(self):
        # (options, password input, quiet): every file done, the same bytes as alone.
        for options, stdin, confirm in [
            ([], PASSWORD, False),
            (["--confirm"], PASSWORD + PASSWORD, True),
            (["--quiet"], PASSWORD, False),
            ([], LONG_PASSWORD, False),
        ]:
            with self.subTest(options=options, stdin=stdin):
                self.setUp()
                plain = self.sources({"a.txt": 6, "docs/b.txt": 5000, "c": 700, "e": 0})
                os.mkdir(self.path("enc"))
                names = list(plain)
                result = self.duradu(options + ["--target-directory", "enc"] + names, stdin)
                d = many_dialog(stdin, confirm)
                quiet = "--quiet" in options
                expected = harness.quiet_output(d.text) if quiet else d.text
                for n, name in enumerate(names):
                    dst = "enc/" + os.path.basename(name)
                    lines = duradu_lines(len(plain[name]), d.clen, quiet)
                    if not quiet or lines:
                        expected += heading(n + 1, len(names), name, dst)
                    expected += lines
                if not quiet:
                    expected += summary(len(names), 0)
                self.assertResult(result, 0, expected)
                for name, data in plain.items():
                    self.assertDecrypts("enc/" + os.path.basename(name), data, stdin)

    def test_vazazeva_files_done(self):
        for options, stdin in [([], PASSWORD), (["--quiet"], LONG_PASSWORD), (["--no-clobber"], LONG_PASSWORD)]:
            with self.subTest(options=options, stdin=stdin):
                self.setUp()
                plain = self.sources({"a": 6, "b": 3000, "c": 20000})
                self.encrypted(plain, stdin)
                os.mkdir(self.path("out"))
                names = [name + ".enc" for name in plain]
                result = self.vazazeva(options + ["--target-directory=out", "--"] + names, stdin)
                d = many_dialog(stdin)
                quiet = "--quiet" in options
                expected = harness.quiet_output(d.text) if quiet else d.text
                for n, name in enumerate(plain):
                    lines = vazazeva_lines(len(plain[name]), d.clen, quiet)
                    if not quiet or lines:
                        expected += heading(n + 1, 3, name + ".enc", "out/" + name + ".enc")
                    expected += lines
                if not quiet:
                    expected += summary(3, 0)
                self.assertResult(result, 0, expected)
                self.assertFiles({"out/" + name + ".enc": data for name, data in plain.items()})

    def test_each_file_as_alone_whatever_came_before(self):
        # Files of one geometry, whose batches go page by page (100 records), across pages
        # (200, on a path with groups of 32) and page by page again; then of other
        # geometries, the width kept and the height not, then the height and not the
        # width, and one geometry again: each file's cipher is the one a run of it alone
        # has (its geometry in the header), which the other program run alone shows.
        sizes = {"a": 1_000_000, "b": 2_000_000, "c": 1_000_000, "d": 5000, "e": 5041, "f": 5100, "g": 6,
                 "h": 5000}
        self.assertEqual([harness.geometry(size)[:2] for size in sizes.values()],
                         [(100, 100)] * 3 + [(81, 62), (81, 63), (82, 63), (32, 15), (81, 62)])
        plain = self.sources(sizes)
        names = list(plain)
        quiet_dialog = harness.quiet_output(many_dialog(PASSWORD).text)
        os.mkdir(self.path("enc"))
        self.assertResult(self.duradu(["--quiet", "--target-directory", "enc"] + names, PASSWORD), 0, quiet_dialog)
        for name in names:
            wide, high, _ = harness.geometry(sizes[name])
            self.assertTrue(self.read("enc/" + name).startswith(harness.header(wide, high)), name)
            restored = self.vazazeva(["--quiet", "enc/" + name, name + ".restored"], PASSWORD)
            self.assertEqual(restored.status, 0, (name, restored))
            self.assertEqual(self.read(name + ".restored"), plain[name], name)
            encrypted = self.duradu(["--quiet", name, name + ".enc"], PASSWORD)
            self.assertEqual(encrypted.status, 0, (name, encrypted))
        os.mkdir(self.path("out"))
        result = self.vazazeva(["--quiet", "--target-directory", "out"] + [name + ".enc" for name in names], PASSWORD)
        self.assertResult(result, 0, quiet_dialog)
        self.assertFiles({"out/" + name + ".enc": data for name, data in plain.items()})

    def test_times_kept_through_a_folder(self):
        # --keep-time with --target-directory dates every file, both ways.
        plain = self.sources({"a": 6, "docs/b": 30000})
        stamp = 981173106_123456789  # odd nanoseconds
        for name in plain:
            os.utime(self.path(name), ns=(stamp + 1, stamp))
        os.mkdir(self.path("enc"))
        os.mkdir(self.path("out"))
        options = ["--quiet", "--keep-time"]
        names = ["enc/" + os.path.basename(name) for name in plain]

        def assertDated(paths):
            # Before anything reads them: a read may date their access anew.
            for path in paths:
                kept = os.stat(self.path(path))
                self.assertEqual((kept.st_atime_ns, kept.st_mtime_ns), (stamp + 1, stamp), path)

        self.assertEqual(self.duradu(options + ["--target-directory", "enc"] + list(plain), PASSWORD).status, 0)
        assertDated(names)
        self.assertEqual(self.vazazeva(options + ["--target-directory", "out"] + names, PASSWORD).status, 0)
        assertDated(["out/" + os.path.basename(name) for name in plain])
        for name, data in plain.items():
            self.assertEqual(self.read("out/" + os.path.basename(name)), data)

    def test_a_file_in_the_middle_fails(self):
        # The others are done; the status is the first failure's, the count says so.
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                self.setUp()
                plain = self.sources({"a": 6, "c": 3000})
                options = ["--quiet"] if quiet else []
                os.mkdir(self.path("enc"))
                result = self.duradu(options + ["--target-directory", "enc", "a", "missing", "c"], PASSWORD)
                d = many_dialog(PASSWORD)
                if quiet:
                    expected = (harness.quiet_output(d.text) + heading(2, 3, "missing", "enc/missing")
                                + file_named("missing") + summary(2, 1))
                else:
                    expected = (d.text + heading(1, 3, "a", "enc/a") + duradu_lines(6, d.clen)
                                + heading(2, 3, "missing", "enc/missing") + file_named("missing")
                                + heading(3, 3, "c", "enc/c") + duradu_lines(3000, d.clen) + summary(2, 1))
                self.assertResult(result, 1, expected, reason("No such file or directory"))
                self.assertDecrypts("enc/a", plain["a"])
                self.assertDecrypts("enc/c", plain["c"])
                self.assertFalse(self.exists("enc/missing"))

                self.encrypted(plain)
                self.write("old.enc", b"2,32,15,6,abcdef")
                os.mkdir(self.path("out"))
                result = self.vazazeva(options + ["--target-directory", "out", "a.enc", "old.enc", "c.enc"], PASSWORD)
                old = heading(2, 3, "old.enc", "out/old.enc") + harness.other_version(2)
                if quiet:
                    expected = harness.quiet_output(d.text) + old + summary(2, 1)
                else:
                    expected = (d.text + heading(1, 3, "a.enc", "out/a.enc") + vazazeva_lines(6, d.clen) + old
                                + heading(3, 3, "c.enc", "out/c.enc") + vazazeva_lines(3000, d.clen) + summary(2, 1))
                self.assertResult(result, 1, expected)
                self.assertFiles({"out/a.enc": plain["a"], "out/c.enc": plain["c"], "out/old.enc": None})

    def test_refused_before_the_password(self):
        # (files there, the command line's options and names, standard output, standard
        # error): status 1, nothing read of standard input, nothing changed.
        cases = [
            ("the same last name twice", {"x/a": b"1", "y/a": b"2", "d/": None},
             ["--target-directory", "d", "x/a", "y/a"], same_dst("x/a", "y/a", "d/a"), b""),
            ("a dst that is another src", {"a": b"1", "d/a": b"2"},
             ["--target-directory", "d", "a", "d/a"],
             same_dst("a", "d/a", "d/a") + harness.same_file("d/a", "d/a"), b""),
            ("a dst that is another src by another name", {"b": b"1", "d/": None},
             ["--target-directory", "d/", "b", "d/../d/b"], same_dst("b", "d/../d/b", "d/b"), b""),
            ("a dst that is the password file", {"pw": PASSWORD, "d/pw": PASSWORD, "a": b"1"},
             ["--password-file", "d/pw", "--target-directory", "d", "a", "pw"],
             harness.same_password_file("d/pw", "d/pw"), b""),
            ("DIR missing", {"a": b"1"}, ["--target-directory", "nodir", "a"], file_named("nodir"),
             reason("No such file or directory")),
            ("DIR a file", {"a": b"1", "f": b"2"}, ["--target-directory", "f", "a"], file_named("f"),
             reason("Not a directory")),
            ("names without a last component", {"a": b"1", "d/": None},
             ["--target-directory", "d", "x/", "a", ".", "d/.."],
             no_last_name("x/") + no_last_name(".") + no_last_name("d/.."), b""),
            ("--no-clobber and dsts that exist", {"a": b"1", "b": b"2", "c": b"3", "d/b": b"old", "d/c": b""},
             ["--no-clobber", "--target-directory", "d", "a", "b", "c"], file_named("d/b") + file_named("d/c"),
             reason("File exists") * 2),
        ]
        for what, files, args, stdout, stderr in cases:
            for program in ("duradu", "vazazeva"):
                with self.subTest(what, program=program):
                    self.setUp()
                    for name, data in files.items():
                        os.makedirs(self.path(os.path.dirname(name) or "."), exist_ok=True)
                        if data is not None:
                            self.write(name, data)
                    before = {name: data for name, data in files.items() if data is not None}
                    run = self.duradu if program == "duradu" else self.vazazeva
                    result = run(args, PASSWORD)
                    self.assertResult(result, 1, stdout, stderr)
                    self.assertFiles(before)
                    self.assertFiles({"d/a": before.get("d/a"), "d/x": None})

    def test_two_arguments_are_two_names(self):
        # --target-directory=enc a.txt is src and dst; the hint says how to write it.
        os.mkdir(self.path("enc"))
        self.write("a.txt", b"plain")
        for program in ("duradu", "vazazeva"):
            with self.subTest(program):
                run = self.duradu if program == "duradu" else self.vazazeva
                result = run(["--target-directory=enc", "a.txt"], PASSWORD)
                hint = (b"%s: '--target-directory=enc' was taken as a file name: for one name after it, "
                        b"write '--target-directory enc a.txt'\n" % program.encode())
                self.assertResult(result, 1, file_named("--target-directory=enc"),
                                  reason("No such file or directory") + hint)
                self.assertFiles({"a.txt": b"plain", "enc/a.txt": None})

    def test_one_file_prints_the_transcript_of_many(self):
        plain = self.sources({"a": 500})
        os.mkdir(self.path("enc"))
        result = self.duradu(["--target-directory", "enc", "a"], PASSWORD)
        d = many_dialog(PASSWORD)
        self.assertResult(result, 0, d.text + heading(1, 1, "a", "enc/a") + duradu_lines(500, d.clen) + summary(1, 0))
        self.assertDecrypts("enc/a", plain["a"])

    def test_dst_standard_output_fails_that_file(self):
        # The run's lines go to standard output: a dst there cannot take the records alone.
        plain = self.sources({"a": 6, "stdout": 6})
        result = self.duradu(["--target-directory", "/dev", "stdout"], PASSWORD)
        d = many_dialog(PASSWORD)
        self.assertResult(result, 1, d.text + heading(1, 1, "stdout", "/dev/stdout") + summary(0, 1),
                          b"\nRefused: /dev/stdout and standard output are the same file\n")
        self.assertFiles(plain)

    def test_sigint_during_the_second_file(self):
        # The first stays done, the second is handled as a run of it alone (a dst of its
        # own with nothing in it is removed), the third is not begun; no count. The
        # second is a FIFO that holds the run in its header until the signal.
        plain = self.sources({"a": 6, "c": 6})
        self.encrypted(plain)
        os.mkfifo(self.path("b.enc"))
        writer = os.open(self.path("b.enc"), os.O_RDWR)
        self.addCleanup(os.close, writer)
        os.mkdir(self.path("out"))
        proc = subprocess.Popen([harness.VAZAZEVA, "--target-directory", "out", "a.enc", "b.enc", "c.enc"],
                                cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(PASSWORD)
        proc.stdin.close()
        proc.stdin = None
        deadline = time.monotonic() + 60
        while not self.exists("out/b.enc") and time.monotonic() < deadline:
            time.sleep(0.005)
        self.assertTrue(self.exists("out/b.enc"), "the second file never began")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        d = many_dialog(PASSWORD)
        self.assertResult(harness.Result(proc.returncode, out, err), -signal.SIGINT,
                          d.text + heading(1, 3, "a.enc", "out/a.enc") + vazazeva_lines(6, d.clen)
                          + heading(2, 3, "b.enc", "out/b.enc"))
        self.assertFiles({"out/a.enc": plain["a"], "out/b.enc": None, "out/c.enc": None})

if __name__ == "__main__":
    harness.main()
