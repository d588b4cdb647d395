"""Files mean the same bytes on every processor: builds for several systems, native or
under an emulator, each decrypt the known-answer vectors and every file each of the
others encrypted, and write the same full records.

    python3 test_portability.py --system NAME=BUILD[:EMULATOR] ... [unittest arguments]

BUILD is a build directory, whose duradu/duradu and vazazeva/vazazeva are run, with
EMULATOR (a command and its options, e.g. "qemu-s390x -L /usr/s390x-linux-gnu") in
front of them when given. scripts/cross.sh runs it for x86-64, aarch64 and s390x.
"""

import argparse
import os
import shlex
import sys
import unittest

import harness

# name -> (duradu command, vazazeva command), each a list of words.
SYSTEMS = {}

# Byte values above 127 (signed or unsigned char), a CR LF line end, and a line
# longer than any page is wide.
PASSWORDS = [
    b"Fuzzy Lemon Kwartz\n",
    "Grüße aus Köln, ½ € ÿ\n".encode(),
    b"carriage return\r\n",
    bytes(range(128, 255)) + b"\n",
]

# Sizes across the geometries: the smallest page, one block, several blocks with a
# partial last one, whole 100 x 100 blocks (no fillers), more than one pipeline batch.
SIZES = [1, 31, 1000, 10000, 20000, 123457, 1000000]


def sample(size, salt):
    unit = bytes((n * 197 + salt * 31 + 7) % 256 for n in range(241))
    return (unit * (size // len(unit) + 1))[:size]


class Portability(harness.Case):
    scratch_prefix = "duradu-portability-"

    def run_on(self, system, program, args, stdin):
        command = SYSTEMS[system][program]
        return harness.run(command[0], command[1:] + list(args), stdin, cwd=self.dir)

    def test_every_system_decrypts_the_vectors(self):
        names = harness.vector_names()
        self.assertTrue(names, "no vectors found in " + harness.VECTORS)
        for system in SYSTEMS:
            for name in names:
                with self.subTest(system=system, vector=name):
                    v = harness.vector(name)
                    self.write("in.enc", v["enc"])
                    out = system + "-" + name
                    result = self.run_on(system, "vazazeva", ["in.enc", out], v["password"])
                    # The decryptor's dialog is the encryptor's without the three size lines.
                    self.assertResult(result, 0, v["stdout"].split(b"\n", 3)[3])
                    self.assertFiles({out: v["plain"]})

    def test_each_system_decrypts_what_each_encrypted(self):
        for n, size in enumerate(SIZES):
            password = PASSWORDS[n % len(PASSWORDS)]
            plain = sample(size, n)
            with self.subTest(size=size, password=password):
                self.write("plain", plain)
                encrypted = {}
                for system in SYSTEMS:
                    enc = "plain.enc-" + system
                    result = self.run_on(system, "duradu", ["plain", enc], password)
                    self.assertResult(result, 0, harness.encryptor_transcript(size, password))
                    encrypted[system] = self.read(enc)
                self.assertSameFullRecords(encrypted)
                wide, high, _ = harness.geometry(size)
                dialog = harness.dialog(password, wide)
                for source in SYSTEMS:
                    for system in SYSTEMS:
                        out = "out-%s-from-%s" % (system, source)
                        result = self.run_on(system, "vazazeva", ["plain.enc-" + source, out], password)
                        blocks = -(-size // (wide * high))
                        self.assertResult(result, 0, dialog.text + harness.finished(blocks))
                        self.assertFiles({out: plain})
                        os.remove(self.path(out))

    def assertSameFullRecords(self, encrypted):
        """Header, counts and every record without fillers alike on every system."""
        first = next(iter(encrypted))
        want = harness.parse(encrypted[first])
        size = want.wide * want.high
        for system, data in encrypted.items():
            got = harness.parse(data)
            self.assertEqual(data[:got.head], encrypted[first][:want.head], "%s header" % system)
            self.assertEqual([c for c, _ in got.records], [c for c, _ in want.records], "%s counts" % system)
            for n, ((count, cells), (_, expected)) in enumerate(zip(got.records, want.records)):
                if count == size and cells != expected:
                    self.fail("record %d of %s differs from %s's" % (n + 1, system, first))


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--system", action="append", required=True, metavar="NAME=BUILD[:EMULATOR]")
    options, rest = parser.parse_known_args()
    for given in options.system:
        name, _, where = given.partition("=")
        build, _, emulator = where.partition(":")
        words = shlex.split(emulator)
        SYSTEMS[name] = {program: words + [os.path.abspath(os.path.join(build, program, program))]
                         for program in ("duradu", "vazazeva")}
    if len(SYSTEMS) < 2:
        parser.error("give two systems or more")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
