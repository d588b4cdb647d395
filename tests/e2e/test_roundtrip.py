"""Round trips through both built programs: sizes, passwords, wrong passwords."""

import os
import random
import subprocess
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
        # Without a terminal, only the checksum, the tail warning, the refusals and the
        # errors, vazazeva's end texts among them; standard error, the status and the file
        # as without the option. (what, program, arguments before the files, src, standard
        # input, the password file's bytes or None, the exact output, the status)
        plain = bytes(n * 31 % 256 for n in range(25000))
        self.write("plain", plain)
        wide, high, _ = harness.geometry(len(plain))
        enc = harness.encode(plain, harness.key_of(PASSWORD, wide), wide, high)
        self.write("enc", enc)
        self.write("cut.enc", enc[:-5])
        self.write("mark.enc", enc + b"\x1a")
        self.write("v2.enc", b"2" + enc[1:])
        # 1000 bytes: 42 columns, narrower than a long password.
        self.write("small", plain[:1000])
        longer = bytes(33 + n % 90 for n in range(50)) + b"\n"
        checksum = harness.checksum_line(harness.dialog(PASSWORD, wide).checksum)
        table = [
            ("the records", "duradu", [], "plain", PASSWORD, None, checksum, 0),
            ("the records", "vazazeva", ["--"], "enc", PASSWORD, None, checksum, 0),
            ("a password file", "duradu", ["--password-file", "pw"], "plain", b"", PASSWORD, checksum, 0),
            ("a password file", "vazazeva", ["--password-file", "pw"], "enc", b"", PASSWORD, checksum, 0),
            ("a short password first", "duradu", [], "plain", b"short\n" + PASSWORD, None, checksum, 0),
            ("a password past the width", "duradu", [], "small", longer, None,
             harness.TAIL_WARNING + harness.checksum_line(harness.dialog(longer, 42).checksum), 0),
            ("confirmed", "duradu", ["--confirm"], "plain", PASSWORD * 2, None, checksum, 0),
            ("the lines differ", "duradu", ["--confirm"], "plain", PASSWORD + b"Another password\n", None,
             harness.PASSWORDS_DIFFER, 1),
            ("no password", "vazazeva", [], "enc", b"short\n", None, harness.NO_PASSWORD, 1),
            ("no password in the file", "duradu", ["--password-file", "pw"], "plain", PASSWORD, b"", harness.NO_PASSWORD,
             1),
            ("cut short", "vazazeva", [], "cut.enc", PASSWORD, None, checksum + harness.UNEXPECTED_END, 1),
            ("a lone end-of-file mark", "vazazeva", [], "mark.enc", PASSWORD, None, checksum + harness.UNEXPECTED_END,
             0),
            ("another version", "vazazeva", [], "v2.enc", PASSWORD, None, harness.other_version(2), 1),
            ("src missing", "duradu", [], "missing", PASSWORD, None, harness.file_named("missing"), 1),
        ]
        for what, program, options, src, stdin, password_file, expected, status in table:
            with self.subTest(what, program=program):
                if password_file is not None:
                    self.write("pw", password_file)
                run = self.duradu if program == "duradu" else self.vazazeva
                loud = run(options + [src, "loud.out"], stdin)
                quiet = run(["--quiet"] + options + [src, "quiet.out"], stdin)
                self.assertEqual(loud.status, status, loud)
                self.assertResult(quiet, status, harness.quiet_output(loud.stdout), loud.stderr)
                self.assertEqual(quiet.stdout, expected)
                self.assertEqual(self.exists("quiet.out"), self.exists("loud.out"))
                if not self.exists("loud.out"):
                    continue
                if program == "vazazeva":
                    self.assertEqual(self.read("quiet.out"), self.read("loud.out"))
                else:
                    made = self.read("quiet.out")
                    key = harness.key_of(stdin if password_file is None else password_file, harness.parse(made).wide)
                    self.assertEqual(harness.decode(made, key), self.read(src))
                    self.assertEqual(len(made), len(self.read("loud.out")))
                os.remove(self.path("loud.out"))
                os.remove(self.path("quiet.out"))

    def test_password_file(self):
        # The lines read from FILE as from standard input, but for a last line that the end
        # of FILE cuts, which ends as a line feed would end it: the same transcript and key
        # as the same lines typed. Standard input holds another password, which would be
        # accepted were it read, but where it is FILE. (what, FILE's bytes, how FILE is
        # given, what a pipe keeps unread)
        line120 = bytes(33 + n % 90 for n in range(120)) + b"\n"
        table = [
            ("a file", PASSWORD, "file", None),
            ("short, then long", b"short\n" + PASSWORD, "file", None),
            ("carriage returns and a zero byte", b"Fuzzy Lemon\x00Kwartz\r\n", "file", None),
            ("a line cut at 99 bytes", line120, "file", None),
            ("no line feed at its end", b"Fuzzy Lemon Kwartz", "file", None),
            ("no line feed at its end, FILE /dev/stdin", b"Fuzzy Lemon Kwartz", "standard input", None),
            ("/dev/fd/N of a pipe, read only as far as the line", PASSWORD + b"left for later\n", "pipe",
             b"left for later\n"),
            ("/dev/fd/N of a pipe, a cut line read only to byte 99", line120, "pipe", line120[99:]),
            ("a process substitution", PASSWORD, "substitution", None),
        ]
        other = b"Another accepted password\n"
        plain = source(25000, random.Random(SEED + 3))
        self.write("plain", plain)
        wide = harness.geometry(len(plain))[0]
        for what, password, given, unread in table:
            for program in ("duradu", "vazazeva"):
                with self.subTest(what, program=program):
                    self.write("pw", password)
                    typed = harness.password_file_as_typed(password)
                    path = harness.DURADU if program == "duradu" else harness.VAZAZEVA
                    src, dst = ("plain", "enc") if program == "duradu" else ("reference.enc", "back")
                    reference = harness.run(path, [src, "reference"], typed, cwd=self.dir)
                    self.assertEqual(reference.status, 0)
                    if program == "duradu":
                        os.rename(self.path("reference"), self.path("reference.enc"))
                    if given == "file":
                        result = harness.run(path, ["--password-file", "pw", src, dst], other, cwd=self.dir)
                    elif given == "standard input":
                        with open(self.path("pw"), "rb") as pw:
                            result = harness.run(path, ["--password-file", "/dev/stdin", src, dst], cwd=self.dir,
                                                 stdin_file=pw)
                    elif given == "pipe":
                        read_end, write_end = os.pipe()
                        os.write(write_end, password)
                        os.close(write_end)
                        with os.fdopen(read_end, "rb") as pipe:
                            proc = subprocess.run([path, "--password-file", "/dev/fd/%d" % read_end, src, dst],
                                                  input=other, cwd=self.dir, stdout=subprocess.PIPE,
                                                  stderr=subprocess.PIPE, pass_fds=(read_end,),
                                                  timeout=harness.RUN_TIMEOUT)
                            self.assertEqual(pipe.read(), unread, "what the run left of the pipe")
                        result = harness.Result(proc.returncode, proc.stdout, proc.stderr)
                    else:
                        result = harness.run("bash", ["-c", '"$0" --password-file <(cat pw) "$1" "$2"', path, src,
                                                      dst], other, cwd=self.dir)
                    self.assertResult(result, 0, reference.stdout)
                    if program == "duradu":
                        self.assertEqual(result.stdout, harness.encryptor_transcript(len(plain), typed))
                        self.assertEqual(harness.decode(self.read("enc"), harness.key_of(typed, wide)), plain)
                    else:
                        self.assertFiles({"back": plain, "reference": plain})

    def test_password_file_without_a_final_line_feed(self):
        # The same FILE through --password-file ends its line as the terminal does, and on
        # standard input leaves it without a line feed, as before: a file encrypted that
        # way restores from `< FILE`, and the two keys differ.
        password = PASSWORD.rstrip(b"\n")
        plain = source(5000, random.Random(SEED + 5))
        self.write("plain", plain)
        self.write("pw", password)
        wide = harness.geometry(len(plain))[0]
        for what, args, stdin, key_line in [
            ("--password-file", ["--password-file", "pw"], None, PASSWORD),
            ("< FILE", [], "pw", password),
        ]:
            with self.subTest(what):
                with open(self.path(stdin or "plain"), "rb") as given:
                    enc = harness.run(harness.DURADU, args + ["plain", "enc"], cwd=self.dir, stdin_file=given)
                self.assertResult(enc, 0, harness.encryptor_transcript(len(plain), key_line))
                self.assertEqual(harness.decode(self.read("enc"), harness.key_of(key_line, wide)), plain)
                with open(self.path(stdin or "plain"), "rb") as given:
                    dec = harness.run(harness.VAZAZEVA, args + ["enc", "back"], cwd=self.dir, stdin_file=given)
                self.assertResult(dec, 0, harness.dialog(key_line, wide).text + finished(1))
                self.assertFiles({"back": plain})
        self.assertNotEqual(harness.key_of(PASSWORD, wide), harness.key_of(password, wide))

    def test_src_on_standard_input_with_a_password_file(self):
        # Standard input is src then, a pipe without a size.
        plain = source(5000, random.Random(SEED + 4))
        self.write("pw", PASSWORD)
        records = -(-len(plain) // 480)
        result = self.duradu(["--password-file", "pw", "/dev/stdin", "enc"], plain)
        self.assertResult(result, 0, harness.size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text
                          + finished(records))
        self.assertEqual(harness.decode(self.read("enc"), harness.key_of(PASSWORD, 32)), plain)
        result = self.vazazeva(["--password-file", "pw", "/dev/stdin", "back"], self.read("enc"))
        self.assertResult(result, 0, harness.dialog(PASSWORD, 32).text + finished(records))
        self.assertFiles({"back": plain})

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
