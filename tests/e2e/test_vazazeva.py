"""The built decryptor on crafted encrypted files (tests/data/crafted), and failures."""

import os

import harness
from harness import PASSWORD, UNEXPECTED_END, file_named, reason, record

OLD = b"old contents of dst"


def crafted(name):
    """The crafted case of that name."""
    return next(case for case in harness.crafted_cases() if case.name == name)


class Crafted(harness.Case):

    def test_every_case_is_whole(self):
        # Each file of the directory belongs to a case of its table, and each case has its
        # file and its output.
        cases = harness.crafted_cases()
        self.assertTrue(cases, "no cases in " + harness.CRAFTED)
        names = [case.name for case in cases]
        self.assertEqual(len(set(names)), len(names), "a name given twice")
        parts = {case.name + ext for case in cases for ext in (".enc", ".stdout")}
        parts |= {case.name + ".dst" for case in cases if case.dst is not None}
        self.assertEqual(harness.crafted_files(), sorted(parts))
        for case in cases:
            with self.subTest(case.name):
                self.assertIn(case.status, (0, 1))

    def test_crafted_files(self):
        password = harness.crafted_password()
        for case in harness.crafted_cases():
            for before in (None, OLD):
                with self.subTest(case.name, dst=before):
                    if self.exists("out"):
                        os.remove(self.path("out"))
                    self.write("in.enc", case.enc)
                    if before is not None:
                        self.write("out", before)
                    self.assertResult(self.vazazeva(["in.enc", "out"], password), case.status, case.stdout)
                    self.assertFiles({"in.enc": case.enc, "out": before if case.dst is None else case.dst})


class Failures(harness.Case):

    def test_full_device_with_many_small_blocks(self):
        # Thousands of 2-byte blocks fit in the stream's buffer: their progress lines wait
        # for it to be handed over all the same, and none of them is printed.
        data = b"3,2,1," + record(2, harness.shuffle(b"\x00\xff", harness.key_of(PASSWORD), 2, 1)) * 5000
        self.write("in.enc", data)
        result = self.vazazeva(["in.enc", self.device("full")], PASSWORD)
        self.assertStoppedAtFullDevice(result, harness.dialog(PASSWORD, 2).text)

    def test_full_device_after_the_input_ended_inside_a_block(self):
        # The restored bytes of these small blocks wait in the stream's buffer, so the cut is
        # found before the final write fails: both are reported, and the first failure decides
        # the status (1 for the cut; 255 when the end is only a byte 26 mark, which is no failure).
        # No block reached dst, so none is reported finished.
        full = file_named(self.device("full"))
        dialog = harness.dialog(harness.crafted_password(), 4).text
        for name, status in [("cut-inside-a-block", 1), ("trailing-byte-26", 255)]:
            with self.subTest(name):
                self.write("in.enc", crafted(name).enc)
                result = self.vazazeva(["in.enc", self.device("full")], harness.crafted_password())
                stdout = dialog + UNEXPECTED_END + full
                self.assertResult(result, status, stdout, reason("No space left on device"))
                self.assertDevice("full")


if __name__ == "__main__":
    harness.main()
