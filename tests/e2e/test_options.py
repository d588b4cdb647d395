"""Each program's options where a user reads of them: the options its --help lists (its
own entries, which test_refusals pins to the tests' copy of the help) are the options
its man page describes, with the same values, besides --help and --version."""

import os
import re

import harness

DOCS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs"))
PROGRAMS = ("duradu", "vazazeva")
ALONE = [("--help", None), ("--version", None)]


def man_page_options(program):
    """The options that the OPTIONS section of the program's man page describes, each as
    the tag of its paragraph (.TP): (name, the placeholder of its value, or None)."""
    with open(os.path.join(DOCS, program + ".1"), encoding="utf-8") as f:
        page = f.read()
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", page, re.M | re.S)
    assert section, "no OPTIONS section in %s.1" % program
    tags = re.findall(r"^\.TP\n(.*)$", section.group(1), re.M)
    options = []
    for tag in tags:
        found = re.fullmatch(r'\.BI? ((?:\\-|[a-z])+)(?: " ([A-Z]+)")?', tag)
        assert found, "%s.1: a paragraph of OPTIONS tagged %r, not an option" % (program, tag)
        options.append((found.group(1).replace("\\-", "-"), found.group(2)))
    return options


class Options(harness.Case):

    def listed(self, program):
        result = (self.duradu if program == "duradu" else self.vazazeva)(["--help"])
        self.assertEqual(result.status, 0, result)
        return harness.help_options(result.stdout)

    def test_the_man_page_describes_the_options_of_the_help(self):
        for program in PROGRAMS:
            with self.subTest(program):
                listed = self.listed(program)
                self.assertTrue(listed, "no option lines in the help")
                self.assertEqual(sorted(man_page_options(program)), sorted(listed + ALONE))


if __name__ == "__main__":
    harness.main()
