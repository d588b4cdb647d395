"""The built encryptor: transcripts, file layout, refusals and failures."""

import os
import random
import subprocess
import sys

import harness
from harness import NO_PASSWORD, PASSWORD, PROMPT, file_named, finished, reason, size_lines

SEED = int(os.environ.get("DURADU_E2E_SEED", "20240613"))


def setUpModule():
    sys.stderr.write("random seed %d (set DURADU_E2E_SEED to repeat another)\n" % SEED)


def data(size):
    """Random source bytes, the same for a size throughout a run."""
    rng = random.Random(SEED * 1000003 + size)
    return bytes(rng.randrange(256) for _ in range(size))


class Transcript(harness.Case):

    def test_transcript_and_layout(self):
        # Sizes with their literal header, record counts and encrypted length.
        table = [
            (0, b"3,32,15,", [], 8),
            (1, b"3,32,15,", [1], 490),
            (480, b"3,32,16,", [480], 524),
            (1000, b"3,42,24,", [1000], 1021),
            (20000, b"3,92,73,", [6716, 6716, 6568], 20171),
        ]
        for size, head, counts, length in table:
            with self.subTest(size=size):
                plain = data(size)
                self.write("in", plain)
                result = self.duradu(["in", "out"], PASSWORD)
                self.assertResult(result, 0, harness.encryptor_transcript(size, PASSWORD))
                out = self.read("out")
                self.assertEqual(len(out), length)
                self.assertTrue(out.startswith(head))
                parsed = harness.parse(out)
                self.assertEqual([c for c, _ in parsed.records], counts)
                self.assertEqual(harness.decode(out, harness.key_of(PASSWORD, parsed.wide)), plain)
                self.assertListing(["in", "out"])

    def test_literal_transcripts(self):
        # Written out in full once, so that the model cannot drift with the programs (the
        # progress lines aside, whose text has its one home in the harness).
        dialog = PROMPT + b" \n" * 25 + b"The password checksum is 482.  Please wait ...\n"
        table = [
            (0, b"The input file size is 0\nThe width and height are (32,15)\nThe last block is 0 bytes\n"
                + dialog),
            (1000, b"The input file size is 1000\nThe width and height are (42,24)\nThe last block is 1000 bytes\n"
                + dialog + finished(1)),
        ]
        for size, expected in table:
            with self.subTest(size=size):
                self.write("in", data(size))
                self.assertResult(self.duradu(["in", "out"], PASSWORD), 0, expected)

    def test_existing_dst_is_replaced(self):
        self.write("in", data(1000))
        self.write("out", b"\xee" * 50000)
        self.assertEqual(self.duradu(["in", "out"], PASSWORD).status, 0)
        self.assertEqual(len(self.read("out")), 1021)

    def test_fifo_source(self):
        # A FIFO or a pipe (as <(cat file) gives it) has size 0, so the geometry is that of
        # an empty file; every byte still counts.
        for kind, size in [("fifo", 1500), ("fifo", 100000), ("pipe", 0), ("pipe", 100000)]:
            with self.subTest(kind, size=size):
                plain = data(size)
                self.write("password", PASSWORD)
                if kind == "fifo":
                    os.mkfifo(self.path("pipe"))
                    with open(self.path("password"), "rb") as password:
                        proc = subprocess.Popen([harness.DURADU, "pipe", "out"], cwd=self.dir, stdin=password,
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    with open(self.path("pipe"), "wb") as fifo:
                        fifo.write(plain)
                else:
                    read_end, write_end = os.pipe()
                    with open(self.path("password"), "rb") as password:
                        proc = subprocess.Popen([harness.DURADU, "/dev/fd/%d" % read_end, "out"], cwd=self.dir,
                                                stdin=password, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                pass_fds=(read_end,))
                    os.close(read_end)
                    with os.fdopen(write_end, "wb") as pipe:
                        pipe.write(plain)
                stdout, stderr = proc.communicate(timeout=harness.RUN_TIMEOUT)
                records = -(-size // 480)
                expected = size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text + finished(records)
                self.assertResult(harness.Result(proc.returncode, stdout, stderr), 0, expected)
                out = self.read("out")
                parsed = harness.parse(out)
                self.assertEqual((parsed.wide, parsed.high), (32, 15))
                self.assertEqual([c for c, _ in parsed.records], [min(480, size - n) for n in range(0, size, 480)])
                result = self.vazazeva(["out", "back"], PASSWORD)
                self.assertEqual(result.status, 0)
                self.assertFiles({"back": plain})
                if kind == "fifo":
                    os.remove(self.path("pipe"))

    def test_confirm(self):
        # --confirm: the accepted line asked for again, compared as read. Equal, the run
        # goes on as without the option; otherwise it is refused, with no checksum, and dst
        # is as it was: an existing one untouched, a new one removed. (what, standard
        # input, or a password file's lines)
        line120 = bytes(33 + n % 90 for n in range(120)) + b"\n"
        table = [
            ("the same line twice", PASSWORD * 2, False),
            ("a different line", PASSWORD + b"Fuzzy Lemon Kwartx\n", False),
            ("no second line", PASSWORD, False),
            ("a second line without its line feed", PASSWORD + PASSWORD[:-1], False),
            ("a short second line", PASSWORD + b"short\n", False),
            ("a short first line, then the same line twice", b"short\n" + PASSWORD * 2, False),
            ("a short first line, then one line only", b"short\n" + PASSWORD, False),
            ("CR LF, then LF", PASSWORD.replace(b"\n", b"\r\n") + PASSWORD, False),
            ("a cut first line, then the same line", line120 * 2, False),
            ("a cut first line, then its first 99 bytes", line120 + line120[:99] + b"\n", False),
            ("a cut first line, then its rest", line120 + line120[99:], False),
            ("both lines from a password file", PASSWORD * 2, True),
            ("different lines from a password file", PASSWORD + b"Fuzzy Lemon Kwartx\n", True),
            ("one line in a password file", PASSWORD, True),
        ]
        plain = data(20000)
        self.write("in", plain)
        wide = harness.geometry(len(plain))[0]
        for what, lines, from_file in table:
            for dst in (None, b"old contents"):
                with self.subTest(what, dst=dst):
                    if dst is None:
                        if self.exists("out"):
                            os.remove(self.path("out"))
                    else:
                        self.write("out", dst)
                    d = harness.dialog(lines, wide, confirm=True)
                    if from_file:
                        self.write("pw", lines)
                        result = self.duradu(["--confirm", "--password-file", "pw", "in", "out"], b"")
                    else:
                        result = self.duradu(["--confirm", "in", "out"], lines)
                    expected = harness.encryptor_transcript(len(plain), lines, confirm=True)
                    self.assertEqual(expected.count(harness.PROMPT_AGAIN), 1)
                    if d.key is None:
                        self.assertResult(result, 1, expected)
                        self.assertNotIn(b"checksum", result.stdout)
                        self.assertFiles({"out": dst})
                    else:
                        self.assertResult(result, 0, expected)
                        self.assertEqual(harness.decode(self.read("out"), d.key), plain)
                        self.assertEqual(d.text, harness.dialog(lines, wide).text.replace(
                            PROMPT + harness.CLEARING, PROMPT + harness.PROMPT_AGAIN + harness.CLEARING))
                    listing = ["in", "pw"] if from_file else ["in"]
                    self.assertListing(listing + ([] if d.key is None and dst is None else ["out"]))
                    if from_file:
                        os.remove(self.path("pw"))

    def test_confirm_messages(self):
        # Written out once, so that the model cannot drift with the program (the progress
        # lines aside).
        self.write("in", data(1000))
        head = size_lines(1000, 42, 24, 1000) + PROMPT + b"\nPlease enter your password again\n"
        for lines, status, tail in [
            (PASSWORD + b"Fuzzy Lemon Kwartx\n", 1, b"Error: the passwords differ\n"),
            (PASSWORD, 1, b"Error: the input ended before the password was entered again\n"),
            (PASSWORD * 2, 0, b" \n" * 25 + b"The password checksum is 482.  Please wait ...\n"
             + finished(1)),
        ]:
            with self.subTest(lines=lines):
                self.assertResult(self.duradu(["--confirm", "in", "out"], lines), status, head + tail)


class Geometry(harness.Case):
    """Size, geometry and last-block lines for large sparse sources; no password, so nothing is read."""

    TABLE = [
        # size, wide, high, last block
        (9999, 100, 100, 9999),
        (10000, 81, 62, 4978),
        (19999, 100, 100, 9999),
        (25000, 100, 84, 8200),
        (65535, 100, 94, 9135),
        (230376, 96, 93, 7176),
        (6014098, 58, 58, 2630),
        (215811704, 49, 49, 220),
        (225102719, 49, 49, 1766),
        (327669999, 100, 100, 9999),
        (327670000, 100, 100, 10000),
        (5 * 2 ** 30, 100, 100, 9120),
    ]

    def test_sparse_sources(self):
        for size, wide, high, last in self.TABLE:
            with self.subTest(size=size):
                with open(self.path("big"), "wb") as f:
                    f.truncate(size)
                result = self.duradu(["big", "out"], b"")
                self.assertResult(result, 1, size_lines(size, wide, high, last) + PROMPT + NO_PASSWORD)
                self.assertFiles({"out": None})


class Failures(harness.Case):

    def test_read_error_in_the_first_block(self):
        # /proc/self/mem has size 0 and fails its first read: no record, so nothing of dst
        # is replaced, and a full device never sees a byte.
        mem = "/proc/self/mem"
        head = size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text + file_named(mem)
        self.write("out", b"old contents")
        for dst, left in [("out", b"old contents"), ("new", None), ("full device", None)]:
            with self.subTest(dst=dst):
                result = self.duradu([mem, self.device("full") if dst == "full device" else dst], PASSWORD)
                self.assertResult(result, 1, head, reason("Input/output error"))
                if dst == "full device":
                    self.assertDevice("full")
                else:
                    self.assertFiles({dst: left})


if __name__ == "__main__":
    harness.main()
