"""What both built programs do alike, one table with a row per program: closed standard
descriptors, a full device as dst, block numbers past 16 bits."""

import os

import harness
from harness import NO_PASSWORD, PASSWORD, PROMPT, finished, record, size_lines

OLD = b"old contents of dst"
SOURCE = harness.pattern(1000, salt=1)

# vazazeva's file: blocks of 4 x 3 under PASSWORD, three records of 12, 12 and 6 bytes.
W, H = 4, 3
PLAIN = harness.pattern(30, salt=2)
ENC = harness.encode(PLAIN, harness.key_of(PASSWORD), W, H)
HEAD = harness.header(W, H)
DIALOG = harness.dialog(PASSWORD, W).text


class StandardDescriptors(harness.Case):
    """A closed standard descriptor is not taken by src or dst: the password comes only
    from standard input, and dst holds only the program's output."""

    CLOSED = [(0,), (1,), (2,), (1, 2), (0, 1), (0, 2), (0, 1, 2)]

    def runs(self):
        """Per program: src's name and bytes, dst before the run (None: no file), the
        standard output when standard input is closed and when it holds the password, and
        a check of dst after a run given the password. Each src starts with a line of 10
        bytes or more: were it read as the password, it would be accepted."""
        source = b"src as password\n" + SOURCE
        # "password 12\n" stands where a count belongs: a block of count 0, then 3 records.
        enc = HEAD + b"password 12\n" + ENC[len(HEAD):]

        def encrypted(out):
            return (len(out) == harness.encrypted_length(len(source))
                    and harness.decode(out, harness.key_of(PASSWORD)) == source)

        return [
            ("duradu", "in", source, None, harness.encryptor_transcript(len(source), b""),
             harness.encryptor_transcript(len(source), PASSWORD), encrypted),
            ("vazazeva", "in.enc", enc, OLD, PROMPT + NO_PASSWORD, DIALOG + finished(4), lambda out: out == PLAIN),
        ]

    def test_closed(self):
        for program, src, data, before, without_password, with_password, written in self.runs():
            for fds in self.CLOSED:
                with self.subTest(program, closed=fds):
                    for name in self.listing():
                        os.remove(self.path(name))
                    self.write(src, data)
                    if before is not None:
                        self.write("out", before)
                    run = self.duradu if program == "duradu" else self.vazazeva
                    result = run([src, "out"], PASSWORD, preexec_fn=harness.close_descriptors(fds))
                    if 0 in fds:
                        self.assertEqual(result.status, 1)
                        self.assertFiles({"out": before})
                        if 1 not in fds:
                            self.assertEqual(result.stdout, without_password)
                    else:
                        self.assertEqual(result.status, 0)
                        self.assertTrue(written(self.read("out")), "dst holds the program's output alone")
                        if 1 not in fds:
                            self.assertEqual(result.stdout, with_password)
                    if 2 not in fds:
                        self.assertEqual(result.stderr, b"")
                    self.assertListing([src] + ([] if 0 in fds and before is None else ["out"]))


class FullDevice(harness.Case):
    """A full device as dst: the run stops at its first write, with status 255, and no
    record is reported finished."""

    # (program, size of the plain text: duradu's src, or what vazazeva's src encrypts)
    SIZES = [("duradu", 0), ("duradu", 1000), ("duradu", 20000), ("duradu", 1000000),
             ("vazazeva", 1000), ("vazazeva", 30000), ("vazazeva", 1000000)]

    def test_full_device(self):
        for program, size in self.SIZES:
            with self.subTest(program, size=size):
                plain = harness.pattern(size, salt=size % 251)
                wide, high, last = harness.geometry(size)
                dialog = harness.dialog(PASSWORD, wide).text
                if program == "duradu":
                    self.write("in", plain)
                    result = self.duradu(["in", self.device("full")], PASSWORD)
                    self.assertStoppedAtFullDevice(result, size_lines(size, wide, high, last) + dialog)
                else:
                    self.write("plain", plain)
                    self.assertEqual(self.duradu(["plain", "in.enc"], PASSWORD).status, 0)
                    result = self.vazazeva(["in.enc", self.device("full")], PASSWORD)
                    self.assertStoppedAtFullDevice(result, dialog)


class BlockNumbers(harness.Case):
    """More than 32,767 records: their numbers, every record in its place."""

    # The smallest plain text with more than 32,767 records of duradu's own (57 x 57).
    SIZE = 122620312
    # Records of 2 x 1 cells keep 33,000 records small; every one is the same block.
    SMALL = 33000

    def test_past_16_bits(self):
        self.assertEqual(harness.geometry(self.SIZE)[:2], (57, 57))
        plain = harness.pattern(self.SIZE)
        self.write("plain", plain)
        self.write("small.enc", b"3,2,1," + record(2, harness.shuffle(b"\x00\xff", harness.key_of(PASSWORD), 2, 1))
                   * self.SMALL)

        def encrypted(name):
            with open(self.path(name), "rb") as f:
                head = f.read(8)
            return head == b"3,57,57," and os.path.getsize(self.path(name)) == harness.encrypted_length(self.SIZE)

        def restored(name):
            return (os.path.getsize(self.path(name)) == self.SIZE
                    and harness.file_digest(self.path(name)) == harness.file_digest(self.path("plain")))

        # (program, src, dst, standard output, check of dst), in order: the second row
        # restores what the first wrote.
        rows = [
            ("duradu", "plain", "enc", harness.encryptor_transcript(self.SIZE, PASSWORD), encrypted),
            ("vazazeva", "enc", "back", harness.dialog(PASSWORD, 57).text + finished(37741), restored),
            ("vazazeva", "small.enc", "out", harness.dialog(PASSWORD, 2).text + finished(self.SMALL),
             lambda name: self.read(name) == b"\x00\xff" * self.SMALL),
        ]
        self.assertEqual(harness.encrypted_length(self.SIZE), 8 + 37740 * (5 + 3249) + 5 + 3249)
        for program, src, dst, stdout, written in rows:
            with self.subTest(program, src=src):
                run = self.duradu if program == "duradu" else self.vazazeva
                self.assertResult(run([src, dst], PASSWORD), 0, stdout)
                self.assertTrue(written(dst), "%s as the run must leave it" % dst)


if __name__ == "__main__":
    harness.main()
