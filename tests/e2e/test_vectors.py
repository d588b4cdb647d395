"""Known-answer vectors, in both directions, against the built programs."""

import os

import harness

NAMES = ["v1-1000", "v2-20000-long-password", "v3-31-short-password", "v4-10000-crlf-zero-byte", "v5-empty"]


def vector(name, ext):
    with open(os.path.join(harness.VECTORS, name + ext), "rb") as f:
        return f.read()


class Vectors(harness.Case):

    def test_vectors_are_all_present(self):
        found = sorted({f.rsplit(".", 1)[0] for f in os.listdir(harness.VECTORS) if f != "README.md"})
        self.assertEqual(found, sorted(NAMES))

    def test_decrypt(self):
        # The decryptor's dialog is the encryptor's without the three size lines.
        for name in NAMES:
            with self.subTest(name):
                self.write("in.enc", vector(name, ".enc"))
                result = self.vazazeva(["in.enc", "out"], vector(name, ".password"))
                self.assertResult(result, 0, vector(name, ".stdout").split(b"\n", 3)[3])
                self.assertFiles({"out": vector(name, ".plain")})

    def test_encrypt(self):
        for name in NAMES:
            with self.subTest(name):
                plain, password, enc = vector(name, ".plain"), vector(name, ".password"), vector(name, ".enc")
                self.write("in", plain)
                result = self.duradu(["in", "x"], password)
                self.assertResult(result, 0, vector(name, ".stdout"))
                x = self.read("x")
                self.assertEqual(len(x), len(enc))
                want, got = harness.parse(enc), harness.parse(x)
                self.assertEqual((got.wide, got.high), (want.wide, want.high))
                self.assertEqual([c for c, _ in got.records], [c for c, _ in want.records])
                size = want.wide * want.high
                for n, ((count, cells), (_, expected)) in enumerate(zip(got.records, want.records)):
                    if count == size:
                        self.assertEqual(cells, expected, "record %d" % (n + 1))
                # Every record, fillers dropped, decodes back to the source.
                self.assertEqual(harness.decode(x, harness.key_of(password, got.wide)), plain)


if __name__ == "__main__":
    harness.main()
