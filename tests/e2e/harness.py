"""Shared helpers for the end-to-end tests of the built duradu and vazazeva.

Each test script is run as
    python3 test_x.py --duradu PATH --vazazeva PATH --project-version VERSION [--emulator COMMAND]
                      [unittest arguments]

Besides running the programs, this module holds a reference model of the
cipher (page transform, key entry, geometry) written from the format's
definition. The known-answer vectors pin it down, so tests can craft
encrypted files with any geometry and decode records without trusting the
programs under test.
"""

import argparse
import atexit
import collections
import ctypes
import hashlib
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

VECTORS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vectors"))
# Encrypted files crafted for vazazeva, with the run each must give (the table "cases" there).
CRAFTED = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "crafted"))

DURADU = None
VAZAZEVA = None
# The built programs themselves, where DURADU and VAZAZEVA may be their launchers.
DURADU_BUILT = None
VAZAZEVA_BUILT = None
# The version the build compiled into them.
PROJECT_VERSION = None

# Put in front of every program the tests run (--emulator): qemu-user and its options
# for a build for another processor, nothing for a native one.
EMULATOR = []
_launchers = None

# Generous guard against a hung program; nothing asserts on speed.
RUN_TIMEOUT = 600

# Cipher constants shared by every build of the two programs.
PAD_START = 0xA5
PAD_STEP = 0x3D
KEY_MASK = 0x6B

# Console texts.
# The password the tests type, unless a test is about the password itself.
PASSWORD = b"Fuzzy Lemon Kwartz\n"

PROMPT = b"\nPlease enter your password\n"
ADVICE = (b"Insecure password, try a longer one.\n"
          b"For security do not use a name or word in any dictionary.\n"
          b"For example use something like \"Fuzzy Lemon Kwartz\"\n")
CLEARING = b" \n" * 25
TAIL_WARNING = b"Warning: tail of password ignored\n"
NO_PASSWORD = b"Error: the input ended before a password was accepted\n"
PROMPT_AGAIN = b"\nPlease enter your password again\n"
NO_PASSWORD_AGAIN = b"Error: the input ended before the password was entered again\n"
PASSWORDS_DIFFER = b"Error: the passwords differ\n"
UNEXPECTED_END = b"Error: unexpected end of file\n"
INCOMPLETE_HEADER = b"The input file has an incomplete header.\n"
# The start of the line shown once record N has reached dst: PROGRESS and " N".
PROGRESS = b"Finished block number"
_PROGRESS_NUMBER = re.compile(re.escape(PROGRESS) + rb" (\d+)\r?\n")


def usage(program):
    return b"\nUsage is: " + program.encode() + b" src dst\n\n"


def wrong_command_line(program, cause):
    """What a wrong command line of three arguments or more prints on standard error, after
    the usage on standard output: the program's name and the cause, then where to look."""
    name = program.encode()
    return b"%s: %s\nTry '%s --help' for more information.\n" % (name, cause.encode(), name)


def option_as_name(program, name):
    """After the reason, of a run of two names whose src cannot be opened: one of the names
    is one of the program's options."""
    return b"%s: '%s' was taken as a file name: options come before src and dst\n" % (program.encode(), name.encode())


def stands_alone(program, name):
    """After the reason, of a run of two names whose src cannot be opened: one of them is
    --help or --version."""
    return b"%s: '%s' stands alone, as the only argument\n" % (program.encode(), name.encode())


HELP = {
    "duradu": (b"Encrypts the file src into dst under a password; vazazeva restores it.\n"
               b"The password is one line of standard input, not echoed on a terminal, so a\n"
               b"script can pipe it in. A file named --help is reached as ./--help.\n"
               b"Options, before src and dst:\n"
               b"  --password-file FILE  the password from FILE instead of standard input\n"
               b"  --confirm             the password asked twice, the run refused if they differ\n"
               b"  --quiet               only the checksum, warnings and errors, and the prompts\n"
               b"                        when the password is typed at a terminal\n"
               b"  --no-clobber          a dst that exists is refused, left as it is\n"
               b"  --keep-time           dst gets the modification and access times src had\n"
               b"  --target-directory DIR\n"
               b"                        names FILE... in place of src dst, each written to DIR\n"
               b"                        under its last name, all under one password\n"
               b"Exit status: 0 encrypted; 1 refused (the command line, a file that cannot be\n"
               b"opened or read, no password); 255 writing dst failed.\n"),
    "vazazeva": (b"Restores into dst the file that duradu encrypted into src, under the same\n"
                 b"password. A wrong password is not detected: it restores the wrong bytes.\n"
                 b"The password is one line of standard input, not echoed on a terminal, so a\n"
                 b"script can pipe it in. A file named --help is reached as ./--help.\n"
                 b"Options, before src and dst:\n"
                 b"  --password-file FILE  the password from FILE instead of standard input\n"
                 b"  --quiet               only the checksum, warnings and errors, and the prompts\n"
               b"                        when the password is typed at a terminal\n"
                 b"  --no-clobber          a dst that exists is refused, left as it is\n"
                 b"  --keep-time           dst gets the modification and access times src had\n"
                 b"  --target-directory DIR\n"
                 b"                        names FILE... in place of src dst, each written to DIR\n"
                 b"                        under its last name, all under one password\n"
                 b"Exit status: 0 restored; 1 refused (the command line, a file that cannot be\n"
                 b"opened or read, a bad header, no password, a file cut short); 255 writing dst\n"
                 b"failed.\n"),
}


def help_options(text):
    """The options that a --help text lists, in its order: (name, the placeholder of the
    value it takes, or None)."""
    return [(name.decode(), (value or b"").decode() or None)
            for name, value in re.findall(rb"^  (--[a-z-]+)(?: ([A-Z]+))?(?:  |$)", text, re.M)]


def help_text(program, windows=False):
    """What --help prints: the usage, what the program does, and where its manual is."""
    manual = b"The manual: README.md in the source tree.\n" if windows else \
        b"The manual: man " + program.encode() + b"\n"
    return usage(program) + HELP[program] + manual


def version_text(program, version):
    """What --version prints, for the project's version."""
    does = b"Writes" if program == "duradu" else b"Reads"
    return b"%s %s\n%s encrypted files of format version 3.\n" % (program.encode(), version.encode(), does)


def same_file(src, dst):
    return b"\nRefused: " + src.encode() + b" and " + dst.encode() + b" are the same file\n"


def same_password_file(password_file, dst):
    return b"\nRefused: the password file " + password_file.encode() + b" and " + dst.encode() + b" are the same file\n"


def same_as_standard_error(dst):
    """On standard error: standard output may be dst."""
    return b"\nRefused: " + dst.encode() + b" and standard error are the same file\n"


def file_named(name):
    return b"\n" + name.encode()


def reason(text):
    return b" : " + text.encode() + b"\n"


def checksum_line(checksum):
    return b"The password checksum is %d.  Please wait ...\n" % checksum


def size_lines(fsize, wide, high, last):
    return (b"The input file size is %d\nThe width and height are (%d,%d)\nThe last block is %d bytes\n"
            % (fsize, wide, high, last))


def quiet_output(stdout, typed=False):
    """A run's standard output as --quiet leaves it, from that of the same run without the
    option: no size, geometry, last-block, clearing or progress lines, and the prompts
    and the advice only where the password is typed at a terminal (typed)."""
    kept = re.sub(rb"^(The input file size is \d+|The width and height are \(\d+,\d+\)|The last block is \d+ bytes"
                  rb"|" + re.escape(PROGRESS) + rb" \d+)\n", b"", stdout, flags=re.M)
    kept = kept.replace(CLEARING, b"")
    if not typed:
        for said in (PROMPT_AGAIN, PROMPT, ADVICE):
            kept = kept.replace(said, b"")
    return kept


def finished(first, last=None):
    """Progress lines for blocks first..last (or 1..first when last is None)."""
    if last is None:
        first, last = 1, first
    return b"".join(PROGRESS + b" %d\n" % n for n in range(first, last + 1))


def progress_numbers(output):
    """The record numbers of the progress lines in a run's output, in order; a terminal's
    CR LF line ends too."""
    return [int(n) for n in _PROGRESS_NUMBER.findall(output)]


def other_version(version):
    return (b"This is version 3 of the encryption program.\n"
            b"The input file is for program version %d or invalid.\n" % version)


def bad_geometry(wide, high):
    return b"The input file gives an invalid width and height (%d,%d).\n" % (wide, high)


# ---------------------------------------------------------------- key entry

Dialog = collections.namedtuple("Dialog", "text key clen checksum")


def _password_line(stdin, pos):
    """The line the dialog stores from stdin[pos:]: (stored, next position, whether there
    was none, whether it was cut at 99 bytes)."""
    stored = bytearray()
    ended = False
    while len(stored) < 99:
        if pos >= len(stdin):
            ended = True
            break
        byte = stdin[pos]
        pos += 1
        if byte == 13:
            continue
        stored.append(byte)
        if byte == 10:
            break
    cut = not ended and len(stored) == 99 and stored[-1] != 10
    return stored, pos, ended and not stored, cut


def dialog(stdin, wide, confirm=False):
    """What the password dialog prints for these standard input bytes, and the key.

    key is None when the input ends before a password is accepted, or, with confirm
    (--confirm), when the line typed again is missing or differs.
    """
    text = b""
    pos = 0
    while True:
        text += PROMPT
        stored, pos, nothing, cut = _password_line(stdin, pos)
        if nothing:
            return Dialog(text + NO_PASSWORD, None, 0, None)
        clen = stored.index(0) if 0 in stored else len(stored)
        if clen > 9:
            break
        text += ADVICE
    if confirm:
        text += PROMPT_AGAIN
        if cut:
            end = stdin.find(b"\n", pos)
            pos = len(stdin) if end == -1 else end + 1
        again, pos, nothing, _ = _password_line(stdin, pos)
        if nothing or again != stored:
            return Dialog(text + (NO_PASSWORD_AGAIN if nothing else PASSWORDS_DIFFER), None, 0, None)
    text += CLEARING
    if clen > wide:
        text += TAIL_WARNING
    key = bytearray(stored[:clen]) + bytearray(100 - clen)
    for n in range(clen, 100):
        key[n] = key[n % clen] ^ KEY_MASK
    checksum = sum(n * key[n] for n in range(clen)) % 1000
    return Dialog(text + checksum_line(checksum), bytes(key), clen, checksum)


def password_file_as_typed(data):
    """The bytes that, typed at a terminal or piped in, give the dialog what --password-file
    gives it from a FILE holding data: a last line that the end of FILE cuts after a byte
    (carriage returns aside) is ended as a line feed would end it."""
    last_line = data[data.rfind(b"\n") + 1:]
    return data + b"\n" if last_line.replace(b"\r", b"") else data


def key_of(password, wide=100):
    d = dialog(password, wide)
    assert d.key is not None, "password not accepted: %r" % password
    return d.key


# ---------------------------------------------------------------- page transform

_pads = {}


def _pad(wide, high):
    pad = _pads.get((wide, high))
    if pad is None:
        value = PAD_START
        pad = []
        for _ in range(wide):
            column = []
            for _ in range(high):
                value = (value + PAD_STEP) & 255
                column.append(value)
            pad.append(column)
        _pads[(wide, high)] = pad
    return pad


def _unpat(columns, wide, high):
    return [[x ^ p for x, p in zip(col, pcol)] for col, pcol in zip(columns, _pad(wide, high))]


def _columns(cells, wide, high):
    assert len(cells) == wide * high
    return [list(cells[i::wide]) for i in range(wide)]


def _cells(columns):
    return bytes(b for row in zip(*columns) for b in row)


def shuffle(cells, key, wide, high):
    """Forward page transform of one block given in cell order."""
    cols = _columns(cells, wide, high)
    turns = [key[i] % high for i in range(wide)]
    shifts = [(j % (wide - 1)) + 1 for j in range(high)]
    for k in range(10):
        rows = [list(r) for r in zip(*[c[t:] + c[:t] for c, t in zip(cols, turns)])]
        for j in range(1, high, 2):
            rows[j] = [((x ^ y) + 1) & 255 for x, y in zip(rows[j], rows[j - 1])]
        rows = [r[s:] + r[:s] for r, s in zip(rows, shifts)]
        cols = [list(c) for c in zip(*rows)]
        if k == 0:
            cols = _unpat(cols, wide, high)
    return _cells(cols)


def unshuffle(cells, key, wide, high):
    """Inverse page transform of one block given in cell order."""
    cols = _columns(cells, wide, high)
    turns = [key[i] % high for i in range(wide)]
    shifts = [wide - (j % (wide - 1)) - 1 for j in range(high)]
    for k in range(10):
        if k == 9:
            cols = _unpat(cols, wide, high)
        rows = [list(r) for r in zip(*cols)]
        rows = [r[s:] + r[:s] for r, s in zip(rows, shifts)]
        for j in range(1, high, 2):
            rows[j] = [((y - 1) & 255) ^ x for x, y in zip(rows[j - 1], rows[j])]
        cols = [list(c) for c in zip(*rows)]
        cols = [c[high - t:] + c[:high - t] for c, t in zip(cols, turns)]
    return _cells(cols)


# ---------------------------------------------------------------- file format

def geometry(fsize):
    """(wide, high, last block) that the encryptor chooses for a source of fsize bytes."""
    if fsize >= 10000:
        nblocks = fsize // 10000 + 1
        blocksize = fsize // nblocks + 1
    else:
        blocksize = fsize
    if fsize < 450:
        blocksize = 450
    wide = 0
    while wide * wide < blocksize:
        wide += 1
    wide = min(wide + 10, 100)
    high = min(blocksize // wide + 1, 100)
    while True:
        blocksize = wide * high
        if blocksize > fsize:
            break
        if (fsize - 1) % blocksize > (3 * blocksize) // 4:
            break
        high -= 1
        wide -= 1
        if wide < 50:
            break
    # Python's % follows the divisor's sign; the format's remainder follows the dividend.
    last = -1 if fsize == 0 else (fsize - 1) % (wide * high)
    return wide, high, last + 1


def header(wide, high):
    return b"3,%d,%d," % (wide, high)


def record(count, cells):
    return b"%d," % count + bytes(cells)


def encrypted_length(fsize):
    wide, high, _ = geometry(fsize)
    cells = wide * high
    length = len(header(wide, high))
    for start in range(0, fsize, cells):
        length += len(b"%d," % min(cells, fsize - start)) + cells
    return length


Parsed = collections.namedtuple("Parsed", "wide high head records spans")
# Where a record lies in the file: its count field at start, its cells from cells to end.
Span = collections.namedtuple("Span", "start cells end")


def parse(data):
    """Splits a well-formed encrypted file: geometry, header length, [(count, cells)] and
    the span of each record."""
    fields = data.split(b",", 3)
    assert len(fields) == 4 and fields[0] == b"3", "no version 3 header: %r" % data[:20]
    wide, high = int(fields[1]), int(fields[2])
    size = wide * high
    head = len(data) - len(fields[3])
    records, spans = [], []
    at = head
    while at < len(data):
        comma = data.find(b",", at)
        count = data[at:comma]
        assert comma != -1 and count.isdigit(), "damaged count field at byte %d: %r" % (at, count[:10])
        assert comma + 1 + size <= len(data), "record at byte %d cut short" % at
        records.append((int(count), data[comma + 1:comma + 1 + size]))
        spans.append(Span(at, comma + 1, comma + 1 + size))
        at = comma + 1 + size
    return Parsed(wide, high, head, records, spans)


def decode(data, key):
    """Restores the source from a well-formed encrypted file with the model transform."""
    p = parse(data)
    return b"".join(unshuffle(cells, key, p.wide, p.high)[:count] for count, cells in p.records)


def encode(plain, key, wide, high, filler=0):
    """Encrypts with the model transform; the fillers of the last block are one fixed byte."""
    size = wide * high
    out = header(wide, high)
    for start in range(0, len(plain), size):
        block = plain[start:start + size]
        out += record(len(block), shuffle(block + bytes([filler]) * (size - len(block)), key, wide, high))
    return out


# ---------------------------------------------------------------- transcripts

def encryptor_transcript(fsize, stdin, records=None, confirm=False):
    """The exact standard output of a successful (or password-less) encryptor run."""
    wide, high, last = geometry(fsize)
    d = dialog(stdin, wide, confirm)
    if records is None:
        records = -(-fsize // (wide * high))
    text = size_lines(fsize, wide, high, last) + d.text
    return text + finished(records) if d.key is not None else text


# ---------------------------------------------------------------- running

Result = collections.namedtuple("Result", "status stdout stderr")  # stderr is None when merged


def run(program, args, stdin=b"", cwd=None, preexec_fn=None, stdin_file=None, merged=False, env=None,
        timeout=RUN_TIMEOUT):
    """Runs a program with the given standard input bytes; returns status and output.

    stdin_file, an open descriptor, replaces the input bytes; merged sends standard
    error into the same pipe as standard output, to see the order of the two.
    """
    proc = subprocess.run([program] + list(args), input=None if stdin_file is not None else stdin,
                          stdin=stdin_file, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE, cwd=cwd,
                          preexec_fn=preexec_fn, env=env, timeout=timeout)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def send_signal(proc, signo):
    """Sends signo to the running program of proc (a Popen), as kill does. Under
    EMULATOR it goes to the process's first thread, the one qemu-user runs a
    single-threaded program on: the kernel may hand a signal meant for the process to
    any thread that does not block it, and qemu's helper thread leaves SIGSEGV, SIGFPE
    and SIGILL unblocked, then dies there of a SIGSEGV before the program sees the
    signal."""
    if not EMULATOR:
        proc.send_signal(signo)
        return
    if proc.poll() is not None:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.tgkill(proc.pid, proc.pid, int(signo)) != 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


class Failure(AssertionError):
    """A failed check in the runners that are not unittest suites."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def difference(got, expected, what):
    """What differs between two values, a long byte string shown from its first difference on."""
    if isinstance(got, bytes) and isinstance(expected, bytes) and (len(got) > 300 or len(expected) > 300):
        at = _first_difference(got, expected)
        return ("%s: %d bytes, %d expected, first difference at %d: %r versus %r"
                % (what, len(got), len(expected), at, got[at:at + 40], expected[at:at + 40]))
    return "%s: got %r, expected %r" % (what, got, expected)


def check_equal(got, expected, what):
    if got != expected:
        raise Failure(difference(got, expected, what))


def check_status(result, status, what):
    """The run's exit status; a failure shows its standard error too."""
    check(result.status == status, "%s: got %r, expected %r; standard error %r"
          % (what, result.status, status, result.stderr[-2000:]))


def result_mismatch(result, status, stdout, stderr):
    """None when a run ended with exactly this status and output; otherwise one message
    with every field that differs and, whatever differs, the status and standard error
    the run had: a failure seen once must be understood from its report alone."""
    fields = [("exit status", result.status, status), ("standard output", result.stdout, stdout),
              ("standard error", result.stderr, stderr)]
    differing = [difference(got, expected, what) for what, got, expected in fields if got != expected]
    if not differing:
        return None
    return "\n".join(differing + ["the run ended with status %r and standard error %r"
                                  % (result.status, result.stderr[-2000:])])


def vector_names():
    """The known-answer vectors: every .enc file in the data directory is one."""
    return sorted(f[:-len(".enc")] for f in os.listdir(VECTORS) if f.endswith(".enc"))


def vector(name):
    """A vector's parts: plain, password, enc and stdout."""
    parts = {}
    for ext in ("plain", "password", "enc", "stdout"):
        with open(os.path.join(VECTORS, name + "." + ext), "rb") as f:
            parts[ext] = f.read()
    return parts


# A crafted case: vazazeva given enc and the crafted password prints stdout and nothing on
# standard error, exits with status and leaves dst holding those bytes, or, where dst is
# None, as it found it.
Crafted = collections.namedtuple("Crafted", "name status what enc stdout dst")


def _crafted_part(name, ext):
    path = os.path.join(CRAFTED, name + "." + ext)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def crafted_password():
    """The line the crafted files are encrypted under, typed as it is."""
    with open(os.path.join(CRAFTED, "password"), "rb") as f:
        return f.read()


def crafted_cases():
    """Every case of the crafted files' table, in its order."""
    cases = []
    with open(os.path.join(CRAFTED, "cases"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, status, what = line.rstrip("\n").split(" ", 2)
            cases.append(Crafted(name, int(status), what, _crafted_part(name, "enc"), _crafted_part(name, "stdout"),
                                 _crafted_part(name, "dst")))
    return cases


def crafted_files():
    """The names of the files in the crafted files' directory, but its table and password."""
    return sorted(set(os.listdir(CRAFTED)) - {"cases", "password"})


def close_descriptors(fds):
    """A preexec_fn that starts the program with these descriptors closed."""
    def preexec():
        for fd in fds:
            os.close(fd)
    return preexec


def _directory_for_anyone(prefix):
    """A scratch directory that lasts the test run and that any user may enter."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, True)
    os.chmod(path, 0o755)
    return path


def emulated(program, directory=None):
    """The path to start `program` by: itself, or under EMULATOR a launcher (made in
    `directory`, by default one of its own) that starts it through the emulator, so
    that tests which start a program by path themselves run it there too."""
    global _launchers
    if not EMULATOR:
        return program
    if directory is None:
        if _launchers is None:
            _launchers = _directory_for_anyone("duradu-emulator-")
        directory = _launchers
    launcher = os.path.join(directory, os.path.basename(program))
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join(shlex.quote(word) for word in EMULATOR + [program]))
    os.chmod(launcher, 0o755)
    return launcher


def for_any_user(program):
    """A path by which any user can start `program`, whose build tree may lie in a
    private directory: a copy of it in a directory open to all (with its launcher)."""
    directory = _directory_for_anyone("duradu-public-")
    os.mkdir(os.path.join(directory, "built"), 0o755)
    copy = os.path.join(directory, "built", os.path.basename(program))
    shutil.copy(program, copy)
    os.chmod(copy, 0o755)
    return emulated(copy, directory)


def pattern(size, salt=0):
    """Cheap bytes that differ from block to block, so that a lost or repeated block shows."""
    unit = bytes((n * 131 + salt) % 256 for n in range(251))
    return (unit * (size // len(unit) + 1))[:size]


def file_digest(path):
    """SHA-256 of a file, read in pieces: for files too large to hold twice."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 22), b""):
            h.update(chunk)
    return h.hexdigest()


class Scratch:
    """Files in a scratch directory `dir`, which the programs use as their cwd."""

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def listing(self):
        return sorted(os.listdir(self.dir))


# The character devices that tests give the programs as dst, by their numbers on Linux.
DEVICE_NUMBERS = {"null": (1, 3), "full": (1, 7)}


class ScratchCase(Scratch, unittest.TestCase):
    """A test case with a fresh scratch directory per test."""

    maxDiff = 4000
    scratch_prefix = "duradu-e2e-"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.scratch_prefix)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self._devices = {}

    def device(self, name):
        """The name, from the scratch directory, of a device like /dev/<name> to give a
        program as dst. A faulty run may remove its dst, so the device is a node of the
        test's own in the scratch directory; where none can be made and opened (no
        privilege, a file system mounted nodev) it is the system's, but only if this user
        cannot remove that; otherwise the test, or the subtest calling this, is skipped."""
        if name in self._devices:
            return self._devices[name]
        own = os.path.join("dev", name)
        try:
            os.makedirs(self.path("dev"), exist_ok=True)
            os.mknod(self.path(own), stat.S_IFCHR | 0o666, os.makedev(*DEVICE_NUMBERS[name]))
            os.chmod(self.path(own), 0o666)
            os.close(os.open(self.path(own), os.O_WRONLY))
        except OSError as error:
            if os.path.lexists(self.path(own)):
                os.remove(self.path(own))
            if os.access("/dev", os.W_OK):
                self.skipTest("no /dev/%s of the test's own can be made here (%s), and this user could remove "
                              "the system's" % (name, error))
            own = "/dev/" + name
        self._devices[name] = own
        return own

    def assertDevice(self, name):
        """The device that device(name) gave is still there, and still that device."""
        path = self.path(self.device(name))
        self.assertTrue(os.path.lexists(path), "%s was removed" % path)
        st = os.lstat(path)
        self.assertTrue(stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(*DEVICE_NUMBERS[name]),
                        "%s is no longer the device" % path)


class Case(ScratchCase):
    """Runs the programs in the scratch directory and asserts on what they leave."""

    def duradu(self, args, stdin=b"", **kw):
        return run(DURADU, args, stdin, cwd=self.dir, **kw)

    def vazazeva(self, args, stdin=b"", **kw):
        return run(VAZAZEVA, args, stdin, cwd=self.dir, **kw)

    def assertResult(self, result, status, stdout, stderr=b""):
        """Exact exit status, standard output and standard error."""
        mismatch = result_mismatch(result, status, stdout, stderr)
        if mismatch is not None:
            self.fail(mismatch)

    def assertFiles(self, expected):
        """expected maps a name to its exact bytes, or to None when it must not exist."""
        for name, data in expected.items():
            if data is None:
                self.assertFalse(os.path.lexists(self.path(name)), "%s must not exist" % name)
            else:
                self.assertTrue(os.path.exists(self.path(name)), "%s must exist" % name)
                got = self.read(name)
                if got != data:
                    self.fail("%s: %d bytes differ from the %d expected (first difference at %d)"
                              % (name, len(got), len(data), _first_difference(got, data)))

    def assertListing(self, names):
        self.assertEqual(self.listing(), sorted(names), "files in the scratch directory")

    def assertStoppedAtFullDevice(self, result, head):
        """A run writing to device("full"): status 255 and the one report after head (all
        the run prints before its first record). No record reached dst, so none is
        reported finished."""
        self.assertResult(result, 255, head + file_named(self.device("full")), reason("No space left on device"))
        self.assertDevice("full")

    def assertReasonsFollowNames(self, run, source, password):
        """With both streams in one pipe, each reason follows the name it belongs to.
        run is self.duradu or self.vazazeva; source a readable input in the scratch directory."""
        os.mkdir(self.path("d"))
        full = self.device("full")
        for args, tail in [
            (["missing", "out"], b"\nmissing : No such file or directory\n"),
            (["d", "out"], b"\nd : Is a directory\n"),
            ([source, full], b"\n" + full.encode() + b" : No space left on device\n"),
        ]:
            with self.subTest(args=args):
                result = run(args, password, merged=True)
                self.assertTrue(result.stdout.endswith(tail), result.stdout[-100:])
                self.assertEqual(result.stdout.count(b" : "), 1)


def _first_difference(a, b):
    for n, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return n
    return min(len(a), len(b))


def main():
    global DURADU, VAZAZEVA, DURADU_BUILT, VAZAZEVA_BUILT, EMULATOR, PROJECT_VERSION
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--duradu", required=True)
    parser.add_argument("--vazazeva", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--project-version", required=True, help="the version the build gave the programs")
    options, rest = parser.parse_known_args()
    PROJECT_VERSION = options.project_version
    EMULATOR = shlex.split(options.emulator)
    DURADU_BUILT, VAZAZEVA_BUILT = os.path.abspath(options.duradu), os.path.abspath(options.vazazeva)
    DURADU, VAZAZEVA = emulated(DURADU_BUILT), emulated(VAZAZEVA_BUILT)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
