"""The built decryptor on crafted encrypted files, refusals and failures."""

import harness
from harness import (INCOMPLETE_HEADER, PASSWORD, UNEXPECTED_END, bad_geometry, file_named, finished,
                     other_version, reason, record)

KEY = harness.key_of(PASSWORD)
OLD = b"old contents of dst"

# Characters that a count read would take into a number or skip.
NUMBERISH = set(b"0123456789+- \t\n\v\f\r")

W, H = 4, 3
HEAD = harness.header(W, H)
SIZE = W * H


def block(seed):
    """A plain block whose encryption starts with a byte that cannot begin a count field."""
    for n in range(256):
        plain = bytes((seed * 37 + i * 11 + n) & 255 for i in range(SIZE))
        cells = harness.shuffle(plain, KEY, W, H)
        if cells[0] not in NUMBERISH:
            return plain, cells
    raise AssertionError("no suitable block")


(B1, E1), (B2, E2), (B3, E3) = block(1), block(2), block(3)
DIALOG = harness.dialog(PASSWORD, W).text
RECORDS = HEAD + record(12, E1) + record(12, E2) + record(5, E3)
RESTORED = B1 + B2 + B3[:5]


def garbage(cells):
    """What the decryptor restores from these cells, whatever they are."""
    return harness.unshuffle(cells, KEY, W, H)


# (what, encrypted file, expected standard output, exit status, expected dst)
CRAFTED = [
    # Ends of the input.
    ("header only", HEAD, DIALOG, 0, b""),
    ("three records", RECORDS, DIALOG + finished(3), 0, RESTORED),
    ("trailing line end", RECORDS + b"\n", DIALOG + finished(3), 0, RESTORED),
    ("trailing white space", RECORDS + b" \t\r\n\v\f", DIALOG + finished(3), 0, RESTORED),
    ("trailing plus sign", RECORDS + b"+", DIALOG + finished(3), 0, RESTORED),
    ("header then a minus sign", HEAD + b"-", DIALOG, 0, b""),
    ("trailing white space then a minus sign", RECORDS + b" \r\n-", DIALOG + finished(3), 0, RESTORED),
    ("trailing sign then another byte", RECORDS + b"-x", DIALOG + finished(3) + UNEXPECTED_END, 1, RESTORED),
    ("trailing byte 26", RECORDS + b"\x1a", DIALOG + finished(3) + UNEXPECTED_END, 0, RESTORED),
    ("header then byte 26", HEAD + b"\x1a", DIALOG + UNEXPECTED_END, 0, b""),
    ("line end then byte 26", RECORDS + b"\r\n\x1a", DIALOG + finished(3) + UNEXPECTED_END, 0, RESTORED),
    ("two bytes 26", RECORDS + b"\x1a\x1a", DIALOG + finished(3) + UNEXPECTED_END, 1, RESTORED),
    ("byte 26 then a line end", RECORDS + b"\x1a\n", DIALOG + finished(3) + UNEXPECTED_END, 1, RESTORED),
    ("a count then byte 26", RECORDS + b"5,\x1a", DIALOG + finished(3) + UNEXPECTED_END, 1, RESTORED),
    ("another trailing byte", RECORDS + b"x", DIALOG + finished(3) + UNEXPECTED_END, 1, RESTORED),
    ("cut inside a block", RECORDS[:-1], DIALOG + finished(2) + UNEXPECTED_END, 1, B1 + B2),
    ("cut inside the first block", HEAD + record(12, E1)[:-1], DIALOG + UNEXPECTED_END, 1, OLD),
    ("cut right after the first count's comma", HEAD + b"12,", DIALOG + UNEXPECTED_END, 1, OLD),
    ("cut after a block's first cell", HEAD + record(12, E1) + b"12," + E2[:1],
     DIALOG + finished(1) + UNEXPECTED_END, 1, B1),
    ("cut inside a count field", HEAD + record(12, E1) + record(12, E2) + b"1",
     DIALOG + finished(2) + UNEXPECTED_END, 1, B1 + B2),
    ("cut right after a count's comma", HEAD + record(12, E1) + record(12, E2) + b"5,",
     DIALOG + finished(2) + UNEXPECTED_END, 1, B1 + B2),
    # Count fields.
    ("later count field without a number keeps the count", HEAD + record(5, E1) + E2,
     DIALOG + finished(2), 0, B1[:5] + B2[:5]),
    ("white space before a missing count is consumed", HEAD + record(5, E1) + b" \n\t" + E2,
     DIALOG + finished(2), 0, B1[:5] + B2[:5]),
    ("first count field without a number counts 0", HEAD + E1 + record(12, E2),
     DIALOG + finished(2), 0, B2),
    ("count with a plus sign", HEAD + b"+12," + E1, DIALOG + finished(1), 0, B1),
    ("count behind white space", HEAD + b" \r\n7," + E1, DIALOG + finished(1), 0, B1[:7]),
    ("count with leading zeros", HEAD + b"0007," + E1, DIALOG + finished(1), 0, B1[:7]),
    ("count 0", HEAD + record(0, E1) + record(12, E2), DIALOG + finished(2), 0, B2),
    ("negative count", HEAD + record(-3, E1) + record(12, E2), DIALOG + finished(2), 0, B2),
    ("count larger than the block", HEAD + record(13, E1) + record(999, E2), DIALOG + finished(2), 0, B1 + B2),
    ("count past 16 bits", HEAD + record(65541, E1), DIALOG + finished(1), 0, B1),
    ("negative count past 16 bits", HEAD + record(-65531, E1), DIALOG + finished(1), 0, b""),
    ("count past 64 bits", HEAD + record(10 ** 30, E1), DIALOG + finished(1), 0, B1),
    ("negative count past 64 bits", HEAD + record(-10 ** 30, E1), DIALOG + finished(1), 0, b""),
    ("space before a count's comma", HEAD + b"12 ," + E1[:10],
     DIALOG + finished(1), 0, garbage(b" ," + E1[:10])),
    ("other character in a comma's place", HEAD + b"12;" + E1[:11],
     DIALOG + finished(1), 0, garbage(b";" + E1[:11])),
    # Accepted headers.
    ("leading spaces in the header", b" 3, 4,  3," + record(12, E1), DIALOG + finished(1), 0, B1),
    ("plus signs in the header", b"+3,+4,+3," + record(12, E1), DIALOG + finished(1), 0, B1),
    ("line ends and tabs in the header", b"\r\n3,\t4,\n3," + record(12, E1), DIALOG + finished(1), 0, B1),
    ("leading zeros in the header", b"003,04,03," + record(12, E1), DIALOG + finished(1), 0, B1),
    ("smallest geometry", b"3,2,1," + record(2, harness.shuffle(b"ab", KEY, 2, 1)),
     harness.dialog(PASSWORD, 2).text + finished(1), 0, b"ab"),
    ("largest geometry", b"3,100,100,", harness.dialog(PASSWORD, 100).text, 0, b""),
    # Refused headers: no password asked, dst left as it was.
    ("version 2", b"2,4,3," + record(12, E1), other_version(2), 1, OLD),
    ("version 4", b"4,4,3," + record(12, E1), other_version(4), 1, OLD),
    ("version 3 plus 65536", b"65539,4,3," + record(12, E1), other_version(65539), 1, OLD),
    ("negative version", b"-3,4,3,", other_version(-3), 1, OLD),
    ("version past 64 bits", b"99999999999999999999999,4,3,", other_version(2 ** 63 - 1), 1, OLD),
    ("negative version past 64 bits", b"-99999999999999999999999,4,3,", other_version(-2 ** 63), 1, OLD),
    ("empty file", b"", other_version(0), 1, OLD),
    ("text", b"hello, world\n", other_version(0), 1, OLD),
    ("comma first", b",4,3," + record(12, E1), other_version(0), 1, OLD),
    ("width 1", b"3,1,3,", bad_geometry(1, 3), 1, OLD),
    ("width 101", b"3,101,3,", bad_geometry(101, 3), 1, OLD),
    ("negative width", b"3,-4,3,", bad_geometry(-4, 3), 1, OLD),
    ("width 4 plus 65536", b"3,65540,3," + record(12, E1), bad_geometry(65540, 3), 1, OLD),
    ("height 0", b"3,4,0,", bad_geometry(4, 0), 1, OLD),
    ("height 101", b"3,4,101,", bad_geometry(4, 101), 1, OLD),
    ("height 3 plus 65536", b"3,4,65539," + record(12, E1), bad_geometry(4, 65539), 1, OLD),
    ("version alone", b"3", INCOMPLETE_HEADER, 1, OLD),
    ("version and comma", b"3,", INCOMPLETE_HEADER, 1, OLD),
    ("no height", b"3,4,", INCOMPLETE_HEADER, 1, OLD),
    ("no height or comma", b"3,4", INCOMPLETE_HEADER, 1, OLD),
    ("header without its last comma", HEAD[:-1], INCOMPLETE_HEADER, 1, OLD),
    ("space before the first comma", b"3 ,4,3," + record(12, E1), INCOMPLETE_HEADER, 1, OLD),
    ("space before the second comma", b"3,4 ,3," + record(12, E1), INCOMPLETE_HEADER, 1, OLD),
    ("width not a number", b"3,x,3," + record(12, E1), INCOMPLETE_HEADER, 1, OLD),
]


class Crafted(harness.Case):

    def test_crafted_files(self):
        self.assertEqual(len({what for what, *_ in CRAFTED}), len(CRAFTED))
        for what, data, stdout, status, dst in CRAFTED:
            with self.subTest(what):
                self.write("in.enc", data)
                self.write("out", OLD)
                self.assertResult(self.vazazeva(["in.enc", "out"], PASSWORD), status, stdout)
                self.assertFiles({"in.enc": data, "out": dst})


class RealRecords(harness.Case):
    """Tails added to a file that duradu wrote: two records of 81 x 62."""

    def test_tails(self):
        plain = bytes((n * 7 + n // 300) & 255 for n in range(10000))
        self.write("plain", plain)
        self.assertEqual(self.duradu(["plain", "enc"], PASSWORD).status, 0)
        real = self.read("enc")
        self.assertEqual([c for c, _ in harness.parse(real).records], [5022, 4978])
        dialog = harness.dialog(PASSWORD, 81).text
        cut = len(real) - 81 * 62 - len(b"4978,")
        table = [
            ("as written", real, dialog + finished(2), 0, plain),
            ("trailing line end", real + b"\r\n", dialog + finished(2), 0, plain),
            ("trailing byte 26", real + b"\x1a", dialog + finished(2) + UNEXPECTED_END, 0, plain),
            ("byte 26 and more", real + b"\x1a" * 128, dialog + finished(2) + UNEXPECTED_END, 1, plain),
            ("last block cut", real[:-1], dialog + finished(1) + UNEXPECTED_END, 1, plain[:5022]),
            ("last record gone", real[:cut], dialog + finished(1), 0, plain[:5022]),
        ]
        for what, data, stdout, status, dst in table:
            with self.subTest(what):
                self.write("in.enc", data)
                self.assertResult(self.vazazeva(["in.enc", "out"], PASSWORD), status, stdout)
                self.assertFiles({"out": dst})


class Failures(harness.Case):

    def test_full_device_with_many_small_blocks(self):
        # Thousands of 2-byte blocks fit in the stream's buffer: their progress lines wait
        # for it to be handed over all the same, and none of them is printed.
        data = b"3,2,1," + record(2, harness.shuffle(b"\x00\xff", KEY, 2, 1)) * 5000
        self.write("in.enc", data)
        result = self.vazazeva(["in.enc", self.device("full")], PASSWORD)
        self.assertStoppedAtFullDevice(result, harness.dialog(PASSWORD, 2).text)

    def test_full_device_after_the_input_ended_inside_a_block(self):
        # The restored bytes of these small blocks wait in the stream's buffer, so the cut is
        # found before the final write fails: both are reported, and the first failure decides
        # the status (1 for the cut; 255 when the end is only a byte 26 mark, which is no failure).
        # No block reached dst, so none is reported finished.
        full = file_named(self.device("full"))
        for what, data, stdout, status in [
            ("cut inside a block", RECORDS[:-1], DIALOG + UNEXPECTED_END + full, 1),
            ("trailing byte 26", RECORDS + b"\x1a", DIALOG + UNEXPECTED_END + full, 255),
        ]:
            with self.subTest(what):
                self.write("in.enc", data)
                result = self.vazazeva(["in.enc", self.device("full")], PASSWORD)
                self.assertResult(result, status, stdout, reason("No space left on device"))
                self.assertDevice("full")


if __name__ == "__main__":
    harness.main()
