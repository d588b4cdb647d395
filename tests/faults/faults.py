"""Faults injected into runs of the built duradu and vazazeva.

    python3 faults.py --duradu PATH --vazazeva PATH --read-fault PATH --close-fault PATH --times-fault PATH --alloc-fault PATH
                      --wait-fault PATH [--emulator COMMAND] [TestClass ...]

Each class is one ctest test. A class whose every test is skipped (a fault that cannot
be made on this machine) exits with 77, which ctest shows as skipped; the reason is
printed.
"""

import argparse
import hashlib
import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import test_terminal  # noqa: E402
from harness import PROMPT, ScratchCase, file_digest, pattern, progress_numbers  # noqa: E402

DURADU = None
VAZAZEVA = None
READ_FAULT = None
CLOSE_FAULT = None
TIMES_FAULT = None
ALLOC_FAULT = None
GNU_TIME = "/usr/bin/time"
WAIT_FAULT = None

# Guards against a hung program; nothing asserts on speed.
RUN_TIMEOUT = 900

PASSWORD = b"Faults are injected here\n"


def sha(data):
    return hashlib.sha256(data).hexdigest()


def parse_records(data):
    """Header geometry and the (count, first cell offset) of each complete record."""
    parsed = harness.parse(data)
    return parsed.wide, parsed.high, [(count, span.cells) for span, (count, _) in zip(parsed.spans, parsed.records)]


def run(program, args, stdin=PASSWORD, **kw):
    return harness.run(program, args, stdin, timeout=RUN_TIMEOUT, **kw)


def preload(env, library):
    """env, with `library` preloaded into the program. Under qemu-user the emulator is
    the process the host's loader starts, so the emulator hands the library to the
    program's own loader instead."""
    if harness.EMULATOR:
        env["QEMU_SET_ENV"] = "LD_PRELOAD=" + library
    else:
        env["LD_PRELOAD"] = library
    # A sanitized build wants its runtime first; the shims are not instrumented.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return env


def skip_under_emulator(case, why):
    if harness.EMULATOR:
        case.skipTest("under an emulator " + why)


def read_fault_settings(path, after):
    """What tells the preloaded read fault to fail reads of `path` after `after` bytes."""
    return {"READ_FAULT_PATH": path, "READ_FAULT_AFTER": str(after)}


def preloaded(path, after):
    """The environment of a run in which reads of `path` fail after `after` bytes."""
    env = preload(dict(os.environ), READ_FAULT)
    env.update(read_fault_settings(path, after))
    return env


def closing_fails(path):
    """The environment of a run in which closing `path` fails with EIO."""
    env = preload(dict(os.environ), CLOSE_FAULT)
    env["CLOSE_FAULT_PATH"] = path
    return env


def setting_times_fails(path, also_closing=False):
    """The environment of a run in which setting the times of `path` fails with EPERM,
    and, also_closing, closing it then fails with EIO."""
    env = preload(dict(os.environ), ":".join([TIMES_FAULT] + ([CLOSE_FAULT] if also_closing else [])))
    env["TIMES_FAULT_PATH"] = path
    if also_closing:
        env["CLOSE_FAULT_PATH"] = path
    return env


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class Case(ScratchCase):
    scratch_prefix = "duradu-faults-"

    def duradu(self, *args, **kw):
        return run(DURADU, args, cwd=self.dir, **kw)

    def vazazeva(self, *args, **kw):
        return run(VAZAZEVA, args, cwd=self.dir, **kw)

    def encrypt(self, plain, name="enc"):
        self.write("plain-for-" + name, plain)
        r = self.duradu("plain-for-" + name, name)
        self.assertEqual(r.status, 0, r.stdout + r.stderr)
        return self.read(name)

    def writing_runs(self, salt):
        """Runs that write many records, for a write that fails part way: (program, src,
        what a whole dst holds, how many records a start of it holds complete). duradu's
        full records carry no fillers, so they are the same in every run. In vazazeva's
        last run, of 400 records of 480 bytes, the ring of progress reports (256 records)
        is full before the output buffer, and hands the records over."""
        plain = pattern(200000, salt)
        enc = self.encrypt(plain)
        wide, high, _ = parse_records(enc)
        small = pattern(480 * 400, salt + 1)
        self.write("small.enc", harness.encode(small, harness.key_of(PASSWORD), 32, 15))
        return [
            (DURADU, "plain-for-enc", enc,
             lambda out: sum(1 for span in harness.parse(enc).spans if span.end <= len(out))),
            (VAZAZEVA, "enc", plain, lambda out: len(out) // (wide * high)),
            (VAZAZEVA, "small.enc", small, lambda out: len(out) // 480),
        ]

    def assertRestores(self, enc_name, plain):
        """vazazeva, run without faults, gives back exactly `plain`."""
        r = self.vazazeva(enc_name, "restored-" + enc_name)
        self.assertEqual(r.status, 0, r.stdout + r.stderr)
        restored = self.read("restored-" + enc_name)
        self.assertEqual(len(restored), len(plain), "restored length")
        self.assertTrue(restored == plain, "restored bytes differ")

    def assertReported(self, r, name, reason, status):
        """The two-line report naming the file, last on standard output, and the status."""
        self.assertTrue(r.stderr == b" : " + reason + b"\n" and r.stdout.endswith(b"\n" + name.encode())
                        and r.status == status,
                        "expected status %d and the report of %s: %r; got status %d, standard error %r, "
                        "standard output ending %r" % (status, name, reason, r.status, r.stderr, r.stdout[-120:]))


class DiskFull(Case):
    """dst on a 64 KiB tmpfs: filled up before or during the run."""

    def setUp(self):
        super().setUp()
        self.mount = self.path("small")
        os.mkdir(self.mount)
        if shutil.which("mount") is None:
            self.skipTest("no mount command here")
        m = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.mount],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if m.returncode != 0:
            self.skipTest("a 64 KiB tmpfs cannot be mounted here (%s)" % m.stdout.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.mount])

    def fill_up(self):
        """Leaves no byte free on the small file system."""
        with open(os.path.join(self.mount, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
            try:
                while True:
                    f.write(b"\0")
            except OSError:
                pass

    def check_full(self, program, src, plain_sha, dst):
        r = run(program, [src, dst], cwd=self.dir)
        self.assertReported(r, dst, b"No space left on device", 255)
        self.assertEqual(file_digest(self.path(src)), plain_sha, "src untouched")
        return r

    def test_filled_during_the_run(self):
        for program, src, whole, complete in self.writing_runs(0):
            with self.subTest(os.path.basename(program), src=src):
                r = self.check_full(program, src, file_digest(self.path(src)), "small/out")
                # What reached the disk is the start of dst, and the last progress line
                # names the last record complete in it.
                written = self.read("small/out")
                self.assertTrue(whole.startswith(written), "dst holds only the file's own bytes")
                self.assertEqual(progress_numbers(r.stdout), list(range(1, complete(written) + 1)))
                os.remove(self.path("small/out"))
                # Quiet, with the password on standard input or from a file, the same bytes
                # reach the disk; the checksum and the report are all that is shown.
                checksum = [line + b"\n" for line in r.stdout.split(b"\n") if line.startswith(b"The password checksum")]
                self.assertEqual(len(checksum), 1)
                self.write("pw", PASSWORD)
                for options, stdin in (([], PASSWORD), (["--password-file", "pw"], b"")):
                    with self.subTest(options=options):
                        quiet = run(program, ["--quiet"] + options + [src, "small/out"], stdin, cwd=self.dir)
                        self.assertEqual(quiet.status, 255)
                        self.assertEqual(quiet.stdout, harness.quiet_output(r.stdout))
                        self.assertEqual(quiet.stdout, checksum[0] + b"\nsmall/out")
                        self.assertEqual(quiet.stderr, r.stderr)
                        self.assertEqual(self.read("small/out"), written)
                        os.remove(self.path("small/out"))

    def test_full_before_the_run(self):
        # Small enough to sit in the stream buffers: the failure shows at the final close.
        plain = pattern(1000)
        enc = self.encrypt(plain)
        self.fill_up()
        self.check_full(DURADU, "plain-for-enc", sha(plain), "small/enc")
        self.check_full(VAZAZEVA, "enc", sha(enc), "small/plain")

    def test_many_files_full_during_the_second(self):
        # The first is done; the second keeps the records that reached the disk, as a run
        # of it alone does; the third, on a disk still full, leaves nothing; the count and
        # the status (the first failure's) say so.
        whole = self.encrypt(pattern(200000))
        tiny = {"tiny": pattern(1000, 1), "tiny2": pattern(1000, 2)}
        for name, data in tiny.items():
            self.write(name, data)
        r = run(DURADU, ["--target-directory", "small", "tiny", "plain-for-enc", "tiny2"], cwd=self.dir)
        self.assertEqual(r.status, 255, r)
        self.assertIn(b"\nFile 2 of 3: plain-for-enc -> small/plain-for-enc\n", r.stdout)
        self.assertTrue(r.stdout.endswith(b"\nFile 3 of 3: tiny2 -> small/tiny2\n" + harness.size_lines(1000, *harness.geometry(1000))
                                          + b"\nsmall/tiny2\nFiles done: 1, failed: 2\n"), r.stdout[-300:])
        self.assertEqual(r.stderr, b" : No space left on device\n" * 2)
        self.assertEqual(harness.decode(self.read("small/tiny"), harness.key_of(PASSWORD)), tiny["tiny"])
        written = self.read("small/plain-for-enc")
        self.assertTrue(written and whole.startswith(written), "dst holds only the start of the file's own bytes")
        self.assertFalse(os.path.lexists(self.path("small/tiny2")))

    def test_new_dst_left_without_a_byte(self):
        # Full from the first write: a dst the run created holds nothing of its output,
        # and goes as one whose output never began does; the status is the failed write's.
        plain = pattern(1000)
        enc = self.encrypt(plain)
        self.fill_up()
        for program, src, dst in [(DURADU, "plain-for-enc", "small/enc"), (VAZAZEVA, "enc", "small/plain")]:
            with self.subTest(os.path.basename(program)):
                self.check_full(program, src, file_digest(self.path(src)), dst)
                self.assertEqual(os.listdir(self.mount), ["filler"], "files left on the full disk")


class FileSizeLimit(Case):
    """A file size limit (ulimit -f) below the size of dst: the write that passes it fails
    as on a full disk, whether dst was there before or not."""

    LIMIT = 50000

    def test_limit(self):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.LIMIT, self.LIMIT))

        for program, src, whole, complete in self.writing_runs(3):
            for before in (None, b"a larger file that was there before " * 5000):
                with self.subTest(os.path.basename(program), src=src, dst_existed=before is not None):
                    if before is not None:
                        self.write("out", before)
                    elif self.exists("out"):
                        os.remove(self.path("out"))
                    r = run(program, [src, "out"], cwd=self.dir, preexec_fn=limited)
                    self.assertReported(r, "out", b"File too large", 255)
                    out = self.read("out")
                    self.assertEqual(len(out), self.LIMIT)
                    self.assertTrue(whole.startswith(out), "dst holds only the file's own bytes")
                    self.assertEqual(progress_numbers(r.stdout), list(range(1, complete(out) + 1)))


class ReadError(Case):
    """src fails with EIO after a number of bytes: the report names src, status 1."""

    def test_duradu(self):
        plain = pattern(40000)
        self.write("plain", plain)
        wide, high, _ = parse_records(self.encrypt(plain, "clean"))
        cells = wide * high
        self.assertEqual(cells, 8100)
        for after in [0, 1, cells - 1, cells, cells + 1, 20000, len(plain) - 1]:
            with self.subTest(after=after):
                if self.exists("enc"):
                    os.remove(self.path("enc"))
                r = self.duradu("plain", "enc", env=preloaded("plain", after))
                self.assertReported(r, "plain", b"Input/output error", 1)
                # The block being read is lost; the records before it stand. Without a
                # record, the dst this run created is gone again.
                kept = after // cells
                self.assertEqual(progress_numbers(r.stdout), list(range(1, kept + 1)))
                self.assertIn(PROMPT, r.stdout)
                if kept == 0:
                    self.assertFalse(self.exists("enc"), "dst created by a run that completed no record")
                    continue
                _, _, records = parse_records(self.read("enc"))
                self.assertEqual([c for c, _ in records], [cells] * kept)
                self.assertRestores("enc", plain[:kept * cells])
                self.assertEqual(self.read("plain"), plain, "src untouched")

    def test_vazazeva(self):
        plain = pattern(200000, salt=7)
        enc = self.encrypt(plain)
        wide, high, records = parse_records(enc)
        cells = wide * high
        # In the header, in the first record, a little past the second, mid-file, past
        # the 64 KiB a buffered read takes at once, and at the very end.
        for after in [0, 5, records[0][1] + 10, records[1][1] + cells + 3, len(enc) // 2, 70000, len(enc) - 1]:
            with self.subTest(after=after):
                self.write("out", b"as found")
                r = self.vazazeva("enc", "out", env=preloaded("enc", after))
                self.assertReported(r, "enc", b"Input/output error", 1)
                self.assertNotIn(b"Error: unexpected end of file", r.stdout)
                # Nothing read before the failure is lost: every block whose record lies
                # wholly before the failing byte is restored, and none behind it.
                complete = [count for count, at in records if at + cells <= after]
                self.assertEqual(progress_numbers(r.stdout), list(range(1, len(complete) + 1)))
                # An existing dst is replaced only by a completed block.
                self.assertEqual(self.read("out"), plain[:sum(complete)] if complete else b"as found")

    def test_read_error_then_failed_close(self):
        # The record before the failure waits in the stream's buffer, so writing it to a
        # full device fails after the read has: both are reported, the first decides the
        # status, and the record that never reached dst is not reported finished.
        plain = pattern(20000)
        self.write("plain", plain)
        wide, high, _ = parse_records(self.encrypt(plain, "clean"))
        full = self.device("full")
        r = self.duradu("plain", full, env=preloaded("plain", wide * high + 5))
        self.assertEqual(r.stderr, b" : Input/output error\n : No space left on device\n")
        self.assertTrue(r.stdout.endswith(b"Please wait ...\n\nplain\n" + full.encode()), r.stdout[-120:])
        self.assertEqual(r.status, 1)
        self.assertDevice("full")


class CloseError(Case):
    """Closing dst fails after every write to it succeeded (NFS reports a write the server
    refused only then): a failed write, reported under dst's name, status 255."""

    def test_close(self):
        plain = pattern(30000, salt=11)
        enc = self.encrypt(plain)
        self.write("empty", b"")
        for program, src in [(DURADU, "plain-for-enc"), (DURADU, "empty"), (VAZAZEVA, "enc")]:
            clean = run(program, [src, "clean"], cwd=self.dir)
            self.assertEqual((clean.status, clean.stderr), (0, b""))
            for before in (None, b"as found"):
                with self.subTest(os.path.basename(program), src=src, dst_existed=before is not None):
                    if before is not None:
                        self.write("out", before)
                    elif self.exists("out"):
                        os.remove(self.path("out"))
                    r = run(program, [src, "out"], cwd=self.dir, env=closing_fails("out"))
                    self.assertReported(r, "out", b"Input/output error", 255)
                    # Every record reached dst before the close, and stays there.
                    self.assertEqual(r.stdout, clean.stdout + b"\nout")
                    if program == VAZAZEVA:
                        self.assertEqual(self.read("out"), plain)
                    else:
                        self.assertRestores("out", self.read(src))


    def test_close_after_a_failed_write(self):
        # The failed write is reported; the close that fails after it adds no second
        # report, and the status is the write's.
        plain = pattern(30000, salt=13)
        enc = self.encrypt(plain)
        full = self.device("full")
        for program, src in [(DURADU, "plain-for-enc"), (VAZAZEVA, "enc")]:
            with self.subTest(os.path.basename(program)):
                r = run(program, [src, full], cwd=self.dir, env=closing_fails(full))
                self.assertReported(r, full, b"No space left on device", 255)
                self.assertDevice("full")


class TimesError(Case):
    """--keep-time cannot set dst's times (a file the run may write but does not own): the
    output stays whole, the failure is reported under dst's name, status 1; a close that
    fails after it still makes the status 255."""

    def test_setting_fails(self):
        plain = pattern(30000, salt=17)
        enc = self.encrypt(plain)
        for program, src in [(DURADU, "plain-for-enc"), (VAZAZEVA, "enc")]:
            clean = run(program, [src, "clean"], cwd=self.dir)
            self.assertEqual((clean.status, clean.stderr), (0, b""))
            for before in (None, b"as found"):
                for also_closing in (False, True):
                    with self.subTest(os.path.basename(program), dst_existed=before is not None,
                                      close_fails=also_closing):
                        if before is not None:
                            self.write("out", before)
                        elif self.exists("out"):
                            os.remove(self.path("out"))
                        env = setting_times_fails("out", also_closing)
                        r = run(program, ["--keep-time", src, "out"], cwd=self.dir, env=env)
                        not_permitted = b" : Operation not permitted\n"
                        if also_closing:
                            self.assertEqual((r.status, r.stdout, r.stderr),
                                             (255, clean.stdout + b"\nout\nout",
                                              not_permitted + b" : Input/output error\n"))
                        else:
                            self.assertEqual((r.status, r.stdout, r.stderr),
                                             (1, clean.stdout + b"\nout", not_permitted))
                        if program == VAZAZEVA:
                            self.assertEqual(self.read("out"), plain)
                        else:
                            self.assertRestores("out", self.read(src))
            with self.subTest(os.path.basename(program), keep_time=False):
                # Without the option no time is set: the fault is never met.
                r = run(program, [src, "out"], cwd=self.dir, env=setting_times_fails("out"))
                self.assertEqual((r.status, r.stdout, r.stderr), (0, clean.stdout, b""))


class OutOfMemory(Case):
    """malloc fails from a size on: before the key entry the run ends at once and leaves
    dst as found; after it the run goes on with what it has and gives the same output."""

    def setUp(self):
        super().setUp()
        for program in (DURADU, VAZAZEVA):
            if sanitized(program):
                self.skipTest("a sanitized build has an allocator of its own, which the shim cannot replace")
        # 100 blocks of 100 x 100: no fillers, so every run writes the same bytes.
        self.plain = pattern(1000000, salt=3)
        self.write("plain", self.plain)
        self.write("enc", self.encrypt(self.plain))

    def faulted(self, **settings):
        env = preload(dict(os.environ), ALLOC_FAULT)
        env.update({"ALLOC_FAULT_" + k.upper(): str(v) for k, v in settings.items()})
        return env

    def test_before_the_key_entry(self):
        # The output stream's buffer (256 KiB) is the first allocation of 80,000 bytes or
        # more. The next, before the password, is the pipeline's: its work area where the
        # run's path goes across pages (two groups of 16, 32 or 64 pages), otherwise its
        # first batch, of 9 blocks for 100 blocks of 100 x 100 and of 32 or 64 (320,000
        # or 640,000 bytes) for 400. dst is open by then, and duradu has shown the size and
        # the geometry.
        big = pattern(4000000, salt=9)
        self.write("big", big)
        self.encrypt(big, "big.enc")
        memory = b"Error: out of memory\n"

        def shown(plain):
            return harness.size_lines(len(plain), *harness.geometry(len(plain)))

        # (what fails, the fault's settings, program, src, standard output)
        rows = [
            ("the output buffer", dict(min=200000), DURADU, "plain", memory),
            ("the output buffer", dict(min=200000), VAZAZEVA, "enc", memory),
            ("the next one of 80,000 bytes", dict(min=80000, skip=1), DURADU, "plain", shown(self.plain) + memory),
            ("the next one of 80,000 bytes", dict(min=80000, skip=1), VAZAZEVA, "enc", memory),
            ("the next one of 200,000 bytes", dict(min=200000, skip=1), DURADU, "big", shown(big) + memory),
            ("the next one of 200,000 bytes", dict(min=200000, skip=1), VAZAZEVA, "big.enc", memory),
        ]
        for fails, settings, program, src, stdout in rows:
            for old in (None, b"as found"):
                with self.subTest(os.path.basename(program), fails=fails, dst=old):
                    if old is None:
                        if self.exists("out"):
                            os.remove(self.path("out"))
                    else:
                        self.write("out", old)
                    r = run(program, [src, "out"], cwd=self.dir, env=self.faulted(**settings))
                    self.assertEqual((r.status, r.stdout, r.stderr), (1, stdout, b""))
                    self.assertEqual(self.read("out") if self.exists("out") else None, old)

    def test_after_the_key_entry(self):
        # Every allocation, only the batches, or all batches but the first one or two.
        faults = [dict(min=1), dict(min=300000), dict(min=300000, skip=1), dict(min=300000, skip=2)]
        for program, src in [(DURADU, "plain"), (VAZAZEVA, "enc")]:
            clean = run(program, [src, "clean"], cwd=self.dir)
            self.assertEqual(clean.status, 0)
            for settings in faults:
                with self.subTest(os.path.basename(program), **settings):
                    r = run(program, [src, "out"], cwd=self.dir, env=self.faulted(after_input=1, **settings))
                    self.assertEqual((r.status, r.stderr), (0, b""))
                    self.assertEqual(r.stdout, clean.stdout)
                    self.assertEqual(file_digest(self.path("out")), file_digest(self.path("clean")))

    def test_many_files_before_the_key_entry(self):
        # A run of many files has all the memory its files need before the password: the
        # output stream's buffer (256 KiB), then the pipeline's first batch and work area
        # for the largest blocks (320,000 bytes or more each: a batch of 32 or 64 of
        # them). Without it the run fails there, dst as found, whatever the files' own
        # geometries.
        self.write("a", pattern(6, salt=1))
        os.mkdir(self.path("out"))
        self.write("out/plain", b"as found")
        memory = b"Error: out of memory\n"
        rows = [
            ("the output buffer", dict(min=200000)),
            ("the first batch or the work area", dict(min=300000)),
            ("the one after the output buffer", dict(min=200000, skip=1)),
            ("the one after those two", dict(min=200000, skip=2)),
        ]
        for program in (DURADU, VAZAZEVA):
            for fails, settings in rows:
                with self.subTest(os.path.basename(program), fails=fails):
                    r = run(program, ["--target-directory", "out", "a", "plain", "enc"], cwd=self.dir,
                            env=self.faulted(**settings))
                    self.assertEqual((r.status, r.stdout, r.stderr), (1, memory, b""))
                    self.assertEqual(sorted(os.listdir(self.path("out"))), ["plain"])
                    self.assertEqual(self.read("out/plain"), b"as found")

    def test_many_files_after_the_key_entry(self):
        # Once the password is in, no file fails for memory: every large allocation after
        # it fails, and every file is done as without the fault.
        self.write("a", pattern(6, salt=1))
        self.write("a.enc", self.encrypt(pattern(6, salt=1)))
        for program, names in [(DURADU, ["a", "plain"]), (VAZAZEVA, ["a.enc", "enc"])]:
            for settings in (dict(min=80000), dict(min=200000)):
                with self.subTest(os.path.basename(program), **settings):
                    for folder in ("clean", "out"):
                        shutil.rmtree(self.path(folder), ignore_errors=True)
                        os.mkdir(self.path(folder))
                    clean = run(program, ["--target-directory", "clean"] + names, cwd=self.dir)
                    self.assertEqual(clean.status, 0)
                    r = run(program, ["--target-directory", "out"] + names, cwd=self.dir,
                            env=self.faulted(after_input=1, **settings))
                    self.assertEqual((r.status, r.stderr), (0, b""))
                    self.assertEqual(r.stdout, clean.stdout.replace(b"clean/", b"out/"))
                    for name in names:
                        if program == DURADU:
                            # A short file's last block has random fillers.
                            key = harness.key_of(PASSWORD)
                            self.assertEqual(harness.decode(self.read("out/" + name), key), self.read(name))
                        else:
                            self.assertEqual(self.read("out/" + name), self.read("clean/" + name))


class PeakMemory(Case):
    """A run of many files, whatever their number and geometries, needs no more memory
    than one run of a large file of the largest blocks."""

    def setUp(self):
        super().setUp()
        skip_under_emulator(self, "the peak measured is the emulator's")
        for program in (DURADU, VAZAZEVA):
            if sanitized(program):
                self.skipTest("a sanitized build keeps freed memory in quarantine")
        if not os.access(GNU_TIME, os.X_OK):
            self.skipTest("no GNU time to measure the peak")

    def peak_kib(self, program, args):
        # A child forked from this process starts with its pages counted; GNU time's
        # child is forked from a small program.
        r = run(GNU_TIME, ["-f", "%M", "-o", "peak", program] + args, cwd=self.dir)
        self.assertEqual(r.status, 0, r.stderr)
        return int(self.read("peak").split()[-1])

    def test_many_files_need_no_more_than_one_large_file(self):
        # Batches of 32 blocks of 100 x 100 (64 on the AVX-512 path), enough of them to
        # start every worker there can be (16 batches across pages each); then files of
        # other geometries, several times over, which a run of many files cuts within the
        # same memory.
        large = os.urandom(16 * 16 * 64 * 10000)
        self.write("large", large)
        self.encrypt(large, "large.enc")
        mixed = []
        for n, size in enumerate([4000000, 1000000, 4096, 250000, 6] * 12):
            name = "p%d" % n
            self.write(name, pattern(size, salt=n))
            self.encrypt(pattern(size, salt=n), name + ".enc")
            mixed.append(name)
        # Allocators round; a page or two of the names and of the transcript.
        slack_kib = 512
        for program, single, many in [(DURADU, "large", mixed), (VAZAZEVA, "large.enc", [m + ".enc" for m in mixed])]:
            with self.subTest(os.path.basename(program)):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                os.mkdir(self.path("out"))
                one = self.peak_kib(program, [single, "out/one"])
                shutil.rmtree(self.path("out"))
                os.mkdir(self.path("out"))
                all_of_them = self.peak_kib(program, ["--target-directory", "out"] + many)
                self.assertLessEqual(all_of_them, one + slack_kib, (one, all_of_them))


class AddressSpace(Case):
    """With too little address space for threads or batches, both programs still finish,
    with the output of an unlimited run."""

    MIB = 1 << 20
    # Sets the size of every thread's stack.
    STACK_MIB = 8

    def setUp(self):
        super().setUp()
        # qemu-user needs 128 MiB for its code buffer alone, and hung under some limits
        # instead of failing.
        skip_under_emulator(self, "the limit is on the emulator's address space, not the program's")
        for program in (DURADU, VAZAZEVA):
            if sanitized(program):
                self.skipTest("under the sanitizers the address space holds their shadow memory")
        # 100 blocks of 100 x 100: more than one batch, and no fillers.
        self.plain = pattern(1000000, salt=5)
        self.write("plain", self.plain)
        self.write("enc", self.encrypt(self.plain))

    def limited(self, mib):
        def limit():
            resource.setrlimit(resource.RLIMIT_STACK, (self.STACK_MIB * self.MIB, self.STACK_MIB * self.MIB))
            resource.setrlimit(resource.RLIMIT_AS, (mib * self.MIB, mib * self.MIB))
        return limit

    def test_same_output_with_what_there_is(self):
        for program, src in [(DURADU, "plain"), (VAZAZEVA, "enc")]:
            clean = run(program, [src, "clean"], cwd=self.dir)
            self.assertEqual(clean.status, 0)
            # The smallest limit in which the run gets through at all.
            for least in range(4, 256):
                if run(program, [src, "out"], cwd=self.dir, preexec_fn=self.limited(least)).status == 0:
                    break
            else:
                self.fail("no limit up to 256 MiB lets the run through")
            # At the least, not even the first batch; 4 MiB more holds batches but no
            # thread's stack; 3 stacks more hold the writer and a worker or two.
            for mib in (least, least + 4, least + 3 * self.STACK_MIB):
                with self.subTest(os.path.basename(program), mib=mib):
                    r = run(program, [src, "out"], cwd=self.dir, preexec_fn=self.limited(mib))
                    self.assertEqual((r.status, r.stderr), (0, b""))
                    self.assertEqual(r.stdout, clean.stdout)
                    self.assertEqual(file_digest(self.path("out")), file_digest(self.path("clean")))


class SizeChange(Case):
    """src grows or shrinks while duradu waits at the prompt, after its size was looked
    up: the geometry follows the old size, the records the bytes actually read."""

    def change_at_prompt(self, before, after):
        self.write("plain", before)
        proc = subprocess.Popen([DURADU, "plain", "enc"], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            seen = b""
            while not seen.endswith(PROMPT):
                byte = proc.stdout.read(1)
                if not byte:
                    self.fail("duradu ended before its prompt: %r" % seen)
                seen += byte
            self.write("plain", after)
            out, err = proc.communicate(PASSWORD, timeout=RUN_TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual((proc.returncode, err), (0, b""), seen + out)
        return seen + out

    def test_sizes(self):
        # (size looked up, size read, cells of the old size's geometry)
        cases = [(0, 1000, 480), (1000, 5000, 1008), (1000, 1, 1008), (20000, 7000, 6716), (20000, 0, 6716),
                 (10000, 10044, 5022)]
        for old, new, cells in cases:
            with self.subTest(old=old, new=new):
                now = pattern(new, salt=old % 251)
                stdout = self.change_at_prompt(pattern(old), now)
                self.assertIn(b"The input file size is %d\n" % old, stdout)
                wide, high, records = parse_records(self.read("enc"))
                self.assertEqual(wide * high, cells)
                counts = [cells] * (new // cells) + ([new % cells] if new % cells else [])
                self.assertEqual([c for c, _ in records], counts)
                self.assertEqual(progress_numbers(stdout), list(range(1, len(counts) + 1)))
                self.assertRestores("enc", now)


class Secrets(Case):
    """After the wipe no copy of the password, nor of the key built from it, is left in
    the memory of the process: a core dumped at its exit must not hold one."""

    # Distinctive, and longer than any window searched for.
    SECRET = b"Vq8#Lp2@Zx7!Mk4$Rw9%Tj3^Hb6&Nd1*Gy5+Fc0="
    WINDOW = 12

    def setUp(self):
        super().setUp()
        skip_under_emulator(self, "gdb would debug and dump the emulator, and sees no symbol of the program")
        if shutil.which("gdb") is None:
            self.skipTest("gdb is not installed")
        for program in (DURADU, VAZAZEVA):
            if sanitized(program):
                self.skipTest("a sanitized build maps terabytes of shadow memory; a core of it is no use")
        self.assertEqual(len(self.SECRET), 40)
        self.write("password", self.SECRET + b"\n")

    def core_at(self, program, args, stop, environment, stdin="password"):
        """Runs the program under gdb with the file `stdin` (the password) on standard
        input and `environment` added to its own, and dumps its memory where `stop` (gdb
        commands) leaves it; returns the core's bytes."""
        core = self.path("core")
        if os.path.exists(core):
            os.remove(core)
        command = ["gdb", "-nx", "-batch", "-ex", "set pagination off", "-ex", "set confirm off",
                   "-ex", "set breakpoint pending on"]
        for name, value in environment.items():
            command += ["-ex", "set environment %s=%s" % (name, value)]
        for line in stop:
            command += ["-ex", line]
        command += ["-ex", "run %s < %s > /dev/null" % (" ".join(args), stdin), "-ex", "gcore " + core,
                    "-ex", "kill", "--args", program]
        g = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
        if not os.path.exists(core):
            self.fail("gdb dumped no core:\n" + g.stdout.decode(errors="replace")[-3000:])
        with open(core, "rb") as f:
            return f.read()

    def leaks(self, memory):
        """Every window of the password line, and of its masked copy in the key, found."""
        line = self.SECRET + b"\n"
        masked = bytes(b ^ harness.KEY_MASK for b in line)
        found = set()
        for text in (line, masked):
            for n in range(len(text) - self.WINDOW + 1):
                if text[n:n + self.WINDOW] in memory:
                    found.add(text[n:n + self.WINDOW])
        return found

    def check(self, program, args, plain, read_fails_after=None, stdin="password",
              before_wipe=("break cipher::wipecode",)):
        """No secret at exit; with read_fails_after, reads of args[-2] (src) fail after so
        many bytes, which leaves the block being read part filled. before_wipe: where
        the password is still in memory."""
        # Every block the run frees stays in its heap, where the core shows it: left to
        # itself, the allocator would give the large ones (the output stream's buffer,
        # the batches) back to the system, wiped or not.
        environment = {"GLIBC_TUNABLES": "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=2147483647"}
        if read_fails_after is not None:
            environment.update({"LD_PRELOAD": READ_FAULT, **read_fault_settings(args[-2], read_fails_after)})
        # Before the wipe the key holds the password: the search can see it.
        before = self.core_at(program, args, before_wipe, environment, stdin)
        self.assertTrue(self.leaks(before), "the password must be found in the key before the wipe")
        after = self.core_at(program, args, ["catch syscall exit_group"], environment, stdin)
        self.assertEqual(self.leaks(after), set(), "copies of the password at exit")
        # Nor is any of the plain text (the last block's fillers are copies of it).
        found = [n for n in range(0, len(plain) - 32, 32) if plain[n:n + 32] in after]
        self.assertEqual(found, [], "pieces of the plain text at exit, at these offsets")

    def test_duradu(self):
        plain = os.urandom(30000)
        self.write("plain", plain)
        wide, high, _ = harness.geometry(len(plain))
        # A run to the end, and one whose read fails 3,000 bytes into the second block.
        for read_fails_after, kept in ((None, 4), (wide * high + 3000, 1)):
            with self.subTest(read_fails_after=read_fails_after):
                self.check(DURADU, ["plain", "enc"], plain, read_fails_after)
                self.assertEqual(len(parse_records(self.read("enc"))[2]), kept)

    def test_password_options(self):
        # The line read from a password file (standard input empty), and both lines of
        # --confirm, whether the run goes on or the second line differs and refuses it.
        # A refused run wipes both lines inside the dialog: they are in memory once the
        # second has been read, as the input is shown again.
        second_line_read = ("break platform::show_input", "ignore 1 1")
        plain = os.urandom(30000)
        self.write("plain", plain)
        line = self.SECRET + b"\n"
        self.write("twice", line * 2)
        self.write("differing", line + self.SECRET[:-1] + b"?\n")
        for program, args, stdin, stop, written in [
            (DURADU, ["--password-file", "password", "plain", "enc"], "/dev/null", None, "enc"),
            (VAZAZEVA, ["--password-file", "password", "enc", "out"], "/dev/null", None, "out"),
            (DURADU, ["--confirm", "plain", "enc"], "twice", None, "enc"),
            (DURADU, ["--confirm", "plain", "again"], "differing", second_line_read, None),
        ]:
            with self.subTest(args=args, stdin=stdin):
                self.check(program, args, plain, stdin=stdin, **({} if stop is None else {"before_wipe": stop}))
                # (gdb kills the refused run's first pass at its prompt, which leaves its dst.)
                if written == "enc":
                    self.assertEqual(harness.decode(self.read("enc"), harness.key_of(line)), plain)
                elif written == "out":
                    self.assertEqual(self.read("out"), plain)

    def test_vazazeva(self):
        plain = os.urandom(30000)
        self.write("plain", plain)
        with open(self.path("password"), "rb") as pw:
            e = subprocess.run([DURADU, "plain", "enc"], cwd=self.dir, stdin=pw, stdout=subprocess.DEVNULL)
        self.assertEqual(e.returncode, 0)
        wide, high, records = parse_records(self.read("enc"))
        # A run to the end, and one whose read fails in the third record's cells.
        for read_fails_after, restored in ((None, len(plain)), (records[2][1] + 3000, 2 * wide * high)):
            with self.subTest(read_fails_after=read_fails_after):
                self.check(VAZAZEVA, ["enc", "out"], plain, read_fails_after)
                self.assertEqual(self.read("out"), plain[:restored])


class StopBeforeWait(Case):
    """A stop that comes in the last instant before the password read waits on the
    terminal: the read sees the line start again, also with SIGCONT ignored, when no
    other signal ends the wait."""

    def test_stops(self):
        test_terminal.write_sources(self)
        for name, argv, expected, good in test_terminal.dialog_runs(DURADU, VAZAZEVA):
            for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
                for continue_ignored in (False, True):
                    with self.subTest(name, stop=stop.name, continue_ignored=continue_ignored):
                        env = preload(dict(os.environ), WAIT_FAULT)
                        env["WAIT_FAULT_SIGNAL"] = str(int(stop))
                        term = test_terminal.Terminal(
                            argv, self.dir, controlling=False, env=env,
                            before_exec=test_terminal.ignore_continue if continue_ignored else None)
                        self.addCleanup(term.close)
                        test_terminal.assert_stopped(self, term, stop)
                        term.until(lambda: test_terminal.PROMPT_LINE in term.output, "the prompt")
                        self.assertEqual(term.settings(), term.before, "stopped with the settings restored")
                        test_terminal.assert_asks_again(self, term, expected, good)


def main():
    global DURADU, VAZAZEVA, READ_FAULT, CLOSE_FAULT, TIMES_FAULT, ALLOC_FAULT, WAIT_FAULT
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--duradu", required=True)
    parser.add_argument("--vazazeva", required=True)
    parser.add_argument("--read-fault", required=True)
    parser.add_argument("--close-fault", required=True)
    parser.add_argument("--times-fault", required=True)
    parser.add_argument("--alloc-fault", required=True)
    parser.add_argument("--wait-fault", required=True)
    parser.add_argument("--emulator", default="")
    options, names = parser.parse_known_args()
    harness.EMULATOR = shlex.split(options.emulator)
    DURADU = harness.emulated(os.path.abspath(options.duradu))
    VAZAZEVA = harness.emulated(os.path.abspath(options.vazazeva))
    READ_FAULT = os.path.abspath(options.read_fault)
    CLOSE_FAULT = os.path.abspath(options.close_fault)
    TIMES_FAULT = os.path.abspath(options.times_fault)
    ALLOC_FAULT = os.path.abspath(options.alloc_fault)
    WAIT_FAULT = os.path.abspath(options.wait_fault)
    # A core dumped by a crashing program would land in a scratch directory and vanish.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    module = sys.modules[__name__]
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, module) if names else loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        for _, why in result.skipped:
            print("skipped: " + why)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
