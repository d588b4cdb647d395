#!/usr/bin/env python3
"""End-to-end tests of the Windows build (duradu.exe, vazazeva.exe) under wine.

    tests/windows/run_wine_tests.py --mingw-build build/mingw --linux-build build/windows-host

The expected texts come from the Linux end-to-end tests' model (tests/e2e/harness.py),
with the CR LF line ends that the Windows runtime writes in text mode. The Linux build
is the reference for the cases compared program against program: files encrypted by
one decrypt with the other. The crafted files of tests/data/crafted give on both the
output, status and dst their table holds.

Ends with "wine: N passed, N failed"; the exit status is 1 when anything failed.
"""

import argparse
import concurrent.futures
import contextlib
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))

import harness  # noqa: E402
from windows_zip import configured_version  # noqa: E402
from dst_sample import (DIALOG, DURADU_HEAD, DURADU_PLAIN, DURADU_WIDE, ENC, KEEP, OLD, PLAIN,  # noqa: E402
                        SHARED_CASES, W, encryption_of)
from harness import Failure, check, check_equal, check_status  # noqa: E402
from harness import (PASSWORD, file_named, finished, other_version, reason, same_file, same_password_file,  # noqa: E402
                     usage)

RUN_TIMEOUT = 600
SEED = 61966

WINE = None
EXE = {}  # program name -> .exe path
LINUX = {}  # program name -> Linux build path
PROBE = None
WINE_ENV = None
PROJECT_VERSION = None  # as the mingw build compiled it in


def crlf(text):
    """What the Windows runtime writes for text printed with "\\n" line ends."""
    return text.replace(b"\n", b"\r\n")


def data(size, seed=SEED):
    rng = random.Random(seed * 1000003 + size)
    return rng.randbytes(size)


class Case(harness.Scratch):
    """A scratch directory, used as the working directory of the programs."""

    def __init__(self, root):
        self.dir = tempfile.mkdtemp(prefix="wine-", dir=root)

    def _run(self, command, stdin):
        return harness.run(command[0], command[1:], stdin, cwd=self.dir, env=WINE_ENV, timeout=RUN_TIMEOUT)

    def win(self, program, args, stdin=b""):
        return self._run([WINE, EXE[program]] + list(args), stdin)

    def linux(self, program, args, stdin=b""):
        return self._run([LINUX[program]] + list(args), stdin)

    def probe(self, args, stdin=b""):
        return self._run([WINE, PROBE] + list(args), stdin)

    def check_result(self, result, status, stdout, stderr=b""):
        mismatch = harness.result_mismatch(result, status, stdout, stderr)
        if mismatch is not None:
            raise Failure(mismatch)

    def check_file(self, name, content):
        check(self.exists(name), "%s was not written" % name)
        check_equal(self.read(name), content, name)

    def state(self, name):
        """The bytes of a file, or None when there is none."""
        return self.read(name) if self.exists(name) else None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def decryptor_transcript(password, wide, records):
    d = harness.dialog(password, wide)
    return d.text + finished(records) if d.key is not None else d.text


def check_windows_decryption(c, encrypted, password, plain):
    """vazazeva.exe restores plain from the file named encrypted, with its whole transcript."""
    p = harness.parse(c.read(encrypted))
    result = c.win("vazazeva", [encrypted, "out"], password)
    c.check_result(result, 0, crlf(decryptor_transcript(password, p.wide, len(p.records))))
    c.check_file("out", plain)


def records_agree(made, reference):
    """Header, count fields and every full record equal: only fillers may differ."""
    a, b = harness.parse(made), harness.parse(reference)
    check_equal((a.wide, a.high), (b.wide, b.high), "geometry in the header")
    check_equal([c for c, _ in a.records], [c for c, _ in b.records], "count fields")
    full = a.wide * a.high
    for n, ((count, cells), (_, expected)) in enumerate(zip(a.records, b.records)):
        if count == full:
            check(cells == expected, "record %d differs from the reference" % (n + 1))


# ------------------------------------------------------------------ the tests

TESTS = []


def test(name, *params):
    """Registers fn once per parameter (or once without)."""
    def register(fn):
        for p in params or [None]:
            label = name if p is None else "%s[%s]" % (name, p if not isinstance(p, tuple) else ",".join(map(str, p)))
            TESTS.append((label, fn, p))
        return fn
    return register


@test("vector_decrypt", *harness.vector_names())
def _(c, name):
    v = harness.vector(name)
    c.write("in.enc", v["enc"])
    p = harness.parse(v["enc"])
    result = c.win("vazazeva", ["in.enc", "out"], v["password"])
    c.check_result(result, 0, crlf(decryptor_transcript(v["password"], p.wide, len(p.records))))
    c.check_file("out", v["plain"])


@test("vector_encrypt", *harness.vector_names())
def _(c, name):
    # v1-1000 is the 1000-byte transcript, matched exactly.
    v = harness.vector(name)
    c.write("in", v["plain"])
    result = c.win("duradu", ["in", "out.enc"], v["password"])
    c.check_result(result, 0, crlf(v["stdout"]))
    made = c.read("out.enc")
    check_equal(len(made), len(v["enc"]), "encrypted length")
    records_agree(made, v["enc"])
    check_equal(harness.decode(made, harness.key_of(v["password"], harness.parse(made).wide)), v["plain"],
                "model decryption of the .exe's file")


LONG_PASSWORD = b"Pack my box with five dozen liquor jugs; how vexingly quick daft zebras jump over it all.\n"
ROUND_TRIPS = [
    (0, PASSWORD), (1, PASSWORD), (449, PASSWORD), (450, PASSWORD), (451, PASSWORD), (480, PASSWORD),
    (1000, b"123456789\n"), (9999, PASSWORD), (10000, b"A" * 98 + b"\n"), (20000, LONG_PASSWORD),
    (1000000, PASSWORD), (3000017, b"Sphinx of black quartz, judge my vow\r\n"),
]


@test("round_trip", *[(size, len(pw)) for size, pw in ROUND_TRIPS])
def _(c, param):
    size = param[0]
    password = next(pw for s, pw in ROUND_TRIPS if s == size)
    plain = data(size)
    c.write("in", plain)
    result = c.win("duradu", ["in", "mid"], password)
    c.check_result(result, 0, crlf(harness.encryptor_transcript(size, password)))
    check_equal(len(c.read("mid")), harness.encrypted_length(size), "encrypted length")
    check_windows_decryption(c, "mid", password, plain)


@test("linux_to_windows", 1000, 20000, 1000007)
def _(c, size):
    plain = data(size, seed=size)
    c.write("in", plain)
    on_linux = c.linux("duradu", ["in", "linux.enc"], PASSWORD)
    on_windows = c.win("duradu", ["in", "windows.enc"], PASSWORD)
    check_status(on_linux, 0, "Linux encryption status")
    c.check_result(on_windows, 0, crlf(on_linux.stdout))
    records_agree(c.read("windows.enc"), c.read("linux.enc"))
    check_windows_decryption(c, "linux.enc", PASSWORD, plain)


@test("windows_to_linux", 1000, 20000, 1000007)
def _(c, size):
    plain = data(size, seed=size + 1)
    c.write("in", plain)
    c.check_result(c.win("duradu", ["in", "windows.enc"], PASSWORD), 0,
                   crlf(harness.encryptor_transcript(size, PASSWORD)))
    result = c.linux("vazazeva", ["windows.enc", "out"], PASSWORD)
    check_status(result, 0, "Linux decryption status")
    c.check_file("out", plain)


# Byte 26 ends text-mode input on Windows; both programs take the password as bytes.
@test("password_bytes_as_on_linux", "ctrl-z-inside", "ctrl-z-first", "cr-lf", "zero-byte")
def _(c, kind):
    password = {"ctrl-z-inside": b"Lemon\x1aKwartz 26\n", "ctrl-z-first": b"\x1aFuzzy Lemon\n",
                "cr-lf": b"Fuzzy Lemon Kwartz\r\n", "zero-byte": b"Fuzzy Lemon\x00Kwartz\n"}[kind]
    plain = data(5000)
    c.write("in", plain)
    on_linux = c.linux("duradu", ["in", "linux.enc"], password)
    check_status(on_linux, 0, "Linux encryption status")
    c.check_result(c.win("duradu", ["in", "windows.enc"], password), 0, crlf(on_linux.stdout))
    records_agree(c.read("windows.enc"), c.read("linux.enc"))
    c.check_result(c.win("vazazeva", ["linux.enc", "out"], password), 0,
                   crlf(c.linux("vazazeva", ["linux.enc", "linux.out"], password).stdout))
    c.check_file("out", plain)


# The crafted files (tests/data/crafted), with dst absent and existing: the output, the
# status and the dst their table holds, from both builds.
@test("crafted", *[(case.name, d) for case in harness.crafted_cases() for d in ("absent", "existing")])
def _(c, param):
    name, dst = param
    case = next(case for case in harness.crafted_cases() if case.name == name)
    c.write("in.enc", case.enc)
    if dst == "existing":
        c.write("linux.out", OLD)
        c.write("windows.out", OLD)
    password = harness.crafted_password()
    on_linux = c.linux("vazazeva", ["in.enc", "linux.out"], password)
    on_windows = c.win("vazazeva", ["in.enc", "windows.out"], password)
    c.check_result(on_windows, case.status, crlf(case.stdout))
    c.check_result(on_linux, case.status, case.stdout)
    after = case.dst if case.dst is not None else OLD if dst == "existing" else None
    check_equal(c.state("windows.out"), after, "dst after the run (None: no file)")
    check_equal(c.state("linux.out"), after, "dst after the Linux build's run (None: no file)")


# The two options alone, and command lines that are neither them nor two names, with or
# without -- before them.
@test("command_line", *[(p, args) for p in ("duradu", "vazazeva")
                        for args in ((), ("a",), ("a", "b", "c"), ("--help",), ("--version",), ("-h",),
                                     ("--versions",), ("-",), ("/?",), ("--version", "--help", "a"), ("--",),
                                     ("--", "a", "b", "c"))])
def _(c, param):
    program, args = param
    result = c.win(program, list(args), PASSWORD)
    # From three arguments on, standard error says what was wrong.
    causes = {("a", "b", "c"): "extra name 'c' after src and dst",
              ("--version", "--help", "a"): "'--version' stands alone, as the only argument",
              ("--", "a", "b", "c"): "extra name 'c' after src and dst"}
    if args == ("--help",):
        c.check_result(result, 0, crlf(harness.help_text(program, windows=True)))
    elif args == ("--version",):
        c.check_result(result, 0, crlf(harness.version_text(program, PROJECT_VERSION)))
    elif args in causes:
        c.check_result(result, 1, crlf(usage(program)), crlf(harness.wrong_command_line(program, causes[args])))
    else:
        c.check_result(result, 1, crlf(usage(program)))
    check_equal(os.listdir(c.dir), [], "files left by a refused run")


# Two names are the files, whatever they are named, and so are the two after --; -- with
# one name is two names.
@test("option_as_a_file_name", *[(p, args) for p in ("duradu", "vazazeva")
                                 for args in (("--help", "x"), ("--", "--help", "x"), ("--", "x"))])
def _(c, param):
    program, args = param
    result = c.win(program, list(args), PASSWORD)
    # --help among two names alone stands alone; after "--" it is only a name.
    alone = harness.stands_alone(program, "--help") if args == ("--help", "x") else b""
    c.check_result(result, 1, crlf(file_named(args[-2])), crlf(reason("No such file or directory") + alone))
    check_equal(os.listdir(c.dir), [], "files left by a refused run")


# --quiet from a pipe or a file: the checksum alone, the same records.
@test("quiet", *[(p, k) for p in ("duradu", "vazazeva") for k in ("standard input", "password file")])
def _(c, param):
    program, kind = param
    c.write("pw", PASSWORD)
    options, stdin = (["--password-file", "pw"], b"") if kind == "password file" else ([], PASSWORD)
    c.write("in", DURADU_PLAIN if program == "duradu" else ENC)
    wide = DURADU_WIDE if program == "duradu" else W
    result = c.win(program, ["--quiet"] + options + ["in", "out"], stdin)
    # The tail warning too on vazazeva's page, narrower than the password.
    c.check_result(result, 0, crlf(harness.quiet_output(harness.dialog(PASSWORD, wide).text)))
    if program == "duradu":
        check_equal(harness.decode(c.read("out"), harness.key_of(PASSWORD)), DURADU_PLAIN, "the encrypted file")
    else:
        c.check_file("out", PLAIN)


@test("missing_src", "duradu", "vazazeva")
def _(c, program):
    result = c.win(program, ["missing.bin", "out"], PASSWORD)
    c.check_result(result, 1, crlf(file_named("missing.bin")), crlf(reason("No such file or directory")))
    check(not c.exists("out"), "dst was created although src is missing")


@test("dst_in_missing_directory", "duradu", "vazazeva")
def _(c, program):
    c.write("in", harness.vector("v1-1000")["enc"])
    result = c.win(program, ["in", "no-such-dir\\out"], PASSWORD)
    c.check_result(result, 1, crlf(file_named("no-such-dir\\out")), crlf(reason("No such file or directory")))


@test("directory_as_dst", "duradu", "vazazeva")
def _(c, program):
    c.write("in", harness.vector("v1-1000")["enc"])
    os.mkdir(c.path("folder"))
    result = c.win(program, ["in", "folder"], PASSWORD)
    c.check_result(result, 1, crlf(file_named("folder")), crlf(reason("Permission denied")))


@test("many_files_backslash_names")
def _(c, _param):
    # "\\" separates the names' components: each file is written under its last one.
    key = harness.key_of(PASSWORD)
    plain = {"a": data(6), "b": data(3000)}
    os.mkdir(c.path("sub"))
    os.mkdir(c.path("out"))
    for name, content in plain.items():
        c.write(("sub/" if name == "a" else "") + name + ".enc",
                harness.encode(content, key, *harness.geometry(len(content))[:2]))
    result = c.win("vazazeva", ["--target-directory", "out", "sub\\a.enc", "b.enc"], PASSWORD)
    d = harness.dialog(PASSWORD, 100)
    expected = (d.text + b"\nFile 1 of 2: sub\\a.enc -> out/a.enc\n" + finished(1)
                + b"\nFile 2 of 2: b.enc -> out/b.enc\n" + finished(1) + b"\nFiles done: 2, failed: 0\n")
    c.check_result(result, 0, crlf(expected))
    c.check_file("out/a.enc", plain["a"])
    c.check_file("out/b.enc", plain["b"])


@test("many_files_names_of_one_case", "duradu", "vazazeva")
def _(c, program):
    # Names that differ only in case write one file: refused before the password.
    for folder in ("x", "y", "out"):
        os.mkdir(c.path(folder))
    c.write("x/A", b"1")
    c.write("y/a", b"2")
    result = c.win(program, ["--target-directory", "out", "x\\A", "y\\a"], PASSWORD)
    c.check_result(result, 1, crlf(b"\nRefused: x\\A and y\\a would both write out/A\n"))
    check(not os.listdir(c.path("out")), "a file was written")


SAME_FILE_NAMES = ["same-name", "dot-backslash", "other-case", "hard-link", "symbolic-link", "drive-path"]


@test("same_file_refused", *[(p, k) for p in ("duradu", "vazazeva") for k in SAME_FILE_NAMES])
def _(c, param):
    program, kind = param
    content = harness.vector("v1-1000")["enc"]
    c.write("data.bin", content)
    if kind == "hard-link":
        os.link(c.path("data.bin"), c.path("link.bin"))
    if kind == "symbolic-link":
        os.symlink("data.bin", c.path("link.bin"))
    dst = {"same-name": "data.bin", "dot-backslash": ".\\data.bin", "other-case": "DATA.BIN",
           "hard-link": "link.bin", "symbolic-link": "link.bin", "drive-path": windows_path(c.path("data.bin"))}[kind]
    result = c.win(program, ["data.bin", dst], PASSWORD)
    c.check_result(result, 1, crlf(same_file("data.bin", dst)))
    c.check_file("data.bin", content)


# NUL is the Windows null device, where Linux has /dev/null: written, never emptied or
# removed, whatever the run's end.
@test("nul_as_dst", *[(p, e) for p in ("duradu", "vazazeva") for e in ("completed", "refused")])
def _(c, param):
    program, end = param
    v = harness.vector("v1-1000")
    if program == "duradu":
        c.write("in", v["plain"])
        stdin = v["password"] if end == "completed" else b""
        expected = harness.encryptor_transcript(1000, stdin)
    else:
        c.write("in", v["enc"] if end == "completed" else b"")
        stdin = v["password"]
        expected = decryptor_transcript(stdin, 42, 1) if end == "completed" else other_version(0)
    c.check_result(c.win(program, ["in", "NUL"], stdin), 0 if end == "completed" else 1, crlf(expected))
    check_equal(c.listing(), ["in"], "files after writing to NUL")


# --keep-time: a new or an existing dst gets src's modification time (as Windows keeps
# times, to 100 ns); NUL is left alone; without the option dst is dated now. The access
# time is not compared: wine dates a file's access at its opening.
@test("keep_time", *[(p, k) for p in ("duradu", "vazazeva") for k in ("new", "existing", "NUL", "without")])
def _(c, param):
    program, kind = param
    modified = 1_000_000_000_123_456_700
    c.write("in", DURADU_PLAIN if program == "duradu" else ENC)
    os.utime(c.path("in"), ns=(1_100_000_000_987_654_300, modified))
    if kind == "existing":
        c.write("out", OLD)
    dst = "NUL" if kind == "NUL" else "out"
    started = time.time_ns() - 1_000_000_000
    result = c.win(program, (["--keep-time"] if kind != "without" else []) + ["in", dst], PASSWORD)
    head = DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1) if program == "duradu" \
        else DIALOG + finished(3)
    c.check_result(result, 0, crlf(head))
    if kind == "NUL":
        check_equal(c.listing(), ["in"], "files after writing to NUL")
        return
    written = os.stat(c.path("out")).st_mtime_ns
    expected = encryption_of(DURADU_PLAIN) if program == "duradu" else (lambda content: content == PLAIN)
    check(expected(c.read("out")), "dst written: %r" % c.read("out")[:80])
    if kind == "without":
        check(written >= started, "dst dated now without the option: %d" % written)
    else:
        check_equal(written, modified, "dst's modification time")


# --no-clobber: a file, a folder and a device name alike exist, and are refused before
# the password with " : File exists", left as they were; a new name is written as
# without the option.
@test("no_clobber", *[(p, k) for p in ("duradu", "vazazeva") for k in ("existing", "folder", "NUL", "new")])
def _(c, param):
    program, kind = param
    c.write("in", DURADU_PLAIN if program == "duradu" else ENC)
    dst = "NUL" if kind == "NUL" else "out"
    if kind == "existing":
        c.write("out", OLD)
    elif kind == "folder":
        os.mkdir(c.path("out"))
    before = {name: os.lstat(c.path(name)) for name in c.listing()}
    result = c.win(program, ["--no-clobber", "in", dst], PASSWORD)
    if kind == "new":
        head = DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1) if program == "duradu" \
            else DIALOG + finished(3)
        c.check_result(result, 0, crlf(head))
        expected = encryption_of(DURADU_PLAIN) if program == "duradu" else (lambda content: content == PLAIN)
        check(expected(c.read("out")), "dst written: %r" % c.read("out")[:80])
        return
    c.check_result(result, 1, crlf(file_named(dst)), crlf(reason("File exists")))
    after = {name: os.lstat(c.path(name)) for name in c.listing()}
    check_equal({n: (st.st_mode, st.st_ino, st.st_size, st.st_mtime_ns) for n, st in after.items()},
                {n: (st.st_mode, st.st_ino, st.st_size, st.st_mtime_ns) for n, st in before.items()},
                "the files as they were")
    if kind == "existing":
        c.check_file("out", OLD)
    elif kind == "folder":
        check_equal(os.listdir(c.path("out")), [], "the folder as it was")


# --password-file: the lines read raw from the file's own handle, as from standard input
# (byte 26 and carriage returns pass), which holds another password here and is not read;
# a last line cut by the end of the file ends as a line feed would end it.
PASSWORD_FILE_LINES = {"password": PASSWORD, "short-then-long": b"short\n" + PASSWORD,
                       "ctrl-z-inside": b"Lemon\x1aKwartz 26\n", "cr-lf": b"Fuzzy Lemon Kwartz\r\n",
                       "no-line-end": b"Fuzzy Lemon Kwartz"}
OTHER_PASSWORD = b"Another accepted password\n"


@test("password_file", *[(p, k) for p in ("duradu", "vazazeva") for k in PASSWORD_FILE_LINES])
def _(c, param):
    program, kind = param
    c.write("pw", PASSWORD_FILE_LINES[kind])
    password = harness.password_file_as_typed(PASSWORD_FILE_LINES[kind])
    if program == "duradu":
        c.write("in", DURADU_PLAIN)
        expected = DURADU_HEAD + harness.dialog(password, DURADU_WIDE).text + finished(1)
    else:
        c.write("in", harness.encode(PLAIN, harness.key_of(password), W, harness.parse(ENC).high))
        expected = harness.dialog(password, W).text + finished(3)
    c.check_result(c.win(program, ["--password-file", "pw", "in", "out"], OTHER_PASSWORD), 0, crlf(expected))
    if program == "duradu":
        check_equal(harness.decode(c.read("out"), harness.key_of(password)), DURADU_PLAIN, "the encrypted file")
    else:
        c.check_file("out", PLAIN)


# Refused before src and dst are opened (a missing src is not reported), dst untouched.
@test("password_file_refused", *[(p, k, d) for p in ("duradu", "vazazeva") for k in ("missing", "directory")
                                 for d in ("absent", "existing")])
def _(c, param):
    program, kind, dst = param
    if kind == "directory":
        os.mkdir(c.path("pw"))
    if dst == "existing":
        c.write("out", OLD)
    before = c.listing()
    result = c.win(program, ["--password-file", "pw", "missing-src", "out"], PASSWORD)
    why = "No such file or directory" if kind == "missing" else "Permission denied"
    c.check_result(result, 1, crlf(file_named("pw")), crlf(reason(why)))
    check_equal(c.listing(), before, "files after the refusal")
    check_equal(c.state("out"), OLD if dst == "existing" else None, "dst after the refusal")


# The password file as dst, by any name or link: refused before the password, the file
# as it was and standard input not read.
PASSWORD_FILE_AS_DST = {"same-name": ("pw", "pw"), "other-case": ("pw", "PW"), "hard-link": ("link", "pw")}


@test("password_file_as_dst", *[(p, k) for p in ("duradu", "vazazeva") for k in PASSWORD_FILE_AS_DST])
def _(c, param):
    program, kind = param
    password_file, dst = PASSWORD_FILE_AS_DST[kind]
    c.write("in", DURADU_PLAIN if program == "duradu" else ENC)
    c.write("pw", PASSWORD)
    os.link(c.path("pw"), c.path("link"))
    result = c.win(program, ["--password-file", password_file, "in", dst], OTHER_PASSWORD)
    c.check_result(result, 1, crlf(same_password_file(password_file, dst)))
    c.check_file("pw", PASSWORD)
    check_equal(c.listing(), ["in", "link", "pw"], "files after the refusal")


# --confirm: the line asked for again and compared; a refusal leaves dst as found.
CONFIRM_LINES = {"equal": PASSWORD * 2, "different": PASSWORD + b"Fuzzy Lemon Kwartx\n", "missing": PASSWORD,
                 "cr-lf-then-lf": PASSWORD.replace(b"\n", b"\r\n") + PASSWORD}


@test("confirm", *[(k, d) for k in CONFIRM_LINES for d in ("absent", "existing")])
def _(c, param):
    kind, dst = param
    lines = CONFIRM_LINES[kind]
    c.write("in", DURADU_PLAIN)
    if dst == "existing":
        c.write("out", OLD)
    d = harness.dialog(lines, DURADU_WIDE, confirm=True)
    result = c.win("duradu", ["--confirm", "in", "out"], lines)
    if d.key is None:
        c.check_result(result, 1, crlf(DURADU_HEAD + d.text))
        check_equal(c.state("out"), OLD if dst == "existing" else None, "dst after the refusal")
    else:
        c.check_result(result, 0, crlf(DURADU_HEAD + d.text + finished(1)))
        check_equal(harness.decode(c.read("out"), d.key), DURADU_PLAIN, "the encrypted file")


# ------------------------------------------------------- what a run leaves of dst
#
# A run replaces dst only once it has a record to put there: every earlier end leaves
# an existing dst byte for byte as it was (through a hard link too) and removes a dst
# the run created; a later end leaves the completed records.

# (what, program, src: bytes, "dir" or a name, stdin, stdout, stderr, status, what dst holds after)
DST_CASES = SHARED_CASES + [
    # Ends before the first record: dst as found.
    ("end of input at the prompt", "vazazeva", ENC, b"", harness.dialog(b"", W).text, b"", 1, KEEP),
    ("short password then end of input", "vazazeva", ENC, b"short\n", harness.dialog(b"short\n", W).text, b"",
     1, KEEP),
    ("end of input at the prompt", "duradu", DURADU_PLAIN, b"", DURADU_HEAD + harness.dialog(b"", DURADU_WIDE).text,
     b"", 1, KEEP),
    ("short password then end of input", "duradu", DURADU_PLAIN, b"short\n",
     DURADU_HEAD + harness.dialog(b"short\n", DURADU_WIDE).text, b"", 1, KEEP),
    # Windows opens no directory as a file: where Linux refuses it with "Is a directory".
    ("directory as src", "vazazeva", "dir", PASSWORD, file_named("d"), reason("Permission denied"), 1, KEEP),
    ("directory as src", "duradu", "dir", PASSWORD, file_named("d"), reason("Permission denied"), 1, KEEP),
    # NUL opens, but has no size to look up.
    ("size of src unknown", "duradu", "NUL", PASSWORD, b"", reason("No such file or directory"), 1, KEEP),
    # An end that replaces dst.
    ("records", "vazazeva", ENC, PASSWORD, DIALOG + finished(3), b"", 0, PLAIN),
]
DST_KINDS = ["absent", "existing", "hard link"]


def slug(text):
    return text.replace(" ", "-")


@test("dst", *[(program, slug(what), kind) for what, program, *_ in DST_CASES for kind in DST_KINDS])
def _(c, param):
    program, what, kind = param
    src, stdin, stdout, stderr, status, expected = next(
        case[2:] for case in DST_CASES if (case[1], slug(case[0])) == (program, what))
    if src == "dir":
        os.mkdir(c.path("d"))
        src = "d"
    elif isinstance(src, bytes):
        src = c.write("in", src)
    if kind != "absent":
        c.write("out", OLD)
    if kind == "hard link":
        os.link(c.path("out"), c.path("other"))
    before = c.listing()
    inode = os.stat(c.path("out")).st_ino if c.exists("out") else None
    c.check_result(c.win(program, [src, "out"], stdin), status, crlf(stdout), crlf(stderr))
    replaced = expected is not KEEP
    check_equal(c.listing(), sorted(set(before) | ({"out"} if replaced else set())), "files left")
    content = c.state("out")
    if not replaced:
        check_equal(content, OLD if kind != "absent" else None, "dst as found")
    elif callable(expected):
        check(content is not None and expected(content), "dst replaced: %r" % (content or b"")[:80])
    else:
        check_equal(content, expected, "dst replaced")
    if inode is not None:
        check_equal(os.stat(c.path("out")).st_ino, inode, "dst written in place")
    if kind == "hard link":
        check_equal(c.read("other"), content, "the other name sees the same file")


# dst is opened without delete sharing, and a new one carries its delete mark until the
# run replaces it: a second run given the dst that a first one, at its prompt, has just
# created is refused before its own prompt, and the first still removes it as it ends.
@test("second_run_on_a_new_dst", "duradu", "vazazeva")
def _(c, program):
    c.write("in", DURADU_PLAIN if program == "duradu" else ENC)
    first = subprocess.Popen([WINE, EXE[program], "in", "out"], cwd=c.dir, env=WINE_ENV, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    try:
        seen = b""
        while not seen.endswith(b"Please enter your password\r\n"):
            byte = first.stdout.read(1)
            check(byte, "the first run ended before its prompt: %r" % seen)
            seen += byte
        c.check_result(c.win(program, ["in", "out"], PASSWORD), 1, crlf(file_named("out")),
                       crlf(reason("Permission denied")))
        out, err = first.communicate(b"", timeout=RUN_TIMEOUT)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    head = DURADU_HEAD + harness.dialog(b"", DURADU_WIDE).text if program == "duradu" else harness.dialog(b"", W).text
    c.check_result(harness.Result(first.returncode, seen + out, err), 1, crlf(head))
    check_equal(c.listing(), ["in"], "files left")


# _stat64 and 64-bit printing: the size is only looked up, so the password is not given.
@test("sparse_source", 4294967296 + 1000, 5 * 2**30)
def _(c, size):
    with open(c.path("big"), "wb") as f:
        f.truncate(size)
    result = c.win("duradu", ["big", "out"], b"")
    c.check_result(result, 1, crlf(harness.encryptor_transcript(size, b"")))
    check(b"The input file size is %d\r\n" % size in result.stdout, "64-bit size line")
    check_equal(result.stdout, crlf(c.linux("duradu", ["big", "linux.out"], b"").stdout), "Linux transcript")
    check_equal((c.state("out"), c.state("linux.out")), (None, None), "dst left by each build")


# Block numbers past 16 bits, and a large file through the pipeline's threads.
@test("past_32767_blocks")
def _(c, _):
    size = 330000000
    rng = random.Random(size)
    with open(c.path("in"), "wb") as f:
        for _ in range(size // 1000000):
            f.write(rng.randbytes(1000000))
    result = c.win("duradu", ["in", "mid"], PASSWORD)
    c.check_result(result, 0, crlf(harness.encryptor_transcript(size, PASSWORD)))
    check(result.stdout.endswith(crlf(finished(33000, 33000))), "last progress line")
    result = c.win("vazazeva", ["mid", "out"], PASSWORD)
    wide, high, _ = harness.geometry(size)
    c.check_result(result, 0, crlf(decryptor_transcript(PASSWORD, wide, -(-size // (wide * high)))))
    check(harness.file_digest(c.path("out")) == harness.file_digest(c.path("in")), "the restored file differs")


# A program started without a standard handle, as a service or a GUI parent may do.
@test("missing_standard_handle", "stdin", "stdout", "stderr")
def _(c, which):
    v = harness.vector("v1-1000")
    c.write("in", v["plain"])
    exe = windows_path(EXE["duradu"])
    if which == "stdin":
        result = c.probe(["without", "stdin", "%s in out" % exe])
        c.check_result(result, 0, crlf(harness.encryptor_transcript(1000, b"")), crlf(b"exit 1\n"))
        check(not c.exists("out"), "dst left by a run without a password")
    elif which == "stdout":
        result = c.probe(["without", "stdout", "%s in out" % exe], v["password"])
        c.check_result(result, 0, b"", crlf(b"exit 0\n"))
        records_agree(c.read("out"), v["enc"])
    else:
        result = c.probe(["without", "stderr", "%s missing out" % exe], v["password"])
        c.check_result(result, 0, crlf(file_named("missing")), crlf(b"exit 1\n"))


# ---------------------------------------------------------------- the console

CSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def screen(raw):
    """wine draws its console on the terminal with cursor moves; what reads as text."""
    return CSI.sub(b"", raw).replace(b"\r", b"")


class Console:
    """probe console ... on a pseudo-terminal, which wine turns into a Windows console."""

    def __init__(self, case, args):
        self.raw = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(case.dir)
                os.execvpe(WINE, [WINE, PROBE, "console"] + args, WINE_ENV)
            finally:
                os._exit(127)

    def wait_for(self, text, seconds=120):
        """Reads the terminal until text (a bytes pattern) shows, spaces aside."""
        deadline = time.monotonic() + seconds
        while not re.search(text, screen(self.raw).replace(b" ", b"")):
            left = deadline - time.monotonic()
            check(left > 0, "the console never showed %r; it shows %r" % (text, screen(self.raw)[-300:]))
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                check(chunk, "the console closed before showing %r: %r" % (text, screen(self.raw)[-300:]))
                self.raw += chunk

    def type(self, keys):
        # The prompt is drawn before the read starts; a short pause lets echo go off first.
        time.sleep(0.5)
        os.write(self.fd, keys)

    def close(self):
        try:
            os.close(self.fd)
        finally:
            os.waitpid(self.pid, 0)

    REPORT = rb"before([0-9a-f]+)after([0-9a-f]+)exit([0-9]+)\n"

    def modes(self):
        found = re.search(self.REPORT, screen(self.raw).replace(b" ", b""))
        check(found, "no report from the probe: %r" % screen(self.raw)[-300:])
        return int(found.group(1), 16), int(found.group(2), 16), int(found.group(3))


ECHO_INPUT = 0x4
SECRET = b"Zebra Quartz Pickle 7"


def console_run(c, args, options=()):
    v = harness.vector("v1-1000")
    c.write("in", v["plain"])
    return Console(c, [" ".join([windows_path(EXE["duradu"])] + list(options) + ["in", "out"])] + args)


def type_secret(con):
    """SECRET typed at the run's prompt, then the run's end: what the screen showed, the
    console mode before and after, and the status. The typing must not show."""
    try:
        con.wait_for(b"Pleaseenteryourpassword")
        con.type(SECRET + b"\r")
        con.wait_for(Console.REPORT)
        before, after, status = con.modes()
    finally:
        con.close()
    shown = screen(con.raw)
    check(b"Zebra" not in shown and b"Pickle" not in shown, "the password was echoed: %r" % shown[-400:])
    return shown, before, after, status


@test("console_echo_off_and_restored")
def _(c, _):
    con = console_run(c, [])
    shown, before, after, status = type_secret(con)
    checksum = harness.dialog(SECRET + b"\n", 42).checksum
    check(b"Thepasswordchecksumis%d." % checksum in shown.replace(b" ", b""), "checksum line of the typed password")
    check(before & ECHO_INPUT, "the console echoed before the run")
    check_equal(after, before, "console mode after the run")
    check_equal(status, 0, "exit status")
    check_equal(harness.decode(c.read("out"), harness.key_of(SECRET + b"\n", 42)), harness.vector("v1-1000")["plain"],
                "file encrypted under the typed password")


# The run created dst before the prompt (or found it), and ends with nothing replaced.
@test("console_ctrl_c_at_prompt", "absent", "existing")
def _(c, dst):
    if dst == "existing":
        c.write("out", OLD)
    con = console_run(c, [])
    try:
        con.wait_for(b"Pleaseenteryourpassword")
        check(c.exists("out"), "dst not open at the prompt")
        con.type(b"Zebra\x03")
        con.wait_for(Console.REPORT)
        before, after, _status = con.modes()
    finally:
        con.close()
    check(b"checksum" not in screen(con.raw), "the run went on after Ctrl-C")
    check(before & ECHO_INPUT, "the console echoed before the run")
    check_equal(after, before, "console mode after Ctrl-C")
    check_equal(c.state("out"), OLD if dst == "existing" else None, "dst after Ctrl-C")


@test("console_cut_line_leaves_nothing_behind")
def _(c, _):
    con = console_run(c, ["--read-line"])
    try:
        con.wait_for(b"Pleaseenteryourpassword")
        con.type(b"A" * 99 + b"TAILTAIL\r")
        con.wait_for(Console.REPORT)
        con.type(b"next\r")
        con.wait_for(rb"next\[[^\]]*\]")
        before, after, status = con.modes()
    finally:
        con.close()
    shown = screen(con.raw).replace(b" ", b"")
    check(b"Warning:tailofpasswordignored" in shown, "tail warning of a 99-byte password on a 42-wide page")
    check_equal(re.search(rb"next\[([^\]]*)\]", shown).group(1), b"next", "the line the shell reads next")
    check_equal((after, status), (before, 0), "console mode and exit status")


# The console as the password file, standard input NUL: hidden and restored there.
@test("console_as_password_file")
def _(c, _):
    v = harness.vector("v1-1000")
    c.write("in", v["plain"])
    con = Console(c, ["cmd /c %s --password-file CONIN$ in out < NUL" % windows_path(EXE["duradu"])])
    shown, before, after, status = type_secret(con)
    check_equal((after, status), (before, 0), "console mode and exit status")
    check_equal(harness.decode(c.read("out"), harness.key_of(SECRET + b"\n", 42)), v["plain"],
                "file encrypted under the typed password")


# --quiet at the console: the prompt, then the checksum; no size or progress lines.
@test("console_quiet")
def _(c, _):
    con = console_run(c, [], ["--quiet"])
    shown, before, after, status = type_secret(con)
    text = shown.replace(b" ", b"")
    checksum = harness.dialog(SECRET + b"\n", 42).checksum
    check(b"Pleaseenteryourpassword\nThepasswordchecksumis%d." % checksum in text, "prompt and checksum: %r" % text)
    check(b"Theinputfilesize" not in text and harness.PROGRESS.replace(b" ", b"") not in text,
          "lines --quiet leaves out: %r" % text)
    check_equal((after, status), (before, 0), "console mode and exit status")


# Both lines hidden; the second prompt comes after the first line.
@test("console_confirm", "same", "different")
def _(c, kind):
    con = console_run(c, [], ["--confirm"])
    second = SECRET if kind == "same" else b"Zebra Quartz Pickle 8"
    try:
        con.wait_for(b"Pleaseenteryourpassword\n")
        con.type(SECRET + b"\r")
        con.wait_for(b"Pleaseenteryourpasswordagain")
        con.type(second + b"\r")
        con.wait_for(Console.REPORT)
        before, after, status = con.modes()
    finally:
        con.close()
    shown = screen(con.raw)
    check(b"Zebra" not in shown and b"Pickle" not in shown, "a password was echoed: %r" % shown[-400:])
    check_equal(after, before, "console mode after the run")
    if kind == "same":
        check_equal(status, 0, "exit status")
        check_equal(harness.decode(c.read("out"), harness.key_of(SECRET + b"\n", 42)),
                    harness.vector("v1-1000")["plain"], "file encrypted under the typed password")
    else:
        check_equal(status, 1, "exit status")
        check(b"Error:thepasswordsdiffer" in shown.replace(b" ", b""), "the refusal: %r" % shown[-400:])
        check(b"checksum" not in shown, "a checksum after a refusal")
        check(not c.exists("out"), "dst left by a refused run")


# ---------------------------------------------------------------- the executables

def disassembly(path):
    return subprocess.run(["x86_64-w64-mingw32-objdump", "-d", "--no-show-raw-insn", path], check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")


SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll", "user32.dll", "ntdll.dll",
               "bcrypt.dll", "ws2_32.dll", "shell32.dll"}


@test("self_contained", "duradu", "vazazeva")
def _(c, program):
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE[program]], check=True,
                             stdout=subprocess.PIPE).stdout.decode("latin-1")
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    check(dlls and dlls <= SYSTEM_DLLS, "DLLs beyond the system's: %s" % sorted(dlls - SYSTEM_DLLS))


# GCC bug 54412: an aligned 32-byte spill to a 16-byte aligned Windows stack faults.
@test("no_aligned_vector_moves", "duradu", "vazazeva")
def _(c, program):
    code = disassembly(EXE[program])
    aligned = re.findall(r"\bv?mov(?:dqa|aps|apd|dqa32|dqa64)\b[^\n]*", code)
    check(not aligned, "%d aligned vector moves, e.g. %s" % (len(aligned), aligned[:3]))
    check(re.search(r"\bv\w+\s[^\n]*%ymm", code), "no AVX2 code in %s" % program)


# The vector and round-trip tests above ran the AVX2 transform exactly when wine lets
# the cipher's run-time check find AVX2 on a processor that has it.
@test("avx2_seen_under_wine")
def _(c, _):
    with open("/proc/cpuinfo") as f:
        host = any(line.startswith("flags") and " avx2" in line for line in f)
    c.check_result(c.probe(["cpu"]), 0, b"avx2 %d\r\n" % host)


# ------------------------------------------------------------------ running

def run_one(label, fn, param, scratch):
    case = Case(scratch)
    try:
        fn(case, param)
        return label, None
    except Failure as e:
        return label, str(e)
    except Exception:  # an unexpected error is a failure of that test only
        return label, traceback.format_exc()
    finally:
        shutil.rmtree(case.dir, ignore_errors=True)


def find_wine():
    for name in ("wine", "wine64"):
        path = shutil.which(name)
        if path:
            return path
    return "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else None


def wine_env(mingw):
    """The environment of the wine runs: the build's prefix unless the caller names one."""
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(mingw, "wineprefix"))
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko installer dialogs, and no display for console programs.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env.pop("DISPLAY", None)
    return env


@contextlib.contextmanager
def wine_server(wine, env):
    """One server for the whole run, started before any program, the prefix made up: by
    default it ends a few seconds after its last program, and a program started while it
    is going away may fail to start."""
    server = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    subprocess.run([server, "-k"], env=env, stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT, check=False)
    subprocess.run([server, "-w"], env=env, timeout=RUN_TIMEOUT, check=False)
    subprocess.run([server, "-p"], env=env, timeout=RUN_TIMEOUT, check=True)
    subprocess.run([wine, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=RUN_TIMEOUT)
    try:
        yield
    finally:
        subprocess.run([server, "-k"], env=env, timeout=RUN_TIMEOUT, check=False)
        subprocess.run([server, "-w"], env=env, timeout=RUN_TIMEOUT, check=False)


def build_probe(out_dir):
    source = os.path.join(HERE, "probe.cpp")
    target = os.path.join(out_dir, "probe.exe")
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror",
                        "-static", source, "-o", target], check=True)
    return target


def main():
    global WINE, PROBE, WINE_ENV, PROJECT_VERSION
    parser = argparse.ArgumentParser(usage="%(prog)s --mingw-build DIR --linux-build DIR [-k NAME] [-j N]")
    parser.add_argument("--mingw-build", required=True, help="build directory of the mingw preset")
    parser.add_argument("--linux-build", required=True, help="a Linux build of the same sources")
    parser.add_argument("-k", dest="pattern", help="run only the tests whose name contains this")
    parser.add_argument("-j", dest="jobs", type=int, default=min(8, len(os.sched_getaffinity(0))),
                        help="tests run side by side (default: the processors this run may use, at most 8)")
    options = parser.parse_args()

    mingw = os.path.abspath(options.mingw_build)
    for program in ("duradu", "vazazeva"):
        EXE[program] = os.path.join(mingw, program, program + ".exe")
        LINUX[program] = os.path.join(os.path.abspath(options.linux_build), program, program)
    for path in list(EXE.values()) + list(LINUX.values()):
        if not os.access(path, os.R_OK):
            sys.exit("missing %s: build it first" % path)
    PROJECT_VERSION = configured_version(mingw)
    WINE = find_wine()
    if WINE is None:
        sys.exit("wine is not installed")

    WINE_ENV = wine_env(mingw)
    with wine_server(WINE, WINE_ENV):
        PROBE = build_probe(mingw)
        selected = [t for t in TESTS if options.pattern is None or options.pattern in t[0]]
        scratch = tempfile.mkdtemp(prefix="duradu-wine-")
        failed = 0
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
                futures = [pool.submit(run_one, label, fn, param, scratch) for label, fn, param in selected]
                for future in futures:
                    label, error = future.result()
                    if error is None:
                        print("PASS", label, flush=True)
                    else:
                        failed += 1
                        print("FAIL", label + ":", error, flush=True)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    print("wine: %d passed, %d failed" % (len(selected) - failed, failed))
    return 1 if failed or not selected else 0


if __name__ == "__main__":
    sys.exit(main())
