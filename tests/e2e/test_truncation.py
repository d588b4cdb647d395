"""Encrypted files cut short anywhere: the decryptor keeps exactly the completed blocks."""

import os

import harness
from harness import INCOMPLETE_HEADER, PASSWORD, UNEXPECTED_END, finished, other_version


def layout(data):
    """Header length and, per record, (start, end of its count field, end of its cells, count)."""
    parsed = harness.parse(data)
    return parsed.head, [(s.start, s.cells, s.end, count) for s, (count, _) in zip(parsed.spans, parsed.records)]


def expected_for_cut(data, cut, plain):
    """(standard output, status, dst) when the file ends after its first `cut` bytes;
    dst None when the run must leave none (it creates dst only to remove it again)."""
    head, spans = layout(data)
    prefix = data[:cut]
    if cut < head:
        # Every cut before the header's last comma leaves it incomplete.
        return (other_version(0) if not prefix else INCOMPLETE_HEADER), 1, None
    dialog = harness.dialog(PASSWORD, int(data.split(b",")[1])).text
    kept, complete = 0, 0
    for start, _, end, count in spans:
        if cut >= end:
            kept += count
            complete += 1
        elif cut > start:
            # Cut inside the first record: nothing was completed, so nothing replaced.
            return dialog + finished(complete) + UNEXPECTED_END, 1, plain[:kept] if complete else None
    return dialog + finished(complete), 0, plain[:kept]


class Truncation(harness.Case):

    def check_cuts(self, data, plain, cuts):
        for cut in cuts:
            with self.subTest(cut=cut):
                stdout, status, dst = expected_for_cut(data, cut, plain)
                if self.exists("out"):
                    os.remove(self.path("out"))
                self.write("cut.enc", data[:cut])
                result = self.vazazeva(["cut.enc", "out"], PASSWORD)
                self.assertGreaterEqual(result.status, 0, "ended by a signal")
                self.assertResult(result, status, stdout)
                self.assertFiles({"out": dst})

    def test_every_cut_of_a_tiny_file(self):
        # 2 x 3 cells, three records, the last one short.
        plain = b"Sixteen bytes!!\xff"
        data = harness.encode(plain, harness.key_of(PASSWORD), 2, 3)
        self.assertEqual(len(data), 30)
        self.check_cuts(data, plain, range(len(data) + 1))

    def test_cuts_near_every_boundary_of_a_real_file(self):
        plain = bytes((n * 131 + n // 97) & 255 for n in range(20000))
        self.write("plain", plain)
        self.assertEqual(self.duradu(["plain", "enc"], PASSWORD).status, 0)
        data = self.read("enc")
        head, spans = layout(data)
        self.assertEqual(len(spans), 3)
        boundaries = {0, head} | {b for start, field, end, _ in spans for b in (start + 1, field, end)}
        cuts = sorted({c for b in boundaries for c in range(b - 3, b + 4) if 0 <= c <= len(data)})
        self.check_cuts(data, plain, cuts)

    def test_cuts_across_batches_of_records(self):
        # 100 records: cuts around records 32, 33, 64 and 65 and inside the last one.
        plain = bytes((n * 7 + n // 1000) & 255 for n in range(1000000))
        self.write("plain", plain)
        self.assertEqual(self.duradu(["plain", "enc"], PASSWORD).status, 0)
        data = self.read("enc")
        _, spans = layout(data)
        self.assertEqual(len(spans), 100)
        cuts = set()
        for n in (31, 32, 63, 64):
            start, field, end, _ = spans[n]
            cuts |= {start - 1, start, start + 1, field, end - 1}
        cuts.add(len(data) - 1)
        self.check_cuts(data, plain, sorted(cuts))


if __name__ == "__main__":
    harness.main()
