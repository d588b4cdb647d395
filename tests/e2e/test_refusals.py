"""Refusals and early ends, one table for both programs: exact output, status, and the
files left behind."""

import os
import socket
import subprocess

import harness
from harness import NO_PASSWORD, PASSWORD, PROMPT, file_named, reason, same_file, same_password_file, usage

OLD = b"old contents of dst"
PLAIN = bytes((n * 7 + 3) & 255 for n in range(1000))
W, H = 4, 3
ENC = harness.encode(bytes(range(30)), harness.key_of(PASSWORD), W, H)
PROGRAMS = ("duradu", "vazazeva")


def source(program):
    """A src each program accepts, and the output it shows before the prompt."""
    if program == "duradu":
        return PLAIN, harness.size_lines(len(PLAIN), 42, 24, 1000)
    return ENC, b""


def dialog_width(program):
    return 42 if program == "duradu" else W


class Refusals(harness.Case):

    def run_program(self, program, args, stdin=PASSWORD, **kw):
        return (self.duradu if program == "duradu" else self.vazazeva)(args, stdin, **kw)

    def run_with_unread_stdin(self, program, args, path=None, **kw):
        """Runs the program (by `path` if given) with a pipe holding a password on standard
        input: the result, and what the run left of the pipe."""
        if path is None:
            path = harness.DURADU if program == "duradu" else harness.VAZAZEVA
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as stdin:
            result = harness.run(path, args, cwd=self.dir, stdin_file=stdin, **kw)
            return result, stdin.read()

    def test_command_lines(self):
        # --help and --version, alone, are the only options; every other command line
        # that is not two names, or -- and two names, is refused with the usage (from
        # three arguments on, the cause on standard error), and two names are the files.
        for program in PROGRAMS:
            def wrong(cause):
                return harness.wrong_command_line(program, cause)
            for args, status, stdout, stderr in [
                ([], 1, usage(program), b""),
                (["a"], 1, usage(program), b""),
                (["a", "b", "c"], 1, usage(program), wrong("extra name 'c' after src and dst")),
                (["--help"], 0, harness.help_text(program), b""),
                (["--version"], 0, harness.version_text(program, harness.PROJECT_VERSION), b""),
                (["-h"], 1, usage(program), b""),
                (["--versions"], 1, usage(program), b""),
                (["-"], 1, usage(program), b""),
                (["--version", "--help", "a"], 1, usage(program), wrong("'--version' stands alone, as the only argument")),
                (["--help", "x"], 1, file_named("--help"),
                 reason("No such file or directory") + harness.stands_alone(program, "--help")),
                (["--"], 1, usage(program), b""),
                (["--", "x"], 1, file_named("--"), reason("No such file or directory")),
                (["--", "missing", "x"], 1, file_named("missing"), reason("No such file or directory")),
                (["--", "--help", "x"], 1, file_named("--help"), reason("No such file or directory")),
                (["--", "a", "b", "c"], 1, usage(program), wrong("extra name 'c' after src and dst")),
                (["--", "--", "a", "b"], 1, usage(program), wrong("extra name 'b' after src and dst")),
                (["a", "--", "b"], 1, usage(program), wrong("extra name 'b' after src and dst")),
            ]:
                with self.subTest(program, args=args):
                    self.write("a", PLAIN)
                    self.assertResult(self.run_program(program, args), status, stdout, stderr)
                    self.assertListing(["a"])
                    self.assertFiles({"a": PLAIN})

    def test_what_was_wrong(self):
        # From three arguments on, a wrong command line keeps the usage on standard output
        # and says on standard error what was wrong, then where to look; nothing is read
        # or written. Of two arguments, a src that cannot be opened and is named as an
        # option (or --help, --version) gets a line after the reason; one that opens runs.
        # (programs, arguments, the cause; or for two arguments the name reported and the
        # line after the reason: the name taken as a file's, one that stands alone, none)
        table = [
            (PROGRAMS, ["--loud", "a", "b"], "unknown option '--loud'"),
            (PROGRAMS, ["--quietly", "a", "b"], "unknown option '--quietly'"),
            (PROGRAMS, ["--no-clobber=no", "a", "b"], "option '--no-clobber' takes no value"),
            (PROGRAMS, ["--quiet", "--no-clobber", "--quiet", "a", "b"], "option '--quiet' given twice"),
            (PROGRAMS, ["--password-file", "pw", "--password-file=pw", "a", "b"],
             "option '--password-file' given twice"),
            (["vazazeva"], ["--confirm", "a", "b"], "'--confirm' is not an option of vazazeva"),
            (["vazazeva"], ["--quiet", "--confirm=x", "a", "b"], "'--confirm' is not an option of vazazeva"),
            (PROGRAMS, ["--quiet", "--no-clobber", "--password-file"], "option '--password-file' needs a value"),
            (PROGRAMS, ["--help", "a", "b"], "'--help' stands alone, as the only argument"),
            (PROGRAMS, ["--quiet", "--version", "a", "b"], "'--version' stands alone, as the only argument"),
            (PROGRAMS, ["a", "b", "--help"], "'--help' stands alone, as the only argument"),
            (PROGRAMS, ["a", "--quiet", "b"], "option '--quiet' after the names: options come before src and dst"),
            (PROGRAMS, ["--no-clobber", "a", "b", "--password-file=pw"],
             "option '--password-file=pw' after the names: options come before src and dst"),
            (["duradu"], ["a", "b", "--confirm"], "option '--confirm' after the names: options come before src and dst"),
            (["vazazeva"], ["a", "b", "--confirm"], "extra name '--confirm' after src and dst"),
            (PROGRAMS, ["--quiet", "a", "b", "c"], "extra name 'c' after src and dst"),
            (PROGRAMS, ["--quiet", "--", "a", "b", "--quiet"], "extra name '--quiet' after src and dst"),
            (PROGRAMS, ["--quiet", "--no-clobber", "a"], "dst missing after 'a'"),
            (PROGRAMS, ["--password-file", "pw", "a"], "dst missing after 'a'"),
            (PROGRAMS, ["--quiet", "--no-clobber", "--"], "src and dst missing"),
            # Two arguments: the files, whatever they are named.
            (PROGRAMS, ["--quiet", "missing"], ("--quiet", harness.option_as_name, "--quiet")),
            (["duradu"], ["--confirm", "missing"], ("--confirm", harness.option_as_name, "--confirm")),
            (["vazazeva"], ["--confirm", "missing"], ("--confirm", None, None)),
            (PROGRAMS, ["--password-file=pw", "out"], ("--password-file=pw", harness.option_as_name, "--password-file=pw")),
            (PROGRAMS, ["missing", "--no-clobber"], ("missing", harness.option_as_name, "--no-clobber")),
            (PROGRAMS, ["--", "--quiet"], ("--", harness.option_as_name, "--quiet")),
            (PROGRAMS, ["--version", "missing"], ("--version", harness.stands_alone, "--version")),
            (PROGRAMS, ["missing", "--help"], ("missing", harness.stands_alone, "--help")),
            (PROGRAMS, ["missing", "--quiet=x"], ("missing", harness.option_as_name, "--quiet=x")),
            (PROGRAMS, ["missing", "--loud"], ("missing", None, None)),
            (PROGRAMS, ["missing", "out"], ("missing", None, None)),
        ]
        for programs, args, cause in table:
            for program in programs:
                with self.subTest(program, args=args):
                    for name in self.listing():
                        os.remove(self.path(name))
                    self.write("a", source(program)[0])
                    self.write("pw", PASSWORD)
                    result, left = self.run_with_unread_stdin(program, args)
                    if isinstance(cause, str):
                        self.assertResult(result, 1, usage(program), harness.wrong_command_line(program, cause))
                    else:
                        reported, line, named = cause
                        after = b"" if line is None else line(program, named)
                        self.assertResult(result, 1, file_named(reported), reason("No such file or directory") + after)
                    self.assertEqual(left, PASSWORD, "standard input was read")
                    self.assertListing(["a", "pw"])
                    self.assertFiles({"a": source(program)[0], "pw": PASSWORD})

    def test_two_names_that_open_run_as_named(self):
        # Named as options, two names that open are the files as they always were.
        for program in PROGRAMS:
            src, before = source(program)
            for args in (["--quiet", "--no-clobber"], ["--help", "--version"]):
                with self.subTest(program, args=args):
                    for name in self.listing():
                        os.remove(self.path(name))
                    self.write(args[0], src)
                    result = self.run_program(program, args)
                    d = harness.dialog(PASSWORD, dialog_width(program))
                    records = 1 if program == "duradu" else 3
                    self.assertResult(result, 0, before + d.text + harness.finished(records))
                    self.assertListing(args)

    def test_files_after_a_double_dash(self):
        # -- and two names run as the two names alone do, whatever the names look like.
        for program in PROGRAMS:
            src, before = source(program)
            records = 1 if program == "duradu" else 3
            for args in (["--", "--help", "--version"], ["--", "--", "--version"]):
                with self.subTest(program, args=args):
                    for name in self.listing():
                        os.remove(self.path(name))
                    self.write(args[1], src)
                    result = self.run_program(program, args)
                    d = harness.dialog(PASSWORD, dialog_width(program))
                    self.assertResult(result, 0, before + d.text + harness.finished(records))
                    self.assertListing([args[1], "--version"])
                    if program == "duradu":
                        self.assertEqual(self.vazazeva(["--version", "back"], PASSWORD).status, 0)
                        self.assertFiles({"back": PLAIN})
                    else:
                        self.assertFiles({"--version": bytes(range(30))})

    def test_help_and_version_to_a_full_device(self):
        # Their output is all they do: failing to write it is a failure.
        for program in PROGRAMS:
            for option in ("--help", "--version"):
                with self.subTest(program, option=option):
                    path = harness.DURADU if program == "duradu" else harness.VAZAZEVA
                    with open("/dev/full", "wb") as full:
                        result = subprocess.run([path, option], stdout=full, stderr=subprocess.PIPE, cwd=self.dir,
                                                timeout=harness.RUN_TIMEOUT)
                    self.assertEqual((result.returncode, result.stderr), (255, reason("No space left on device")))

    def test_files_that_cannot_be_opened(self):
        # (src, dst, the name reported, the reason); dst as found afterwards, if it was there.
        table = [
            ("missing", "out", "missing", "No such file or directory"),
            ("in", "nodir/out", "nodir/out", "No such file or directory"),
            ("in", "d", "d", "Is a directory"),
            ("50%s%n%d", "out", "50%s%n%d", "No such file or directory"),
            ("in", "nodir/50%s%n%d", "nodir/50%s%n%d", "No such file or directory"),
            ("d", "out", "d", "Is a directory"),
        ]
        for program in PROGRAMS:
            for src, dst, name, why in table:
                for existing in (False, True):
                    with self.subTest(program, src=src, dst=dst, existing=existing):
                        for n in self.listing():
                            path = self.path(n)
                            os.rmdir(path) if os.path.isdir(path) else os.remove(path)
                        self.write("in", source(program)[0])
                        os.mkdir(self.path("d"))
                        names = ["d", "in"]
                        if existing and dst == "out":
                            self.write("out", OLD)
                            names.append("out")
                        result = self.run_program(program, [src, dst])
                        self.assertResult(result, 1, file_named(name), reason(why))
                        self.assertListing(names)
                        if "out" in names:
                            self.assertFiles({"out": OLD})

    def test_password_file_that_cannot_be_opened(self):
        # Refused before anything else, src and dst among them (a missing src is not
        # reported), with the name and the reason; standard input is not read.
        # (FILE, how it is made, the reason)
        table = [
            ("missing", None, "No such file or directory"),
            ("d", "directory", "Is a directory"),
            ("in/pw", None, "Not a directory"),
            ("locked", "unreadable", "Permission denied"),
            ("socket", "socket", "No such device or address"),
        ]
        os.chmod(self.dir, 0o755)
        for program in PROGRAMS:
            run_as = harness.DURADU if program == "duradu" else harness.VAZAZEVA
            drop = None
            if os.geteuid() == 0:
                # Root reads any file: the run is an unprivileged user's.
                run_as = harness.for_any_user(harness.DURADU_BUILT if program == "duradu" else harness.VAZAZEVA_BUILT)

                def drop():
                    os.setgid(65534)
                    os.setuid(65534)
            for name, kind, why in table:
                for src in ("in", "missing-src"):
                    for existing in (False, True):
                        with self.subTest(program, file=name, src=src, existing=existing):
                            for n in self.listing():
                                path = self.path(n)
                                os.rmdir(path) if os.path.isdir(path) else os.remove(path)
                            self.write("in", source(program)[0])
                            os.chmod(self.path("in"), 0o644)
                            if kind == "directory":
                                os.mkdir(self.path(name))
                            elif kind == "unreadable":
                                self.write(name, PASSWORD)
                                os.chmod(self.path(name), 0)
                            elif kind == "socket":
                                listener = socket.socket(socket.AF_UNIX)
                                self.addCleanup(listener.close)
                                listener.bind(self.path(name))
                            if existing:
                                self.write("out", OLD)
                                os.chmod(self.path("out"), 0o666)
                            before = self.listing()
                            result, left = self.run_with_unread_stdin(
                                program, ["--password-file", name, src, "out"], run_as, preexec_fn=drop)
                            self.assertResult(result, 1, file_named(name), reason(why))
                            self.assertEqual(left, PASSWORD, "standard input was read")
                            self.assertListing(before)
                            if existing:
                                self.assertFiles({"out": OLD})

    def test_same_file(self):
        # (link made, src, dst): each naming of one file refused before anything is written.
        table = [
            (None, "x", "x"),
            (None, "./x", "x"),
            (None, "x", "sub/../x"),
            ("hard", "x", "hard"),
            ("sym", "x", "sym"),
            ("sym", "sym", "x"),
            ("abs", None, "x"),
        ]
        for program in PROGRAMS:
            content = source(program)[0]
            for link, src, dst in table:
                with self.subTest(program, link=link, src=src, dst=dst):
                    self.write("x", content)
                    os.makedirs(self.path("sub"), exist_ok=True)
                    names = ["sub", "x"]
                    if link == "hard":
                        os.link(self.path("x"), self.path("hard"))
                        names.append("hard")
                    elif link == "sym":
                        os.symlink("x", self.path("sym"))
                        names.append("sym")
                    elif link == "abs":
                        src = self.path("x")
                    result = self.run_program(program, [src, dst])
                    self.assertResult(result, 1, same_file(src, dst))
                    self.assertFiles({"x": content})
                    self.assertListing(names)
                    for name in ("hard", "sym"):
                        if os.path.lexists(self.path(name)):
                            os.remove(self.path(name))

    # (what, the options and two names, how standard output is made, the text expected
    # on standard output, on standard error): a dst that is the password file, by any name
    # or link, is refused before the password, after --no-clobber's refusal and src's; one
    # that is standard output too says so on standard error.
    PASSWORD_FILE_AS_DST = [
        ("by its name", ["--password-file", "pw", "in", "pw"], None, same_password_file("pw", "pw"), b""),
        ("by another name", ["--password-file", "pw", "in", "./pw"], None, same_password_file("pw", "./pw"), b""),
        ("through a symbolic link", ["--password-file", "pw", "in", "sym"], None, same_password_file("pw", "sym"),
         b""),
        ("through a hard link", ["--password-file", "hard", "in", "pw"], None, same_password_file("hard", "pw"),
         b""),
        ("src too", ["--password-file", "pw", "pw", "pw"], None, same_file("pw", "pw"), b""),
        ("--no-clobber", ["--no-clobber", "--password-file", "pw", "in", "pw"], None, file_named("pw"),
         reason("File exists")),
        ("standard output too", ["--password-file", "pw", "in", "pw"], "appended to pw", b"",
         same_password_file("pw", "pw")),
    ]

    def test_password_file_as_dst(self):
        for program in PROGRAMS:
            src = source(program)[0]
            for what, args, stdout, expected_out, expected_err in self.PASSWORD_FILE_AS_DST:
                with self.subTest(program, dst=what):
                    for name in self.listing():
                        os.remove(self.path(name))
                    self.write("in", src)
                    self.write("pw", PASSWORD)
                    os.symlink("pw", self.path("sym"))
                    os.link(self.path("pw"), self.path("hard"))
                    before = self.listing()
                    path = harness.DURADU if program == "duradu" else harness.VAZAZEVA
                    if stdout is None:
                        result, left = self.run_with_unread_stdin(program, args)
                    else:
                        read_end, write_end = os.pipe()
                        os.write(write_end, PASSWORD)
                        os.close(write_end)
                        with os.fdopen(read_end, "rb") as stdin, open(self.path("pw"), "ab") as out:
                            proc = subprocess.run([path] + args, cwd=self.dir, stdin=stdin, stdout=out,
                                                  stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
                            result, left = harness.Result(proc.returncode, b"", proc.stderr), stdin.read()
                    self.assertResult(result, 1, expected_out, expected_err)
                    self.assertEqual(left, PASSWORD, "standard input was read")
                    self.assertListing(before)
                    self.assertFiles({"pw": PASSWORD, "in": src})

    def test_end_of_input_at_prompt(self):
        # The dialog up to the end, the message, status 1, and dst as it was found; the
        # same from a password file that ends so, with standard input left unread. A
        # password file's last line cut by its end after a byte ends as with a line feed:
        # nine bytes there are accepted as ten.
        for program in PROGRAMS:
            src, before = source(program)
            for stdin in [b"", b"short\n", b"short", b"\n\n\n", b"123456789", b"abc\r\n\r\n", b"\r\r",
                          b"\x00abcdefghij\n"]:
                for from_file in (False, True):
                    with self.subTest(program, stdin=stdin, password_file=from_file):
                        self.write("in", src)
                        self.write("out", OLD)
                        d = harness.dialog(harness.password_file_as_typed(stdin) if from_file else stdin,
                                           dialog_width(program))
                        self.assertEqual(d.key is not None, from_file and stdin == b"123456789")
                        if from_file:
                            self.write("pw", stdin)
                            result, left = self.run_with_unread_stdin(program, ["--password-file", "pw", "in", "out"])
                            self.assertEqual(left, PASSWORD, "standard input was read")
                        else:
                            result = self.run_program(program, ["in", "out"], stdin)
                        if d.key is None:
                            self.assertResult(result, 1, before + d.text)
                            self.assertFiles({"out": OLD})
                            continue
                        records = 1 if program == "duradu" else 3
                        self.assertResult(result, 0, before + d.text + harness.finished(records))
                        if program == "duradu":
                            self.assertEqual(harness.decode(self.read("out"), d.key), PLAIN)
                        else:
                            self.assertEqual(self.read("out"), harness.decode(ENC, d.key))

    def test_read_error_at_prompt(self):
        # A directory as standard input: reading it fails, which ends the dialog as its end
        # does. So does a password file whose first read fails (the program's own memory
        # at address 0), and standard input is then not read.
        os.mkdir(self.path("d"))
        fd = os.open(self.path("d"), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        for program in PROGRAMS:
            src, before = source(program)
            for password_file in (None, "/proc/self/mem"):
                for existing in (False, True):
                    with self.subTest(program, password_file=password_file, existing=existing):
                        self.write("in", src)
                        if existing:
                            self.write("out", OLD)
                        elif self.exists("out"):
                            os.remove(self.path("out"))
                        if password_file is None:
                            result = self.run_program(program, ["in", "out"], stdin_file=fd)
                        else:
                            result, left = self.run_with_unread_stdin(
                                program, ["--password-file", password_file, "in", "out"])
                            self.assertEqual(left, PASSWORD, "standard input was read")
                        self.assertResult(result, 1, before + PROMPT + NO_PASSWORD)
                        self.assertFiles({"out": OLD if existing else None})

    def test_console_order(self):
        # With both streams in one pipe, each reason follows the name it belongs to.
        for program in PROGRAMS:
            with self.subTest(program):
                self.write("in", source(program)[0])
                self.assertReasonsFollowNames(lambda args, stdin, **kw: self.run_program(program, args, stdin, **kw),
                                              "in", PASSWORD)
                os.rmdir(self.path("d"))


if __name__ == "__main__":
    harness.main()
