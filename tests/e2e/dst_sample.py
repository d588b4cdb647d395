"""What the tests of what a run leaves of dst share, on Linux and under wine alike.

An earlier dst that must survive every end before the first record; a small file and
its encryption in blocks of 4 x 3, whose records are short enough to cut anywhere; a
plain text for duradu of a few records; and the cases that end the same on every
system, to which each runner adds its own.
"""

import harness
from harness import (INCOMPLETE_HEADER, PASSWORD, UNEXPECTED_END, bad_geometry, finished, other_version,
                     size_lines)

OLD = b"the only copy of something precious\n"
W, H = 4, 3
PLAIN = bytes((n * 37 + 11) & 255 for n in range(30))
ENC = harness.encode(PLAIN, harness.key_of(PASSWORD), W, H)
HEAD = harness.header(W, H)
RECORD = len(b"12,") + W * H
DIALOG = harness.dialog(PASSWORD, W).text
DURADU_PLAIN = bytes(range(256)) * 4
DURADU_WIDE = harness.geometry(len(DURADU_PLAIN))[0]
DURADU_HEAD = size_lines(len(DURADU_PLAIN), *harness.geometry(len(DURADU_PLAIN)))
# What a case expects of dst when the run must leave it as it found it.
KEEP = "as found"


def encryption_of(plain):
    """Checks a file duradu wrote for `plain`: fillers are random, so the model decodes it."""
    def check(data):
        return harness.decode(data, harness.key_of(PASSWORD, harness.parse(data).wide)) == plain
    return check


# (what, program, src, stdin, stdout, stderr, status, what dst holds after: KEEP, bytes
# or a check of them)
SHARED_CASES = [
    # Ends before the first record: dst as found.
    ("other version", "vazazeva", b"4" + ENC[1:], PASSWORD, other_version(4), b"", 1, KEEP),
    ("swapped arguments", "vazazeva", PLAIN + b"not an encrypted file", PASSWORD, other_version(0), b"", 1, KEEP),
    ("empty src", "vazazeva", b"", PASSWORD, other_version(0), b"", 1, KEEP),
    ("incomplete header", "vazazeva", HEAD[:-2], PASSWORD, INCOMPLETE_HEADER, b"", 1, KEEP),
    ("invalid geometry", "vazazeva", b"3,101,3," + ENC[len(HEAD):], PASSWORD, bad_geometry(101, 3), b"", 1, KEEP),
    ("cut inside the first block", "vazazeva", ENC[:len(HEAD) + RECORD - 1], PASSWORD, DIALOG + UNEXPECTED_END, b"",
     1, KEEP),
    # Ends that replace dst.
    ("empty src", "duradu", b"", PASSWORD, size_lines(0, 32, 15, 0) + harness.dialog(PASSWORD, 32).text, b"", 0,
     harness.header(32, 15)),
    ("records", "duradu", DURADU_PLAIN, PASSWORD,
     DURADU_HEAD + harness.dialog(PASSWORD, DURADU_WIDE).text + finished(1), b"", 0, encryption_of(DURADU_PLAIN)),
    ("header alone", "vazazeva", HEAD, PASSWORD, DIALOG, b"", 0, b""),
    ("end-of-file mark alone", "vazazeva", HEAD + b"\x1a", PASSWORD, DIALOG + UNEXPECTED_END, b"", 0, b""),
    ("cut in the second block", "vazazeva", ENC[:len(HEAD) + RECORD + 5], PASSWORD,
     DIALOG + finished(1) + UNEXPECTED_END, b"", 1, PLAIN[:12]),
    # A block that keeps no byte is still complete: it replaces dst, with nothing.
    ("count 0, then cut inside the next block", "vazazeva",
     HEAD + b"0," + ENC[len(HEAD) + len(b"12,"):len(HEAD) + RECORD + 5], PASSWORD,
     DIALOG + finished(1) + UNEXPECTED_END, b"", 1, b""),
]
