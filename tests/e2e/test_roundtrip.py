"""Round trips through both built programs: sizes, passwords, wrong passwords."""

import os
import random
import sys

import harness
from harness import PASSWORD, finished

SEED = int(os.environ.get("DURADU_E2E_SEED", "7301"))


def setUpModule():
    sys.stderr.write("random seed %d (set DURADU_E2E_SEED to repeat another)\n" % SEED)


def source(size, rng):
    """Random bytes with runs of 0 and 255 in them."""
    data = bytearray(rng.getrandbits(8 * size).to_bytes(size, "little")) if size else bytearray()
    for _ in range(min(8, size)):
        start = rng.randrange(size)
        data[start:start + 40] = bytes([rng.choice((0, 255))]) * len(data[start:start + 40])
    return bytes(data)


def checksum_line(stdout):
    return [line for line in stdout.split(b"\n") if line.startswith(b"The password checksum is ")]


class RoundTrip(harness.Case):

    def round_trip(self, plain, enc_password, dec_password=None):
        """Encrypts and decrypts with exact transcripts; returns both results."""
        dec_password = enc_password if dec_password is None else dec_password
        self.write("plain", plain)
        enc = self.duradu(["plain", "enc"], enc_password)
        self.assertResult(enc, 0, harness.encryptor_transcript(len(plain), enc_password))
        encrypted = self.read("enc")
        wide, high, _ = harness.geometry(len(plain))
        self.assertEqual(len(encrypted), harness.encrypted_length(len(plain)))
        self.assertTrue(encrypted.startswith(harness.header(wide, high)))
        dec = self.vazazeva(["enc", "back"], dec_password)
        records = -(-len(plain) // (wide * high))
        self.assertResult(dec, 0, harness.dialog(dec_password, wide).text + finished(records))
        return enc, dec

    def test_sizes(self):
        rng = random.Random(SEED)
        # 1,000,000 has a test of its own.
        sizes = [0, 1, 449, 450, 451, 480, 1000, 9999, 10000, 20000]
        sizes += sorted(rng.randrange(1, 3000000) for _ in range(3))
        for size in sizes:
            with self.subTest(size=size):
                plain = source(size, rng)
                self.round_trip(plain, PASSWORD)
                self.assertFiles({"back": plain})

    def test_whole_multiple_of_the_block(self):
        plain = source(1000000, random.Random(SEED))
        self.round_trip(plain, PASSWORD)
        parsed = harness.parse(self.read("enc"))
        self.assertEqual((parsed.wide, parsed.high), (100, 100))
        self.assertEqual([count for count, _ in parsed.records], [10000] * 100)
        self.assertFiles({"back": plain})

    def test_block_numbers_past_16_bits(self):
        # The smallest source with more than 32,767 records (57 x 57 cells); sparse, so all zeros.
        size = 122620312
        with open(self.path("plain"), "wb") as f:
            f.truncate(size)
        self.assertEqual(harness.geometry(size)[:2], (57, 57))
        enc = self.duradu(["plain", "enc"], PASSWORD)
        self.assertResult(enc, 0, harness.encryptor_transcript(size, PASSWORD))
        self.assertTrue(enc.stdout.endswith(b"Finished block number 37741\n"))
        self.assertEqual(os.path.getsize(self.path("enc")), harness.encrypted_length(size))
        dec = self.vazazeva(["enc", "back"], PASSWORD)
        self.assertResult(dec, 0, harness.dialog(PASSWORD, 57).text + finished(37741))
        self.assertEqual(os.path.getsize(self.path("back")), size)
        with open(self.path("back"), "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                self.assertEqual(chunk.count(0), len(chunk))

    def test_passwords(self):
        rng = random.Random(SEED + 1)
        printable = bytes(range(33, 127))

        def text(n):
            return bytes(rng.choice(printable) for _ in range(n))

        long60 = text(60)
        # (what, password for duradu, password for vazazeva, same checksum line): each pair must
        # restore the file; a 1000-byte file has width 42.
        table = [
            ("10 bytes", b"123456789\n", None, True),
            ("10 bytes without line end", b"0123456789", None, True),
            ("99 bytes", text(98) + b"\n", None, True),
            ("cut at 99", text(120) + b"\n", None, True),
            ("longer than the width", long60 + b"\n", None, True),
            ("width plus one", text(42) + b"\n", None, True),
            ("exactly the width", text(41) + b"\n", None, True),
            ("refused attempts first", b"short\n\n12345678\n" + PASSWORD, None, True),
            ("byte 255 and high bytes", bytes(range(200, 256)) + b"\n", None, True),
            ("CR LF and LF alike", b"Fuzzy Lemon Kwartz\r\n", PASSWORD, True),
            ("bytes behind a zero byte ignored", b"Fuzzy Lemon\x00one\n", b"Fuzzy Lemon\x00two\n", True),
            ("key bytes past the width unused", long60 + b"\n", long60[:42] + b"different tail\n", False),
        ]
        plain = source(1000, rng)
        for what, enc_password, dec_password, same_checksum in table:
            with self.subTest(what):
                enc, dec = self.round_trip(plain, enc_password, dec_password)
                self.assertFiles({"back": plain})
                self.assertEqual(len(checksum_line(enc.stdout)), 1)
                self.assertEqual(checksum_line(enc.stdout) == checksum_line(dec.stdout), same_checksum)

    def test_first_byte_does_not_enter_the_checksum(self):
        a = self.round_trip(b"x" * 100, b"Fuzzy Lemon Kwartz\n")[0]
        b = self.round_trip(b"x" * 100, b"Buzzy Lemon Kwartz\n")[0]
        self.assertEqual(checksum_line(a.stdout), checksum_line(b.stdout))

    def test_quiet(self):
        # The same run without the progress lines: everything else on standard output,
        # the status and the file are as without the option.
        plain = bytes(n * 31 % 256 for n in range(25000))
        self.write("plain", plain)
        for args, quiet_args in [(["plain", "enc"], ["--quiet", "plain", "enc"]),
                                 (["enc", "back"], ["--quiet", "--", "enc", "back"])]:
            program = self.duradu if args[0] == "plain" else self.vazazeva
            with self.subTest(program.__name__):
                loud = program(args, PASSWORD)
                self.assertEqual(loud.status, 0)
                self.assertIn(b"Finished block number 3\n", loud.stdout)
                made = self.read(args[1])
                quiet = program(quiet_args, PASSWORD)
                self.assertResult(quiet, 0, harness.without_progress(loud.stdout))
                if program == self.vazazeva:
                    self.assertEqual(self.read(args[1]), made)
                    self.assertEqual(made, plain)
                else:
                    self.assertEqual(harness.decode(self.read("enc"), harness.key_of(PASSWORD, harness.geometry(len(plain))[0])), plain)

    def test_wrong_password(self):
        rng = random.Random(SEED + 2)
        plain = source(20000, rng)
        wrong = b"Fuzzy Lemon Kwartz!\n"
        self.assertNotEqual(harness.dialog(wrong, 92).checksum, harness.dialog(PASSWORD, 92).checksum)
        self.round_trip(plain, PASSWORD, wrong)
        back = self.read("back")
        self.assertEqual(len(back), len(plain))
        differing = sum(1 for x, y in zip(back, plain) if x != y)
        self.assertGreater(differing, len(plain) * 9 // 10)


if __name__ == "__main__":
    harness.main()
