#!/usr/bin/env python3
"""The Windows package: both .exe files, the README and the manual as text, in one zip.

    scripts/windows_zip.py

Builds the mingw preset (cmake --workflow --preset mingw), then writes
build/mingw/duradu-VERSION-windows-x86_64.zip and prints its path. Everything in the
zip is under one folder of the same name: duradu.exe and vazazeva.exe as built,
README.txt (README.md) and duradu-manual.txt and vazazeva-manual.txt (the man pages as
the build dated them, rendered by groff as plain ASCII, 78 columns), the text with CR LF
line ends.

Two runs on one commit give the same bytes whatever the clock, the directory or the
umask: the members come in a fixed order, with fixed modes and no extra fields, and
are dated by the last commit (SOURCE_DATE_EPOCH where the caller sets it), never by
the clock; the .exe files are linked without a time stamp (cmake/mingw-w64-x86_64.cmake).
"""

import os
import re
import subprocess
import sys
import time
import zipfile

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.join(SOURCE, "build", "mingw")
PROGRAMS = ("duradu", "vazazeva")

EXECUTABLE, TEXT, FOLDER = 0o100755, 0o100644, 0o040755
MSDOS_DIRECTORY = 0x10
UNIX = 3  # the zip's "made by" system, so that readers take the modes above
ZIP_EPOCH = 315532800  # 1980-01-01, the first time a zip entry can hold


def configured_version(build):
    """The project's version as CMake configured the build."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    if found is None:
        sys.exit("no project version in %s/CMakeCache.txt" % build)
    return found.group(1)


def source_date_epoch():
    """The caller's SOURCE_DATE_EPOCH, else the last commit's time; the clock without git history."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        epoch = os.environ["SOURCE_DATE_EPOCH"]
    else:
        epoch = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=False).stdout.decode().strip()
        if not epoch:
            print("No git commit: the Windows package is dated now; set SOURCE_DATE_EPOCH to make it reproducible",
                  file=sys.stderr)
            return int(time.time())
    if not epoch.isdigit():
        sys.exit("SOURCE_DATE_EPOCH is not a number of seconds: %s" % epoch)
    return int(epoch)


def windows_text(data, name):
    if b"\r" in data:
        sys.exit("%s already holds carriage returns" % name)
    return data.replace(b"\n", b"\r\n")


def manual(program):
    """The man page as plain ASCII: no bold, underline or other terminal sequence, words not hyphenated."""
    page = os.path.join(BUILD, "man", program + ".1")
    rendered = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=78n", "-rHY=0", page],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                              env=dict(os.environ, LC_ALL="C"))
    if rendered.returncode != 0 or rendered.stderr:
        sys.exit("groff %s: status %d, %s" % (page, rendered.returncode, rendered.stderr.decode(errors="replace")))
    return rendered.stdout


def members(folder):
    """(name in the zip, mode, bytes), in the zip's order."""
    found = [(folder + "/", FOLDER, None)]
    for program in PROGRAMS:
        with open(os.path.join(BUILD, program, program + ".exe"), "rb") as f:
            found.append(("%s/%s.exe" % (folder, program), EXECUTABLE, f.read()))
    with open(os.path.join(SOURCE, "README.md"), "rb") as f:
        found.append((folder + "/README.txt", TEXT, windows_text(f.read(), "README.md")))
    for program in PROGRAMS:
        found.append(("%s/%s-manual.txt" % (folder, program), TEXT, windows_text(manual(program), program + ".1")))
    return found


def write_zip(path, entries, epoch):
    when = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    # Written beside the target and renamed over it: a failed run leaves no half a zip.
    partial = path + ".partial"
    try:
        with open(partial, "wb") as f, zipfile.ZipFile(f, "w") as z:
            for name, mode, data in entries:
                info = zipfile.ZipInfo(name, when)
                info.create_system = UNIX
                info.external_attr = mode << 16
                if data is None:
                    info.external_attr |= MSDOS_DIRECTORY
                    info.compress_type = zipfile.ZIP_STORED
                    data = b""
                else:
                    info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data, compresslevel=9)
        os.replace(partial, path)
    except BaseException:
        if os.path.exists(partial):
            os.unlink(partial)
        raise


def main():
    subprocess.run(["cmake", "--workflow", "--preset", "mingw"], cwd=SOURCE, check=True)
    folder = "duradu-%s-windows-x86_64" % configured_version(BUILD)
    path = os.path.join(BUILD, folder + ".zip")
    write_zip(path, members(folder), source_date_epoch())
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
