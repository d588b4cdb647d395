"""The files the tests of what a run leaves of dst use, on Linux and under wine alike.

An earlier dst that must survive every end before the first record; a small file and
its encryption in blocks of 4 x 3, whose records are short enough to cut anywhere;
and a plain text for duradu of a few records.
"""

import harness
from harness import PASSWORD, size_lines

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
