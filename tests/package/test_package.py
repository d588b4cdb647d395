#!/usr/bin/env python3
"""Builds the Debian package through the `deb` presets and checks what it installs.

    tests/package/test_package.py [--no-build]

The package is unpacked with dpkg-deb -x into a scratch root; the programs there run a
round trip, the man pages must be there and render, and lintian, where installed,
must report nothing beyond the findings listed in JUSTIFIED. The commit checked out is
built three times more, as reproduce.py describes, and the four packages (three when
the working tree has changes of its own) must be the same bytes.

Ends with "package: N passed, N failed"; the exit status is 1 when anything failed.
"""

import argparse
import glob
import gzip
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "package"))

import harness  # noqa: E402
import reproduce  # noqa: E402
from harness import PASSWORD, check  # noqa: E402
from reproduce import run, run_checks, source_date_epoch  # noqa: E402

BUILD = os.path.join(SOURCE, "build", "deb")
VECTORS = harness.VECTORS
PROGRAMS = ("duradu", "vazazeva")

# Lintian findings that may stay, each with the reason it is right for this package: a
# tag, or a tag and the first word of what it found, for one finding alone.
JUSTIFIED = {
    "spelling-error-in-binary bREIf": "machine code, not text: bytes of the transform's AVX-512 instructions",
}


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*duradu\s+VERSION\s+([0-9.]+)", f.read())
    check(found, "no project version in CMakeLists.txt")
    return found.group(1)


class Package:
    def __init__(self, deb, root):
        self.deb = deb
        self.root = root

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).decode().strip()

    def path(self, relative):
        return os.path.join(self.root, relative.lstrip("/"))


def t_control_fields(p):
    arch = run(["dpkg", "--print-architecture"]).decode().strip()
    check(p.field("Package") == "duradu", "Package: %s" % p.field("Package"))
    check(p.field("Version") == project_version(), "Version %s, project %s" % (p.field("Version"), project_version()))
    check(p.field("Architecture") == arch, "Architecture %s on %s" % (p.field("Architecture"), arch))
    check(p.field("Section") == "utils", "Section: %s" % p.field("Section"))
    check(p.field("Priority") == "optional", "Priority: %s" % p.field("Priority"))
    maintainer = p.field("Maintainer")
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", maintainer), "Maintainer: %s" % maintainer)
    about = p.field("Description").splitlines()
    check(len(about) > 2 and about[0] and not about[0].startswith("duradu"),
          "a synopsis and a long text are wanted: %r" % about)
    check(all(line.startswith(" ") for line in about[1:]), "the long text's lines start with a space")


def t_dependencies_computed(p):
    # shlibdeps: the C and C++ runtime libraries with their minimum versions.
    depends = p.field("Depends")
    for library in ("libc6", "libstdc++6"):
        check(re.search(r"\b%s \(>= [^)]+\)" % re.escape(library), depends),
              "Depends lacks %s: %s" % (library, depends))


def t_contents(p):
    listing = run(["dpkg-deb", "-c", p.deb]).decode().splitlines()
    entries = {}
    for line in listing:
        fields = line.split(None, 5)
        entries[fields[5].split(" -> ")[0]] = (fields[0], fields[1])
    expected = {
        "./usr/bin/duradu": "-rwxr-xr-x", "./usr/bin/vazazeva": "-rwxr-xr-x",
        "./usr/share/man/man1/duradu.1.gz": "-rw-r--r--", "./usr/share/man/man1/vazazeva.1.gz": "-rw-r--r--",
        "./usr/share/doc/duradu/copyright": "-rw-r--r--", "./usr/share/doc/duradu/changelog.gz": "-rw-r--r--",
        "./usr/share/doc/duradu/format.md": "-rw-r--r--",
        "./usr/share/bash-completion/completions/duradu": "-rw-r--r--",
        "./usr/share/bash-completion/completions/vazazeva": "-rw-r--r--",
    }
    for name, mode in expected.items():
        check(name in entries, "%s is not in the package" % name)
        check(entries[name] == (mode, "root/root"), "%s: %s, expected %s root/root" % (name, entries[name], mode))
    files = {n for n, (mode, _) in entries.items() if not mode.startswith("d")}
    check(files == set(expected), "unexpected files: %s" % sorted(files - set(expected)))
    directories = {n: entry for n, entry in entries.items() if entry[0].startswith("d")}
    odd = {n: entry for n, entry in directories.items() if entry != ("drwxr-xr-x", "root/root")}
    check(directories and not odd, "directories not drwxr-xr-x root/root: %s" % odd)
    with tarfile.open(fileobj=io.BytesIO(run(["dpkg-deb", "--ctrl-tarfile", p.deb]))) as tar:
        control = {entry.name: (entry.type, entry.mode) for entry in tar}
    odd = {n: (t, oct(mode)) for n, (t, mode) in control.items()
           if (t, mode) not in ((tarfile.REGTYPE, 0o644), (tarfile.DIRTYPE, 0o755))}
    check("./control" in control and not odd, "control.tar: members not 0644 files or 0755 directories: %s" % odd)
    members = {name: mode for name, (_, mode) in ar_members(p.deb).items()}
    check(set(members.values()) == {"100644"}, "ar members' modes %s, expected 100644" % members)


def man_page(p, program):
    with gzip.open(p.path("/usr/share/man/man1/%s.1.gz" % program)) as f:
        return f.read()


def t_man_pages(p):
    for program in PROGRAMS:
        page = man_page(p, program)
        with open(os.path.join(SOURCE, "docs", program + ".1"), "rb") as f:
            source = f.read()
        check(b"@DURADU_MAN_DATE@" in source, "docs/%s.1 has no date to fill in" % program)
        dated = source.replace(b"@DURADU_MAN_DATE@", man_date(source_date_epoch()))
        check(page == dated, "%s.1.gz is not docs/%s.1 with its date" % (program, program))
        if shutil.which("man"):
            text = subprocess.run(["man", "-l", p.path("/usr/share/man/man1/%s.1.gz" % program)],
                                  check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
            check(re.search(rb"^NAME\n +%s - " % program.encode(), text.stdout, re.M),
                  "man -l %s: no NAME section in %r" % (program, text.stdout[:200]))
            check(not text.stderr, "man -l %s warns: %r" % (program, text.stderr))


def t_completion(p):
    # Each program's own file, where bash-completion looks for it, registers the
    # completion of that program.
    with open(os.path.join(SOURCE, "completion", "duradu.bash"), "rb") as f:
        source = f.read()
    for program in PROGRAMS:
        path = p.path("/usr/share/bash-completion/completions/" + program)
        with open(path, "rb") as f:
            check(f.read() == source, "the completion of %s is not completion/duradu.bash" % program)
        registered = subprocess.run(["bash", "--norc", "--noprofile", "-c", 'source "$0" && complete -p "$1"', path, program],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(registered.returncode == 0 and not registered.stderr and registered.stdout.rstrip().endswith(b" " + program.encode()),
              "sourcing %s does not complete %s: %r %r" % (path, program, registered.stdout, registered.stderr))


def t_copyright(p):
    with open(p.path("/usr/share/doc/duradu/copyright"), encoding="utf-8") as f:
        text = f.read()
    check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "copyright is not in the machine-readable format")
    for field in ("Upstream-Name: duradu", "Files: *", "Copyright: ", "License: "):
        check(field in text, "copyright lacks %r" % field)


def t_round_trip(p):
    scratch = tempfile.mkdtemp(prefix="duradu-deb-")
    try:
        plain = random.Random(1707).randbytes(123457)
        with open(os.path.join(scratch, "in"), "wb") as f:
            f.write(plain)
        wide, high, _ = harness.geometry(len(plain))
        blocks = -(-len(plain) // (wide * high))
        expected = {"duradu": harness.encryptor_transcript(len(plain), PASSWORD),
                    "vazazeva": harness.dialog(PASSWORD, wide).text + harness.finished(blocks)}
        for program, args in (("duradu", ["in", "mid"]), ("vazazeva", ["mid", "out"])):
            result = subprocess.run([p.path("/usr/bin/" + program)] + args, input=PASSWORD, cwd=scratch,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            check(result.returncode == 0, "%s: status %d, %r" % (program, result.returncode, result.stderr))
            check(result.stdout == expected[program], "%s transcript: %r" % (program, result.stdout[-120:]))
        with open(os.path.join(scratch, "out"), "rb") as f:
            check(f.read() == plain, "the restored file differs")
        for program in PROGRAMS:
            shown = subprocess.run([p.path("/usr/bin/" + program), "--version"], stdout=subprocess.PIPE)
            check((shown.returncode, shown.stdout) == (0, harness.version_text(program, project_version())),
                  "%s --version: status %d, %r" % (program, shown.returncode, shown.stdout))
        # A file encrypted by another build restores too.
        with open(os.path.join(VECTORS, "v1-1000.password"), "rb") as f:
            password = f.read()
        result = subprocess.run([p.path("/usr/bin/vazazeva"), os.path.join(VECTORS, "v1-1000.enc"), "v1"],
                                input=password, cwd=scratch, stdout=subprocess.PIPE)
        check(result.returncode == 0, "vazazeva on v1-1000.enc: status %d" % result.returncode)
        with open(os.path.join(scratch, "v1"), "rb") as f, open(os.path.join(VECTORS, "v1-1000.plain"), "rb") as g:
            check(f.read() == g.read(), "v1-1000.enc restores differently")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def ar_members(deb):
    """The .deb's members: name -> (time, octal mode) from their ar headers."""
    with open(deb, "rb") as f:
        data = f.read()
    check(data.startswith(b"!<arch>\n"), "not an ar archive")
    members, at = {}, 8
    while at < len(data):
        header = data[at:at + 60]
        name, size = header[:16].decode().strip(), int(header[48:58])
        members[name] = (int(header[16:28]), header[40:48].decode().strip())
        at += 60 + size + (size & 1)
    return members


def man_date(epoch):
    """How a man page's title line gives the date."""
    return time.strftime("%B %Y", time.gmtime(epoch)).encode()


def t_dated_by_the_commit(p):
    epoch = source_date_epoch()
    for program in PROGRAMS:
        title = man_page(p, program).split(b"\n", 1)[0]
        check(re.match(rb'\.TH \S+ 1 "%s" ' % man_date(epoch), title), "%s.1 is not dated %s: %r"
              % (program, man_date(epoch).decode(), title))
    with gzip.open(p.path("/usr/share/doc/duradu/changelog.gz")) as f:
        changelog = f.read().decode()
    when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(epoch))
    check(changelog.rstrip("\n").endswith("  " + when), "the changelog is not dated %s: %r" % (when, changelog))
    with open(p.path("/usr/share/doc/duradu/copyright"), encoding="utf-8") as f:
        year = time.gmtime(epoch).tm_year
        check("Copyright: %d " % year in f.read(), "the copyright is not of %d" % year)
    members = {name: t for name, (t, _) in ar_members(p.deb).items()}
    check(set(members.values()) == {epoch}, "ar members' times %s, expected %d" % (members, epoch))
    listing = run(["dpkg-deb", "--fsys-tarfile", p.deb])
    with tarfile.open(fileobj=io.BytesIO(listing)) as tar:
        entries = {entry.name: entry.mtime for entry in tar}
    control = run(["dpkg-deb", "--ctrl-tarfile", p.deb])
    with tarfile.open(fileobj=io.BytesIO(control)) as tar:
        entries.update({"control:" + entry.name: entry.mtime for entry in tar})
    late = {name: t for name, t in entries.items() if t != epoch}
    check(not late, "files not dated %d: %s" % (epoch, late))


def t_reproducible(p):
    reproduce.check_reproducible(["cmake", "--workflow", "--preset", "deb"], "build/deb/duradu_*.deb", p.deb)


def lintian_findings(deb):
    output = subprocess.run(["lintian", "--no-cfg", "--display-info", "--display-experimental", "--pedantic", deb],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    print(output.rstrip() or "lintian: no findings", flush=True)
    findings = []
    for line in output.splitlines():
        found = re.match(r"([EWIXPO]): duradu[^:]*: (\S+)( \S+)?", line)
        if found:
            findings.append((found.group(1), found.group(2), found.group(2) + (found.group(3) or ""), line))
    return findings


def t_lintian(p):
    if not shutil.which("lintian"):
        print("lintian is not installed: skipped", flush=True)
        return
    unjustified = [line for _, tag, tag_and_word, line in lintian_findings(p.deb)
                   if tag not in JUSTIFIED and tag_and_word not in JUSTIFIED]
    check(not unjustified, "lintian findings without a justification:\n  " + "\n  ".join(unjustified))


TESTS = [t_control_fields, t_dependencies_computed, t_contents, t_man_pages, t_completion, t_copyright, t_round_trip,
         t_lintian, t_dated_by_the_commit, t_reproducible]


def main():
    parser = argparse.ArgumentParser(usage="%(prog)s [--no-build]")
    parser.add_argument("--no-build", action="store_true", help="check the package already in build/deb")
    options = parser.parse_args()
    if not options.no_build:
        for old in glob.glob(os.path.join(BUILD, "duradu_*.deb")):
            os.remove(old)
        subprocess.run(["cmake", "--workflow", "--preset", "deb"], cwd=SOURCE, check=True)
    debs = glob.glob(os.path.join(BUILD, "duradu_*.deb"))
    if len(debs) != 1:
        sys.exit("expected one package in %s, found %s" % (BUILD, debs))
    print("package:", debs[0], flush=True)
    root = tempfile.mkdtemp(prefix="duradu-root-")
    failed = 0
    try:
        subprocess.run(["dpkg-deb", "-x", debs[0], root], check=True)
        failed = run_checks("package", TESTS, Package(debs[0], root))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
