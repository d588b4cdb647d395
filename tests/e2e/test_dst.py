"""What a run leaves of dst, for both programs and every kind of dst name.

A run replaces dst only once it has a record to put there: every earlier end leaves an
existing dst byte for byte as it was (through a symbolic or a hard link too) and
removes a dst that the run itself created; a later end leaves the completed records.
"""

import array
import fcntl
import os
import shutil
import signal
import stat
import subprocess
import termios
import threading
import time

import harness
from dst_sample import (DIALOG, DURADU_HEAD, DURADU_PLAIN, DURADU_WIDE, ENC, HEAD, KEEP, OLD, PLAIN, SHARED_CASES, H,
                        W, encryption_of)
from harness import PASSWORD, PROMPT, file_named, finished, reason, same_as_standard_error, size_lines

WRONG = b"Not the password at all\n"


def holds(data, expected):
    """Whether dst's bytes are what a case expects: those bytes, or bytes its check takes."""
    return expected(data) if callable(expected) else data == expected


def wrongly_restored():
    key = harness.key_of(WRONG)
    p = harness.parse(ENC)
    return b"".join(harness.unshuffle(cells, key, W, H)[:count] for count, cells in p.records)


# (what, program, src: bytes, "dir" or a path, stdin, stdout, stderr, status, what dst holds after)
CASES = SHARED_CASES + [
    # Ends before the first record: dst as found.
    ("end of input at the prompt", "vazazeva", ENC, b"short\n", harness.dialog(b"short\n", W).text, b"", 1, KEEP),
    ("end of input at the prompt", "duradu", DURADU_PLAIN, b"", DURADU_HEAD + PROMPT + harness.NO_PASSWORD, b"", 1,
     KEEP),
    ("directory as src", "vazazeva", "dir", PASSWORD, file_named("d"), reason("Is a directory"), 1, KEEP),
    ("directory as src", "duradu", "dir", PASSWORD, file_named("d"), reason("Is a directory"), 1, KEEP),
    ("read error in the first block", "duradu", "/proc/self/mem", PASSWORD,
     size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text + file_named("/proc/self/mem"),
     reason("Input/output error"), 1, KEEP),
    # An end that replaces dst.
    ("wrong password", "vazazeva", ENC, WRONG, harness.dialog(WRONG, W).text + finished(3), b"", 0,
     wrongly_restored()),
]

KINDS = ["absent", "existing", "symbolic link", "dangling symbolic link", "hard link"]


class Dst(harness.Case):

    def make_dst(self, kind):
        """Sets up the name "out" as `kind`; returns the names it made."""
        if kind == "existing":
            self.write("out", OLD)
        elif kind == "symbolic link":
            self.write("target", OLD)
            os.symlink("target", self.path("out"))
        elif kind == "dangling symbolic link":
            os.symlink("target", self.path("out"))
        elif kind == "hard link":
            self.write("out", OLD)
            os.link(self.path("out"), self.path("other"))
        return set(self.listing())

    def assertDst(self, kind, expected, before, inode):
        """The files left: exactly the ones made, plus what replacing dst creates."""
        replaced = expected is not KEEP
        names = set(before)
        if replaced and kind == "absent":
            names.add("out")
        if replaced and kind == "dangling symbolic link":
            names.add("target")
        self.assertEqual(set(self.listing()), names, "files left")
        if kind == "absent":
            if replaced:
                self.assertTrue(holds(self.read("out"), expected), "dst written")
            return
        if kind in ("symbolic link", "dangling symbolic link"):
            self.assertTrue(os.path.islink(self.path("out")), "the link stays a link")
            self.assertEqual(os.readlink(self.path("out")), "target")
        content = self.read("out") if self.exists("target") or kind != "dangling symbolic link" else None
        if not replaced:
            self.assertEqual(content, OLD if kind != "dangling symbolic link" else None, "dst as found")
        else:
            self.assertTrue(holds(content, expected), "dst replaced")
        if inode is not None:
            self.assertEqual(os.stat(self.path("out")).st_ino, inode, "replaced in place")
        if kind == "hard link":
            self.assertEqual(self.read("other"), content, "the other name sees the same file")

    def test_table(self):
        for what, program, src, stdin, stdout, stderr, status, expected in CASES:
            for kind in KINDS:
                with self.subTest(what, program=program, dst=kind):
                    for name in self.listing():
                        path = self.path(name)
                        os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
                    if src == "dir":
                        os.mkdir(self.path("d"))
                        src_name = "d"
                    elif isinstance(src, str):
                        src_name = src
                    else:
                        src_name = self.write("in", src)
                    before = self.make_dst(kind)
                    inode = os.stat(self.path("out")).st_ino if os.path.exists(self.path("out")) else None
                    result = (self.duradu if program == "duradu" else self.vazazeva)([src_name, "out"], stdin)
                    self.assertResult(result, status, stdout, stderr)
                    self.assertDst(kind, expected, before, inode)

    # (program, umask, src's mode, dst before: "absent", "dangling symbolic link" or an
    # existing file's mode, the mode of the file written). A restored file is its owner's
    # alone, from its creation; an encrypted one is shared as the umask allows; an
    # existing dst is replaced in place and keeps its mode.
    MODES = [
        ("duradu", 0o022, 0o600, "absent", 0o644),
        ("duradu", 0o022, 0o644, "absent", 0o644),
        ("duradu", 0o027, 0o600, "absent", 0o640),
        ("duradu", 0o022, 0o600, "dangling symbolic link", 0o644),
        ("duradu", 0o022, 0o644, 0o640, 0o640),
        ("duradu", 0o022, 0o600, 0o666, 0o666),
        ("duradu", 0o002, 0o600, "absent", 0o664),
        ("vazazeva", 0o022, 0o644, "absent", 0o600),
        ("vazazeva", 0o002, 0o644, "absent", 0o600),
        ("vazazeva", 0o022, 0o600, "absent", 0o600),
        ("vazazeva", 0o000, 0o666, "absent", 0o600),
        ("vazazeva", 0o277, 0o644, "absent", 0o400),
        ("vazazeva", 0o022, 0o644, "dangling symbolic link", 0o600),
        ("vazazeva", 0o022, 0o644, 0o640, 0o640),
        ("vazazeva", 0o022, 0o600, 0o666, 0o666),
        ("vazazeva", 0o077, 0o600, 0o644, 0o644),
    ]

    def test_modes_of_the_file_written(self):
        for program, umask, src_mode, before, mode in self.MODES:
            with self.subTest(program, umask=oct(umask), src=oct(src_mode), dst=before):
                for name in self.listing():
                    os.remove(self.path(name))
                self.write("in", DURADU_PLAIN if program == "duradu" else ENC)
                os.chmod(self.path("in"), src_mode)
                written = "out"
                if before == "dangling symbolic link":
                    os.symlink("target", self.path("out"))
                    written = "target"
                elif before != "absent":
                    self.write("out", OLD)
                    os.chmod(self.path("out"), before)
                result = (self.duradu if program == "duradu" else self.vazazeva)(
                    ["in", "out"], PASSWORD, preexec_fn=lambda umask=umask: os.umask(umask))
                self.assertEqual(result.status, 0, result)
                self.assertEqual(oct(stat.S_IMODE(os.lstat(self.path(written)).st_mode)), oct(mode))
                expected = encryption_of(DURADU_PLAIN) if program == "duradu" else PLAIN
                self.assertTrue(holds(self.read("out"), expected))

    def test_dangling_link_in_a_subdirectory(self):
        # A relative target is found from the link's own directory: the file is created
        # beside the link, and nothing is written anywhere else.
        for program, src, expected in [("duradu", DURADU_PLAIN, encryption_of(DURADU_PLAIN)), ("vazazeva", ENC, PLAIN)]:
            with self.subTest(program):
                for name in self.listing():
                    path = self.path(name)
                    shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
                self.write("in", src)
                os.mkdir(self.path("sub"))
                os.symlink("target", self.path("sub/link"))
                result = (self.duradu if program == "duradu" else self.vazazeva)(["in", "sub/link"], PASSWORD)
                self.assertEqual((result.status, result.stderr), (0, b""), result)
                self.assertListing(["in", "sub"])
                self.assertEqual(sorted(os.listdir(self.path("sub"))), ["link", "target"])
                self.assertEqual(os.readlink(self.path("sub/link")), "target")
                self.assertTrue(holds(self.read("sub/target"), expected), "dst written at the link's target")

    # (program, records src gives before it stalls, whether the output's buffer has been
    # handed to dst by then). src is a FIFO; a SIGTERM ends the run while it waits for
    # more. Records handed over but still in the buffer leave no byte in the dst the run
    # created, which then goes; once bytes have reached it, it keeps them. 200 records
    # are more than vazazeva's first read takes, so some are handed over, and fewer than
    # the 256 that fill the ring of progress reports, which hands the buffer over.
    SIGNALLED = [
        ("duradu", 200, False),
        ("duradu", 1000, True),
        ("vazazeva", 200, False),
        ("vazazeva", 1000, True),
    ]

    def wait_until_idle(self, proc, fifo):
        """Until the run has taken all that the FIFO holds and every thread of it sleeps,
        a few looks in a row: what it read has been handed on as far as it goes."""
        end = time.monotonic() + harness.RUN_TIMEOUT
        quiet = 0
        while quiet < 5:
            self.assertLess(time.monotonic(), end, "the run never came to rest")
            self.assertIsNone(proc.poll(), "the run ended before its end of input")
            held = array.array("i", [0])
            fcntl.ioctl(fifo, termios.FIONREAD, held)
            states = []
            for task in os.listdir("/proc/%d/task" % proc.pid):
                try:
                    with open("/proc/%d/task/%s/stat" % (proc.pid, task)) as f:
                        states.append(f.read().rsplit(")", 1)[1].split()[0])
                except OSError:
                    states.append("gone")
            quiet = quiet + 1 if held[0] == 0 and all(state == "S" for state in states) else 0
            time.sleep(0.02)

    def test_signal_during_the_records(self):
        plain = bytes((n * 29 + 7) & 255 for n in range(480 * 1000))
        enc = harness.encode(plain, harness.key_of(PASSWORD), 32, 15)
        for program, records, reached in self.SIGNALLED:
            with self.subTest(program, records=records):
                for name in self.listing():
                    os.remove(self.path(name))
                os.mkfifo(self.path("pipe"))
                self.write("password", PASSWORD)
                if program == "duradu":
                    src, whole = plain[:480 * records], enc
                else:
                    src, whole = enc[:len(harness.header(32, 15)) + records * len(harness.record(480, bytes(480)))], plain
                with open(self.path("password"), "rb") as password:
                    proc = subprocess.Popen([harness.DURADU if program == "duradu" else harness.VAZAZEVA, "pipe", "out"],
                                            cwd=self.dir, stdin=password, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                self.addCleanup(lambda p=proc: p.poll() is None and (p.kill(), p.wait()))
                # Opened once the run opens src.
                fifo = os.open(self.path("pipe"), os.O_WRONLY)
                try:
                    fed = 0
                    while fed < len(src):
                        fed += os.write(fifo, src[fed:])
                    self.wait_until_idle(proc, fifo)
                    self.assertEqual(os.stat(self.path("out")).st_size != 0, reached, "bytes in dst at the signal")
                    harness.send_signal(proc, signal.SIGTERM)
                    proc.wait(timeout=harness.RUN_TIMEOUT)
                finally:
                    os.close(fifo)
                self.assertEqual(proc.returncode, -signal.SIGTERM)
                if not reached:
                    self.assertListing(["password", "pipe"])
                    continue
                self.assertListing(["out", "password", "pipe"])
                out = self.read("out")
                self.assertTrue(out and whole.startswith(out), "dst holds the start of the output")

    def test_directory_that_cannot_be_written(self):
        # An existing dst there is replaced in place; a new one cannot be made. As root,
        # the run drops to an unprivileged user, who could not write the directory.
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path("locked"))
        self.write("locked/out", OLD)
        os.chmod(self.path("locked/out"), 0o666)
        self.write("in", ENC)
        os.chmod(self.path("in"), 0o644)
        os.chmod(self.path("locked"), 0o555)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        vazazeva, drop = harness.VAZAZEVA, None
        if os.geteuid() == 0:
            vazazeva = harness.for_any_user(harness.VAZAZEVA_BUILT)

            def drop():
                os.setgid(65534)
                os.setuid(65534)
        result = harness.run(vazazeva, ["in", "locked/out"], PASSWORD, cwd=self.dir, preexec_fn=drop)
        self.assertResult(result, 0, DIALOG + finished(3))
        self.assertEqual(self.read("locked/out"), PLAIN)
        result = harness.run(vazazeva, ["in", "locked/new"], PASSWORD, cwd=self.dir, preexec_fn=drop)
        self.assertResult(result, 1, file_named("locked/new"), reason("Permission denied"))
        self.assertEqual(sorted(os.listdir(self.path("locked"))), ["out"])

    def test_dst_that_cannot_be_emptied(self):
        # A file sealed against shrinking (a memory file, reached by its /proc name): the
        # failure is the write failure of dst, before any record is reported, and dst
        # keeps what it held.
        for program, src, head in [("duradu", DURADU_PLAIN, DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text),
                                   ("vazazeva", ENC, DIALOG)]:
            with self.subTest(program):
                fd = os.memfd_create("sealed", os.MFD_ALLOW_SEALING)
                self.addCleanup(os.close, fd)
                os.write(fd, OLD)
                fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK)
                self.write("in", src)
                dst = "/proc/self/fd/%d" % fd
                proc = subprocess.run([harness.DURADU if program == "duradu" else harness.VAZAZEVA, "in", dst],
                                      input=PASSWORD, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      pass_fds=[fd], timeout=harness.RUN_TIMEOUT)
                self.assertResult(harness.Result(proc.returncode, proc.stdout, proc.stderr), 255,
                                  head + file_named(dst), reason("Operation not permitted"))
                self.assertEqual(os.pread(fd, 1000, 0), OLD)

    def test_dst_that_is_not_a_regular_file(self):
        # Never emptied or removed, whatever the run's end.
        for program, src, stdin, status in [("vazazeva", b"not encrypted", PASSWORD, 1),
                                            ("vazazeva", ENC, PASSWORD, 0), ("duradu", DURADU_PLAIN, b"", 1),
                                            ("duradu", DURADU_PLAIN, PASSWORD, 0)]:
            with self.subTest(program, src=src[:12], stdin=stdin):
                self.write("in", src)
                result = (self.duradu if program == "duradu" else self.vazazeva)(["in", self.device("null")], stdin)
                self.assertEqual(result.status, status)
                self.assertDevice("null")


class NoClobber(harness.Case):
    """--no-clobber: a dst name that exists, whatever it names, is refused before the
    password and before dst is compared with src: a line feed and the name, " : File
    exists", status 1, and nothing under the name touched. A new name is a run as
    without the option."""

    EXISTS = reason("File exists")

    def make_file(self, data):
        return self.write("out", data)

    def make_link(self, target):
        os.symlink(target, self.path("out"))
        return "out"

    def make_fifo(self):
        os.mkfifo(self.path("out"))
        return "out"

    def make_directory(self):
        os.mkdir(self.path("out"))
        return "out"

    def make_hard_link_to_src(self):
        os.link(self.path("in"), self.path("out"))
        return "out"

    # (the kind of name dst is, how it is made: returns dst's name)
    EXISTING = [
        ("file", lambda self: self.make_file(OLD)),
        ("empty file", lambda self: self.make_file(b"")),
        ("directory", lambda self: self.make_directory()),
        ("directory named with a final slash", lambda self: self.make_directory() + "/"),
        ("device", lambda self: self.device("null")),
        ("symbolic link to a file", lambda self: (self.write("target", OLD), self.make_link("target"))[1]),
        ("dangling symbolic link", lambda self: self.make_link("target")),
        ("the same file as src", lambda self: self.make_hard_link_to_src()),
        ("FIFO", lambda self: self.make_fifo()),
    ]

    def state(self, dst):
        """What the scratch directory holds, and what dst names: each name's type, mode,
        inode, size, times, and a file's bytes or a link's target."""
        names = [os.path.relpath(os.path.join(top, name), self.dir)
                 for top, dirs, files in os.walk(self.dir) for name in dirs + files]
        found = {}
        for name in sorted(set(names) | {dst}):
            st = os.lstat(self.path(name))
            entry = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_ino, st.st_size)
            if stat.S_ISREG(st.st_mode):
                entry += (st.st_mtime_ns, self.read(name))
            elif stat.S_ISLNK(st.st_mode):
                entry += (os.readlink(self.path(name)),)
            elif not stat.S_ISCHR(st.st_mode):
                entry += (st.st_mtime_ns,)
            found[name] = entry
        return found

    def test_existing_name_refused(self):
        for program in ("duradu", "vazazeva"):
            for kind, make in self.EXISTING:
                with self.subTest(program, dst=kind):
                    # The device, made once, stays.
                    for name in set(self.listing()) - {"dev"}:
                        path = self.path(name)
                        os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
                    self.write("in", DURADU_PLAIN if program == "duradu" else ENC)
                    dst = make(self)
                    before = self.state(dst)
                    result = (self.duradu if program == "duradu" else self.vazazeva)(["--no-clobber", "in", dst],
                                                                                     PASSWORD)
                    self.assertResult(result, 1, file_named(dst), self.EXISTS)
                    self.assertEqual(self.state(dst), before, "every name as it was")
                    if kind == "dangling symbolic link":
                        self.assertFalse(self.exists("target"), "the link's target is not created")
                    if kind == "device":
                        self.assertDevice("null")

    # (program, standard input, the run's status): a new dst is created with the mode of
    # a run without the option, and removed again when the run ends before its first
    # record.
    NEW_NAME = [
        ("duradu", PASSWORD, 0),
        ("duradu", b"", 1),
        ("vazazeva", PASSWORD, 0),
        ("vazazeva", b"", 1),
    ]

    def test_new_name_as_without_the_option(self):
        for program, stdin, status in self.NEW_NAME:
            with self.subTest(program, stdin=stdin):
                for name in self.listing():
                    os.remove(self.path(name))
                self.write("in", DURADU_PLAIN if program == "duradu" else ENC)
                run = self.duradu if program == "duradu" else self.vazazeva
                umask = dict(preexec_fn=lambda: os.umask(0o022))
                without = run(["in", "plain-run"], stdin, **umask)
                self.assertEqual(without.status, status, without)
                self.assertResult(run(["--no-clobber", "in", "out"], stdin, **umask), without.status,
                                  without.stdout, without.stderr)
                self.assertEqual(self.exists("out"), self.exists("plain-run"), "dst kept or removed alike")
                self.assertEqual(self.exists("out"), status == 0)
                if status != 0:
                    continue
                self.assertEqual(stat.S_IMODE(os.lstat(self.path("out")).st_mode),
                                 stat.S_IMODE(os.lstat(self.path("plain-run")).st_mode), "the mode of dst")
                expected = encryption_of(DURADU_PLAIN) if program == "duradu" else PLAIN
                self.assertTrue(holds(self.read("out"), expected), "dst written")


class KeepTime(harness.Case):
    """--keep-time: a regular dst gets the modification and access times that a regular
    src had when it was opened, to the nanosecond where the file system keeps it; a src
    that is no regular file (a pipe) gives none, and a dst that is none (a device) is left
    alone; either way the run is as without the option. Without it dst is written now."""

    # Far from now, with nanoseconds that no clock rounds to.
    SRC_TIMES = (1_100_000_000_987_654_321, 1_000_000_000_123_456_789)  # (accessed, modified)
    OLD_TIMES = (900_000_000_111_111_111, 800_000_000_222_222_223)

    # (what, src: "file" or "pipe" (standard input), dst: "new", "existing" or "device",
    # with the option, dst's times after: "src's", "now" or "untouched" (a device's own))
    CASES = [
        ("a new dst", "file", "new", True, "src's"),
        ("an existing dst", "file", "existing", True, "src's"),
        ("a pipe as src", "pipe", "new", True, "now"),
        ("a pipe as src, an existing dst", "pipe", "existing", True, "now"),
        ("the null device as dst", "file", "device", True, "untouched"),
        ("without the option", "file", "new", False, "now"),
        ("without the option, an existing dst", "file", "existing", False, "now"),
    ]

    def transcript(self, program, src):
        """The run's standard output, the same with the option as without it."""
        if program == "vazazeva":
            return DIALOG + finished(3)
        if src == "pipe":
            return size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text + finished(-(-len(DURADU_PLAIN) // 480))
        return DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1)

    def test_table(self):
        self.write("pw", PASSWORD)
        for program in ("duradu", "vazazeva"):
            data = DURADU_PLAIN if program == "duradu" else ENC
            run = self.duradu if program == "duradu" else self.vazazeva
            for what, src, dst, keep, times in self.CASES:
                with self.subTest(program, case=what):
                    for name in ("in", "out"):
                        if self.exists(name):
                            os.remove(self.path(name))
                    self.write("in", data)
                    os.utime(self.path("in"), ns=self.SRC_TIMES)
                    # As the file system keeps them: the times dst can be given.
                    found = os.stat(self.path("in"))
                    src_times = (found.st_atime_ns, found.st_mtime_ns)
                    if dst == "existing":
                        self.write("out", OLD)
                        os.utime(self.path("out"), ns=self.OLD_TIMES)
                    out = self.device("null") if dst == "device" else "out"
                    if dst == "device":
                        device = os.stat(self.path(out))
                        device_times = (device.st_atime_ns, device.st_mtime_ns)
                    args = ["--password-file", "pw"] + (["--keep-time"] if keep else [])
                    args += ["/dev/stdin" if src == "pipe" else "in", out]
                    # The clock the file system dates files by may lag the system's a tick.
                    started = time.time_ns() - 1_000_000_000
                    result = run(args, data if src == "pipe" else b"")
                    self.assertResult(result, 0, self.transcript(program, src))
                    # Before dst is read, which dates its access.
                    after = os.stat(self.path(out))
                    got = (after.st_atime_ns, after.st_mtime_ns)
                    if dst == "device":
                        self.assertDevice("null")
                        self.assertEqual(got, device_times, "the device's times")
                        continue
                    expected = encryption_of(DURADU_PLAIN) if program == "duradu" else PLAIN
                    self.assertTrue(holds(self.read("out"), expected), "dst written")
                    if times == "src's":
                        self.assertEqual(got, src_times, "dst's (access, modification) times")
                    else:
                        self.assertGreaterEqual(after.st_mtime_ns, started, "dst's modification time")
                        # Writing leaves an existing file's access time; a new one's is its creation.
                        if dst == "existing":
                            self.assertEqual(after.st_atime_ns, self.OLD_TIMES[0], "dst's access time")
                        else:
                            self.assertGreaterEqual(after.st_atime_ns, started, "dst's access time")

    def test_round_trip(self):
        # duradu, then vazazeva, each with the option: the restored file is dated as the
        # original, however the encrypted file is read in between.
        self.write("pw", PASSWORD)
        self.write("original", DURADU_PLAIN)
        os.utime(self.path("original"), ns=self.SRC_TIMES)
        found = os.stat(self.path("original"))
        self.assertResult(self.duradu(["--password-file", "pw", "--keep-time", "original", "enc"]), 0,
                          self.transcript("duradu", "file"))
        self.assertResult(self.vazazeva(["--password-file", "pw", "--keep-time", "enc", "back"]), 0,
                          harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1))
        # Before reading it, which dates its access.
        back = os.stat(self.path("back"))
        self.assertEqual((back.st_atime_ns, back.st_mtime_ns), (found.st_atime_ns, found.st_mtime_ns))
        self.assertFiles({"back": DURADU_PLAIN})


class Vanished(harness.Case):
    """A regular dst that no name leads to any more, removed while the run had it open,
    is a failed write: found at the run's first write to it or at its close, the run
    reports dst's name and "No such file or directory" and ends with status 255."""

    GONE = reason("No such file or directory")

    def start_at_prompt(self, program, args, stdin=subprocess.PIPE, stdout_seen=b""):
        """The program, once its prompt is out (and so both its files are open); the
        output it printed up to there."""
        proc = subprocess.Popen([harness.DURADU if program == "duradu" else harness.VAZAZEVA] + args, cwd=self.dir,
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        seen = b""
        while not seen.endswith(b"Please enter your password\n"):
            byte = proc.stdout.read(1)
            self.assertTrue(byte, "ended before the prompt: %r" % seen)
            seen += byte
        return proc, seen

    def finish(self, proc, seen, stdin=None):
        out, err = proc.communicate(stdin, timeout=harness.RUN_TIMEOUT)
        return harness.Result(proc.returncode, seen + out, err)

    # (what, program, src, how dst goes while the run waits at its prompt, the run's
    # standard output up to dst's name). "other run": a second run of the same command,
    # started first, created dst and removes it, still empty, as it ends at its prompt
    # (by the end of its input, or by SIGINT); "by hand": dst is removed by its name.
    AT_PROMPT = [
        ("records", "duradu", DURADU_PLAIN, "other run, end of input",
         DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text),
        ("records", "duradu", DURADU_PLAIN, "other run, SIGINT",
         DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text),
        ("empty src", "duradu", b"", "other run, end of input",
         size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text),
        ("records", "vazazeva", ENC, "other run, end of input", DIALOG),
        ("records", "vazazeva", ENC, "other run, SIGINT", DIALOG),
        ("header alone", "vazazeva", HEAD, "other run, end of input", DIALOG),
        ("records", "duradu", DURADU_PLAIN, "by hand, dst the run's own",
         DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text),
        ("records", "vazazeva", ENC, "by hand, dst existing", DIALOG),
        ("header alone", "vazazeva", HEAD, "by hand, dst existing", DIALOG),
    ]

    def test_dst_removed_at_the_prompt(self):
        for what, program, src, how, head in self.AT_PROMPT:
            with self.subTest(what, program=program, how=how):
                for name in self.listing():
                    os.remove(self.path(name))
                self.write("in", src)
                if how == "by hand, dst existing":
                    self.write("out", OLD)
                if how.startswith("other run"):
                    first, first_seen = self.start_at_prompt(program, ["in", "out"])
                    self.assertEqual(self.read("out"), b"", "the first run created dst")
                second, second_seen = self.start_at_prompt(program, ["in", "out"])
                if how.startswith("other run"):
                    if how.endswith("SIGINT"):
                        first.send_signal(signal.SIGINT)
                        self.assertResult(self.finish(first, first_seen), -signal.SIGINT, first_seen, b"")
                    else:
                        self.assertResult(self.finish(first, first_seen), 1, first_seen + harness.NO_PASSWORD)
                    self.assertFalse(self.exists("out"), "the first run removed the dst it created")
                else:
                    os.remove(self.path("out"))
                self.assertResult(self.finish(second, second_seen, PASSWORD), 255, head + file_named("out"),
                                  self.GONE)
                self.assertEqual(self.listing(), ["in"])

    # (program, src, how the run ends at its prompt, its standard output up to there). The
    # dst it created is replaced, while it waits, by another empty file under the same
    # name, which is no file of the run's.
    REPLACED_AT_PROMPT = [
        ("duradu", DURADU_PLAIN, "end of input", DURADU_HEAD + PROMPT),
        ("duradu", DURADU_PLAIN, "SIGINT", DURADU_HEAD + PROMPT),
        ("vazazeva", ENC, "end of input", PROMPT),
        ("vazazeva", ENC, "SIGINT", PROMPT),
    ]

    def test_created_dst_replaced_at_the_prompt(self):
        for program, src, how, head in self.REPLACED_AT_PROMPT:
            with self.subTest(program, how=how):
                for name in self.listing():
                    os.remove(self.path(name))
                self.write("in", src)
                proc, seen = self.start_at_prompt(program, ["in", "out"])
                self.assertEqual(seen, head)
                self.assertEqual(self.read("out"), b"", "the run created dst")
                os.replace(self.path(self.write("other", b"")), self.path("out"))
                other = os.stat(self.path("out"))
                if how == "SIGINT":
                    proc.send_signal(signal.SIGINT)
                    self.assertResult(self.finish(proc, seen), -signal.SIGINT, head, b"")
                else:
                    self.assertResult(self.finish(proc, seen), 1, head + harness.NO_PASSWORD)
                self.assertEqual(self.listing(), ["in", "out"])
                kept = os.stat(self.path("out"))
                self.assertEqual((kept.st_dev, kept.st_ino, kept.st_size), (other.st_dev, other.st_ino, 0),
                                 "the other file is kept as it was")

    def test_dst_removed_during_the_records(self):
        # src is a FIFO: the run waits for the rest of it, with records already in dst,
        # while dst is removed; what the run writes after goes nowhere, and at its end
        # every record delivered is reported, then the failure.
        plain = bytes((n * 13 + 5) & 255 for n in range(480 * 2000))
        first, rest = plain[:480 * 1000], plain[480 * 1000:]
        enc = harness.encode(plain, harness.key_of(PASSWORD), 32, 15)
        split = len(harness.header(32, 15)) + 1000 * len(harness.record(480, bytes(480)))
        for program, src, starts, head in [
                ("duradu", (first, rest), harness.header(32, 15),
                 size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text),
                ("vazazeva", (enc[:split], enc[split:]), plain[:8], harness.dialog(PASSWORD, 32).text)]:
            for dst in ("absent", "existing"):
                with self.subTest(program, dst=dst):
                    for name in self.listing():
                        os.remove(self.path(name))
                    os.mkfifo(self.path("pipe"))
                    if dst == "existing":
                        self.write("out", OLD)
                    self.write("password", PASSWORD)
                    with open(self.path("password"), "rb") as password:
                        proc = subprocess.Popen([harness.DURADU if program == "duradu" else harness.VAZAZEVA,
                                                 "pipe", "out"], cwd=self.dir, stdin=password,
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                    with open(self.path("pipe"), "wb") as fifo:
                        feeder = threading.Thread(target=fifo.write, args=(src[0],))
                        feeder.start()
                        # The records have begun once dst holds their first bytes. A new
                        # dst may not exist yet: the run creates it once src is open.
                        while True:
                            try:
                                with open(self.path("out"), "rb") as out:
                                    if out.read(len(starts)) == starts:
                                        break
                            except FileNotFoundError:
                                pass
                            self.assertIsNone(proc.poll(), "the run ended before its end of input")
                            time.sleep(0.01)
                        os.remove(self.path("out"))
                        feeder.join()
                        fifo.write(src[1])
                    stdout, stderr = proc.communicate(timeout=harness.RUN_TIMEOUT)
                    self.assertResult(harness.Result(proc.returncode, stdout, stderr), 255,
                                      head + finished(2000) + file_named("out"), self.GONE)
                    self.assertEqual(self.listing(), ["password", "pipe"])

    def test_dst_without_a_name_when_opened(self):
        # A file already removed, reached by its /proc name: written as any dst.
        for program, src, expected in [("duradu", DURADU_PLAIN, encryption_of(DURADU_PLAIN)),
                                       ("vazazeva", ENC, PLAIN)]:
            with self.subTest(program):
                self.write("in", src)
                fd = os.open(self.path("removed"), os.O_RDWR | os.O_CREAT, 0o600)
                self.addCleanup(os.close, fd)
                os.write(fd, OLD)
                os.remove(self.path("removed"))
                dst = "/proc/self/fd/%d" % fd
                proc = subprocess.run([harness.DURADU if program == "duradu" else harness.VAZAZEVA, "in", dst],
                                      input=PASSWORD, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      pass_fds=[fd], timeout=harness.RUN_TIMEOUT)
                head = (DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1) if program == "duradu"
                        else DIALOG + finished(3))
                self.assertResult(harness.Result(proc.returncode, proc.stdout, proc.stderr), 0, head)
                self.assertTrue(holds(os.pread(fd, 100000, 0), expected))
                self.assertEqual(self.listing(), ["in"])


class StandardOutput(harness.Case):
    """A dst that is standard output (the same file, pipe or FIFO) takes the records
    alone: everything the run prints goes to standard error, in the same order and with
    the same status. One that is standard error too, or standard error but not standard
    output, is refused before the password with its message on standard error; a
    device is written as any other dst."""

    # (how standard output is made, the name dst is given)
    RECORDS_ALONE = [
        ("a file", "out"),
        ("a file", "/dev/stdout"),
        ("a pipe", "/dev/stdout"),
        ("a FIFO", "fifo"),
    ]

    # (how standard output and standard error are made, the name dst is given)
    REFUSED = [
        ("a pipe, standard error in it too", "/dev/stdout"),
        ("a file, standard error in it too", "out"),
        ("a file as standard error alone", "out"),
    ]

    def program(self, program):
        return harness.DURADU if program == "duradu" else harness.VAZAZEVA

    def source(self, program):
        """src, and what the run prints and writes of it."""
        if program == "duradu":
            return (DURADU_PLAIN, DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1),
                    encryption_of(DURADU_PLAIN))
        return ENC, DIALOG + finished(3), PLAIN

    def clear(self):
        for name in set(self.listing()) - {"dev"}:
            os.remove(self.path(name))

    def test_records_alone(self):
        for program in ("duradu", "vazazeva"):
            src, transcript, expected = self.source(program)
            for kind, dst in self.RECORDS_ALONE:
                with self.subTest(program, stdout=kind, dst=dst):
                    self.clear()
                    self.write("in", src)
                    command = [self.program(program), "in", dst]
                    if kind == "a pipe":
                        proc = subprocess.run(command, input=PASSWORD, cwd=self.dir, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
                        records = proc.stdout
                    elif kind == "a file":
                        with open(self.path("out"), "wb") as out:
                            proc = subprocess.run(command, input=PASSWORD, cwd=self.dir, stdout=out,
                                                  stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
                        records = self.read("out")
                    else:
                        os.mkfifo(self.path("fifo"))
                        taken = []
                        reader = threading.Thread(target=lambda: taken.append(self.read("fifo")))
                        reader.start()
                        with open(self.path("fifo"), "wb") as out:
                            proc = subprocess.run(command, input=PASSWORD, cwd=self.dir, stdout=out,
                                                  stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
                        reader.join()
                        records = taken[0]
                    self.assertResult(harness.Result(proc.returncode, b"", proc.stderr), 0, b"", transcript)
                    self.assertTrue(holds(records, expected), "the records alone: %r" % records[:80])

    def test_standard_error_refused(self):
        for program in ("duradu", "vazazeva"):
            src = self.source(program)[0]
            for kind, dst in self.REFUSED:
                with self.subTest(program, streams=kind, dst=dst):
                    self.clear()
                    self.write("in", src)
                    command = [self.program(program), "in", dst]
                    refusal = same_as_standard_error(dst)
                    if kind.startswith("a pipe"):
                        proc = subprocess.run(command, input=PASSWORD, cwd=self.dir, stdout=subprocess.PIPE,
                                              stderr=subprocess.STDOUT, timeout=harness.RUN_TIMEOUT)
                        self.assertEqual((proc.returncode, proc.stdout), (1, refusal))
                    else:
                        alone = kind.endswith("alone")
                        with open(self.path("out"), "wb") as out:
                            proc = subprocess.run(command, input=PASSWORD, cwd=self.dir,
                                                  stdout=subprocess.PIPE if alone else out, stderr=out,
                                                  timeout=harness.RUN_TIMEOUT)
                        self.assertEqual((proc.returncode, proc.stdout), (1, b"" if alone else None))
                        self.assertEqual(self.read("out"), refusal)
                    self.assertListing(["in", "out"] if dst == "out" else ["in"])

    def test_device_as_before(self):
        # The null device as both standard output and dst: the transcript goes there too.
        for program in ("duradu", "vazazeva"):
            with self.subTest(program):
                self.write("in", self.source(program)[0])
                null = self.device("null")
                with open(self.path(null), "wb") as out:
                    proc = subprocess.run([self.program(program), "in", null], input=PASSWORD, cwd=self.dir,
                                          stdout=out, stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertDevice("null")


class Pipes(harness.Case):
    """A closed pipe on the console only loses messages; a closed pipe as dst is a failed write."""

    def test_console_without_a_reader(self):
        for program, src, check in [("duradu", DURADU_PLAIN, encryption_of(DURADU_PLAIN)), ("vazazeva", ENC, PLAIN)]:
            for closed in ("stdout", "stderr", "both"):
                with self.subTest(program, closed=closed):
                    self.write("in", src)
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    try:
                        proc = subprocess.run(
                            [harness.DURADU if program == "duradu" else harness.VAZAZEVA, "in", "out"],
                            input=PASSWORD, cwd=self.dir,
                            stdout=write_end if closed != "stderr" else subprocess.DEVNULL,
                            stderr=write_end if closed != "stdout" else subprocess.DEVNULL,
                            timeout=harness.RUN_TIMEOUT)
                    finally:
                        os.close(write_end)
                    self.assertEqual(proc.returncode, 0)
                    self.assertTrue(holds(self.read("out"), check))

    def test_dst_pipe_whose_reader_has_gone(self):
        big = bytes(n * 7 & 255 for n in range(300000))
        enc = harness.encode(big, harness.key_of(PASSWORD), 100, 100)
        for program, src in [("duradu", big), ("vazazeva", enc)]:
            with self.subTest(program):
                self.write("in", src)
                fifo = self.path("fifo")
                if os.path.exists(fifo):
                    os.remove(fifo)
                os.mkfifo(fifo)
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                proc = subprocess.Popen([harness.DURADU if program == "duradu" else harness.VAZAZEVA, "in", "fifo"],
                                        cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                # dst is open once the prompt is out; only then does its reader go.
                seen = b""
                while not seen.endswith(b"Please enter your password\n"):
                    byte = proc.stdout.read(1)
                    self.assertTrue(byte, "ended before the prompt: %r" % seen)
                    seen += byte
                os.close(reader)
                out, err = proc.communicate(PASSWORD, timeout=harness.RUN_TIMEOUT)
                self.assertEqual(proc.returncode, 255)
                self.assertEqual(err, reason("Broken pipe"))
                self.assertTrue(out.endswith(file_named("fifo")), out[-100:])
                # Records that fit the stream's buffer were reported before it failed.
                self.assertNotIn(finished(30, 30), out)

    def test_dst_pipe_without_a_reader(self):
        # The open of an existing dst waits for a reader that never comes: a terminating
        # signal ends the run at once. Started directly, as a background job of a script
        # would start it with INT ignored.
        for program, src in [("duradu", DURADU_PLAIN), ("vazazeva", ENC)]:
            for signo in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(program, signal=signo.name):
                    self.write("in", src)
                    fifo = self.path("fifo")
                    if os.path.exists(fifo):
                        os.remove(fifo)
                    os.mkfifo(fifo)
                    proc = subprocess.Popen([harness.DURADU if program == "duradu" else harness.VAZAZEVA, "in", "fifo"],
                                            cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    self.addCleanup(lambda p=proc: p.poll() is None and (p.kill(), p.communicate()))
                    self.waitForOpenOfFifo(proc.pid)
                    proc.send_signal(signo)
                    proc.communicate(PASSWORD, timeout=1)
                    self.assertEqual(proc.returncode, -signo)
                    self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                    self.assertListing(["fifo", "in"])

    def waitForOpenOfFifo(self, pid):
        """Until the process waits in the open of a FIFO for its other end (where the
        system tells; elsewhere a moment)."""
        end = time.monotonic() + harness.RUN_TIMEOUT
        while time.monotonic() < end:
            try:
                with open("/proc/%d/wchan" % pid) as f:
                    where = f.read()
            except OSError:
                where = None
            if where in (None, "0", ""):
                time.sleep(0.5)
                return
            if where == "wait_for_partner":
                return
            time.sleep(0.01)
        self.fail("the run never waited in the open of dst")


if __name__ == "__main__":
    harness.main()
