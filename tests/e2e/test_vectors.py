"""Known-answer vectors, in both directions, against the built programs: every vector
in the data directory, so that a new vector is a new file and nothing else."""

import harness


class Vectors(harness.Case):

    def test_every_vector_is_whole(self):
        names = harness.vector_names()
        self.assertTrue(names, "no vectors found in " + harness.VECTORS)
        for name in names:
            with self.subTest(name):
                self.assertEqual(sorted(harness.vector(name)), ["enc", "password", "plain", "stdout"])

    def test_decrypt(self):
        # The decryptor's dialog is the encryptor's without the three size lines.
        for name in harness.vector_names():
            with self.subTest(name):
                v = harness.vector(name)
                self.write("in.enc", v["enc"])
                result = self.vazazeva(["in.enc", "out"], v["password"])
                self.assertResult(result, 0, v["stdout"].split(b"\n", 3)[3])
                self.assertFiles({"out": v["plain"]})

    def test_encrypt(self):
        for name in harness.vector_names():
            with self.subTest(name):
                v = harness.vector(name)
                self.write("in", v["plain"])
                result = self.duradu(["in", "x"], v["password"])
                self.assertResult(result, 0, v["stdout"])
                x = self.read("x")
                self.assertEqual(len(x), len(v["enc"]))
                want, got = harness.parse(v["enc"]), harness.parse(x)
                self.assertEqual((got.wide, got.high), (want.wide, want.high))
                self.assertEqual([c for c, _ in got.records], [c for c, _ in want.records])
                size = want.wide * want.high
                for n, ((count, cells), (_, expected)) in enumerate(zip(got.records, want.records)):
                    if count == size:
                        self.assertEqual(cells, expected, "record %d" % (n + 1))
                # Every record, fillers dropped, decodes back to the source.
                self.assertEqual(harness.decode(x, harness.key_of(v["password"], got.wide)), v["plain"])


if __name__ == "__main__":
    harness.main()
