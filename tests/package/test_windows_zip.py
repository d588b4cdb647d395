#!/usr/bin/env python3
"""Builds the Windows package with scripts/windows_zip.py and checks it.

    tests/package/test_windows_zip.py [--no-build]

The zip's members, their order, modes, dates and headers are checked as they are
stored; it is unpacked with unzip into a scratch folder, where the .exe files, under
wine, encrypt and restore samples/sample.txt with the password on standard input. The
commit checked out is built three times more, as reproduce.py describes, and the four
zips (three when the working tree has changes of its own) must be the same bytes.

Ends with "windows zip: N passed, N failed"; the exit status is 1 when anything failed.
"""

import argparse
import glob
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
for tests in ("e2e", "package", "windows"):
    sys.path.insert(0, os.path.join(SOURCE, "tests", tests))

import harness  # noqa: E402
import reproduce  # noqa: E402
from harness import check, check_equal  # noqa: E402
from run_wine_tests import configured_version, crlf, find_wine, wine_env, wine_server  # noqa: E402

BUILD = os.path.join(SOURCE, "build", "mingw")
ZIPS = "build/mingw/duradu-*-windows-x86_64.zip"
SAMPLES = os.path.join(SOURCE, "samples")
PROGRAMS = ("duradu", "vazazeva")
LOCAL_HEADER = struct.Struct("<4s5H3L2H")  # signature, versions, flags, method, time, date, crc, sizes, lengths
RUN_TIMEOUT = 600


class Package:
    def __init__(self, path):
        self.path = path
        self.version = configured_version(BUILD)
        self.folder = "duradu-%s-windows-x86_64/" % self.version
        with open(path, "rb") as f:
            self.data = f.read()
        with zipfile.ZipFile(path) as z:
            self.infos = z.infolist()
            self.comment = z.comment
            self.contents = {info.filename: z.read(info) for info in self.infos}

    def member(self, name):
        return self.contents[self.folder + name]


def expected_members(p):
    """name -> mode of every member, in the zip's order."""
    members = {p.folder: 0o040755}
    members.update((p.folder + program + ".exe", 0o100755) for program in PROGRAMS)
    members[p.folder + "README.txt"] = 0o100644
    members.update((p.folder + program + "-manual.txt", 0o100644) for program in PROGRAMS)
    return members


def t_members(p):
    expected = expected_members(p)
    check_equal([info.filename for info in p.infos], list(expected), "the members in order")
    for info in p.infos:
        mode = info.external_attr >> 16
        check((info.create_system, mode) == (3, expected[info.filename]),
              "%s: made on system %d, mode %o; expected Unix (3), %o"
              % (info.filename, info.create_system, mode, expected[info.filename]))
        folder = info.filename.endswith("/")
        check(info.external_attr & 0xFFFF == (0x10 if folder else 0),
              "%s: MS-DOS attributes %#x" % (info.filename, info.external_attr & 0xFFFF))
        method = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
        check(info.compress_type == method, "%s: compression %d, expected %d"
              % (info.filename, info.compress_type, method))
        check(info.flag_bits == 0, "%s: flags %#x (a data descriptor, UTF-8 names?)" % (info.filename, info.flag_bits))
        check(not info.extra and not info.comment, "%s: extra field %r, comment %r"
              % (info.filename, info.extra, info.comment))
        # The central directory's entry aside, each member's own header may carry an extra field.
        header = LOCAL_HEADER.unpack_from(p.data, info.header_offset)
        check(header[0] == b"PK\x03\x04" and header[-1] == 0,
              "%s: local header %r, extra field of %d bytes" % (info.filename, header[0], header[-1]))
    check(not p.comment, "the zip has a comment: %r" % p.comment)


def t_dated_by_the_commit(p):
    # A zip time has a resolution of two seconds, counted from 1980.
    epoch = reproduce.source_date_epoch()
    when = time.gmtime(epoch & ~1)[:6]
    late = {info.filename: info.date_time for info in p.infos if info.date_time != when}
    check(not late, "members not dated %s: %s" % (when, late))
    # The manuals' last line: the source, the date, the page.
    month = time.strftime("%B %Y", time.gmtime(epoch))
    for program in PROGRAMS:
        last = [line for line in p.member(program + "-manual.txt").decode().split("\r\n") if line][-1]
        check(re.search(r" %s +%s\(1\)$" % (month, program.upper()), last),
              "%s-manual.txt is not dated %s: %r" % (program, month, last))


def t_programs_as_built(p):
    for program in PROGRAMS:
        with open(os.path.join(BUILD, program, program + ".exe"), "rb") as f:
            check(p.member(program + ".exe") == f.read(), "%s.exe is not the one in %s" % (program, BUILD))


def t_readme(p):
    with open(os.path.join(SOURCE, "README.md"), "rb") as f:
        check_equal(p.member("README.txt"), crlf(f.read()), "README.txt")


def t_manuals(p):
    for program in PROGRAMS:
        name = program + "-manual.txt"
        text = p.member(name)
        check(not re.search(rb"[^\r\n\x20-\x7e]|\r(?!\n)|(?<!\r)\n", text),
              "%s: not printable ASCII with CR LF line ends: %r" % (name, text[:200]))
        lines = text.decode().split("\r\n")
        heading = "%s(1)" % program.upper()
        check(re.fullmatch(r"%s +User Commands +%s" % (re.escape(heading), re.escape(heading)), lines[0]),
              "%s: the first line is %r" % (name, lines[0]))
        wide = [line for line in lines if len(line) > 78]
        check(not wide, "%s: lines over 78 columns: %r" % (name, wide))
        # Every section of the page, rendered whole.
        with open(os.path.join(SOURCE, "docs", program + ".1"), encoding="ascii") as f:
            sections = [s.strip().strip('"') for s in re.findall(r"^\.SH +(.+)$", f.read(), re.M)]
        check(sections and sections[0] == "NAME", "docs/%s.1: sections %r" % (program, sections))
        check(re.search(r"^NAME\r\n +%s - \S" % program, text.decode(), re.M), "%s: no NAME line" % name)
        missing = [s for s in sections if s not in lines]
        check(not missing, "%s lacks the sections %r" % (name, missing))
        last = [line for line in lines if line][-1]
        check(re.fullmatch(r"\S.* +%s" % re.escape(heading), last),
              "%s: the page ends with %r" % (name, last))


def t_round_trip_under_wine(p):
    check(shutil.which("unzip"), "unzip is needed to unpack the zip: apt-get install unzip")
    wine = find_wine()
    check(wine, "wine is not installed")
    env = wine_env(BUILD)
    scratch = tempfile.mkdtemp(prefix="duradu-zip-")
    try:
        subprocess.run(["unzip", "-q", p.path, "-d", scratch], check=True)
        unpacked = os.path.join(scratch, p.folder)
        check_equal(sorted(os.listdir(unpacked)), sorted(n[len(p.folder):] for n in expected_members(p) if n != p.folder),
                    "the unpacked folder")
        shutil.copy(os.path.join(SAMPLES, "sample.txt"), unpacked)
        with open(os.path.join(SAMPLES, "password.txt"), "rb") as f:
            password = f.read()

        def run(program, *args, stdin=b""):
            # From the unpacked folder: each .exe needs nothing beside it.
            return harness.run(wine, [program + ".exe"] + list(args), stdin, cwd=unpacked, env=env,
                               timeout=RUN_TIMEOUT)

        with wine_server(wine, env):
            for program, args in (("duradu", ("sample.txt", "sample.enc")), ("vazazeva", ("sample.enc", "sample.out"))):
                result = run(program, *args, stdin=password)
                check(result.status == 0, "%s.exe %s: status %d, %r"
                      % (program, " ".join(args), result.status, result.stderr[-500:]))
            for program in PROGRAMS:
                shown = run(program, "--version")
                check((shown.status, shown.stdout) == (0, crlf(harness.version_text(program, p.version))),
                      "%s.exe --version: status %d, %r" % (program, shown.status, shown.stdout))
        with open(os.path.join(SAMPLES, "sample.txt"), "rb") as f, \
                open(os.path.join(unpacked, "sample.out"), "rb") as g:
            check(f.read() == g.read(), "the restored sample differs from samples/sample.txt")
        check(os.path.getsize(os.path.join(unpacked, "sample.enc")) > 0, "sample.enc is empty")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def differences(first, other):
    """The members whose headers or bytes differ between two zips."""
    def members(data):
        with tempfile.TemporaryFile() as f:
            f.write(data)
            with zipfile.ZipFile(f) as z:
                return {i.filename: (i.date_time, i.external_attr, i.extra, i.CRC, z.read(i)) for i in z.infolist()}
    try:
        a, b = members(first), members(other)
    except zipfile.BadZipFile as e:
        return ": %s" % e
    return ": in %s" % sorted(name for name in set(a) | set(b) if a.get(name) != b.get(name))


def t_reproducible(p):
    builds = reproduce.check_reproducible([sys.executable, "scripts/windows_zip.py"], ZIPS, p.path, differences)
    for where, data in zip(("umask 022", "a year ahead", "umask 077"), builds):
        print("reproduced (%s): sha256 %s" % (where, hashlib.sha256(data).hexdigest()), flush=True)


TESTS = [t_members, t_dated_by_the_commit, t_programs_as_built, t_readme, t_manuals, t_round_trip_under_wine,
         t_reproducible]


def main():
    parser = argparse.ArgumentParser(usage="%(prog)s [--no-build]")
    parser.add_argument("--no-build", action="store_true", help="check the zip already in build/mingw")
    options = parser.parse_args()
    if not options.no_build:
        for old in glob.glob(os.path.join(SOURCE, ZIPS)):
            os.remove(old)
        subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "windows_zip.py")], cwd=SOURCE, check=True)
    zips = glob.glob(os.path.join(SOURCE, ZIPS))
    if len(zips) != 1:
        sys.exit("expected one zip in %s, found %s" % (BUILD, zips))
    with open(zips[0], "rb") as f:
        print("windows zip: %s, sha256 %s" % (zips[0], hashlib.sha256(f.read()).hexdigest()), flush=True)
    return 1 if reproduce.run_checks("windows zip", TESTS, Package(zips[0])) else 0


if __name__ == "__main__":
    sys.exit(main())
