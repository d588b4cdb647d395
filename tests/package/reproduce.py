"""What the package tests share: running their checks, and the reproducibility check,
the commit checked out and built three times more.

The builds are made from fresh copies of the commit in scratch directories of different
depths: the first cloned and built under umask 022, the second with the clock a year
and more ahead (faketime), the third cloned and built under umask 077. The three
products, and the one of the source tree when it has no changes of its own, must be
the same bytes.
"""

import contextlib
import glob
import os
import shutil
import subprocess
import tempfile
import traceback

from harness import Failure, check

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# The second reproducing build runs this far ahead of the clock: another day, month and year.
CLOCK_AHEAD = "+400d"
# The first is cloned and built under the usual umask, the third under one that keeps
# every staged file and directory to its owner.
USUAL_UMASK, OWNER_UMASK = 0o022, 0o077


def run(command, **kw):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, **kw).stdout


def run_checks(what, checks, package):
    """Runs each check (a function t_NAME) on the package, one failure not stopping the
    others; prints each outcome and the tally, and returns how many failed."""
    failed = 0
    for t in checks:
        name = t.__name__[2:]
        try:
            t(package)
            print("PASS", name, flush=True)
        except Failure as e:
            failed += 1
            print("FAIL", name + ":", e, flush=True)
        except Exception:  # an unexpected error fails that check only
            failed += 1
            print("FAIL", name + ":", traceback.format_exc(), flush=True)
    print("%s: %d passed, %d failed" % (what, len(checks) - failed, failed))
    return failed


@contextlib.contextmanager
def umask(mask):
    caller = os.umask(mask)
    try:
        yield
    finally:
        os.umask(caller)


def source_date_epoch():
    """The time the packages are dated by: the caller's SOURCE_DATE_EPOCH, else the commit's."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"]).decode())


def build_commit(directory, commit, command, product, fake_clock=None):
    """command in a fresh copy of the commit, with git history for its date; the bytes of
    the one file that matches product (a pattern under the copy)."""
    os.makedirs(directory)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    subprocess.run(["git", "init", "-q", directory], check=True)
    # HEAD, not the commit's name: a commit that no branch holds can be fetched only so.
    subprocess.run(["git", "-C", directory, "fetch", "-q", SOURCE, "HEAD"], check=True)
    subprocess.run(["git", "-C", directory, "checkout", "-q", "FETCH_HEAD"], check=True)
    fetched = run(["git", "-C", directory, "rev-parse", "HEAD"]).decode().strip()
    check(fetched == commit, "fetched %s, not %s" % (fetched, commit))
    env = dict(os.environ)
    if fake_clock:
        command = ["faketime", "-f", fake_clock] + command
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    built = subprocess.run(command, cwd=directory, env=env, **quiet)
    check(built.returncode == 0, "%s in %s: status %d" % (" ".join(command), directory, built.returncode))
    found = glob.glob(os.path.join(directory, product))
    check(len(found) == 1, "expected one %s in %s, found %s" % (product, directory, found))
    with open(found[0], "rb") as f:
        return f.read()


def check_reproducible(command, product, built, differences=lambda first, other: ""):
    """Builds the commit checked out three times more by command; each product must be
    the bytes of the first, and those the bytes of built (a path) when the tree is
    clean. differences(first, other) says where two products differ. Returns the three
    products."""
    check(shutil.which("faketime"), "faketime is needed to build on another day: apt-get install faketime")
    commit = run(["git", "-C", SOURCE, "rev-parse", "HEAD"]).decode().strip()
    changed = run(["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=no"]).strip()
    scratch = tempfile.mkdtemp(prefix="duradu-reproduce-")
    try:
        with umask(USUAL_UMASK):
            first = build_commit(os.path.join(scratch, "a"), commit, command, product)
        later = build_commit(os.path.join(scratch, "elsewhere", "deeper", "b"), commit, command, product,
                             fake_clock=CLOCK_AHEAD)
        check(first == later, "two builds of %s, %s apart, differ%s"
              % (commit, CLOCK_AHEAD, differences(first, later)))
        with umask(OWNER_UMASK):
            private = build_commit(os.path.join(scratch, "c"), commit, command, product)
        check(first == private, "builds of %s under umask %03o and %03o differ%s"
              % (commit, USUAL_UMASK, OWNER_UMASK, differences(first, private)))
        if changed:
            print("the working tree has changes: its package is not compared with the commit's", flush=True)
        else:
            with open(built, "rb") as f:
                mine = f.read()
            check(mine == first, "%s differs from a build of the same commit%s"
                  % (built, differences(first, mine)))
        return first, later, private
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
