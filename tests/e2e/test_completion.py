"""The bash completion of both programs: the options each program's --help lists, only
where the command line takes them, --help and --version as the first word, and file
names everywhere else.

The completion function is called as bash calls it, with COMP_WORDS and COMP_CWORD
set; what it leaves in COMPREPLY is what is offered. No reply leaves the word to the
shell's completion of file names, which the registration asks for (-o default).
"""

import os
import re
import subprocess

import harness

COMPLETION = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "completion",
                                           "duradu.bash"))
PROGRAMS = ("duradu", "vazazeva")

# Sources the completion, then calls the function registered for the command word's
# last part, as bash would, with the words given; prints the reply, one a line.
CALL = r"""
source "$0" || exit 2
registered=$(complete -p "${1##*/}") || exit 3
function=${registered##*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def completed(words):
    """What the completion offers for the command line `words`, whose last is the word
    being completed."""
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", CALL, COMPLETION] + words, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
    assert proc.returncode == 0 and not proc.stderr, (words, proc.returncode, proc.stderr)
    return [line for line in proc.stdout.decode().split("\n") if line]


def registration(program):
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", 'source "$0" && complete -p "$1"', COMPLETION,
                           program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
    return proc.returncode, proc.stdout.decode()


# What a case offers when it is every option the program's --help lists, and what the
# first word offers: those, --help and --version.
LISTED = "the options of --help"
FIRST = "the options of --help, --help and --version"
ALONE = ["--help", "--version"]


class Completion(harness.Case):

    def help_options(self, program):
        """The options that the program's --help lists, one a line."""
        result = (self.duradu if program == "duradu" else self.vazazeva)(["--help"])
        self.assertEqual(result.status, 0, result)
        return [option.decode() for option in re.findall(rb"^  (--[a-z-]+)", result.stdout, re.M)]

    def test_every_option_of_the_help_and_no_other(self):
        for program in PROGRAMS:
            for cur in ("-", "--"):
                with self.subTest(program, cur=cur):
                    listed = self.help_options(program)
                    self.assertTrue(listed, "no option lines in the help")
                    self.assertEqual(sorted(completed([program, cur])), sorted(listed + ALONE))
                    self.assertEqual(sorted(completed([program, "--quiet", cur])),
                                     sorted(o for o in listed if o != "--quiet"))

    def test_registered_under_both_names_with_file_names_after(self):
        for program in PROGRAMS:
            with self.subTest(program):
                status, registered = registration(program)
                self.assertEqual(status, 0, "no completion for %s" % program)
                self.assertIn(" -o default ", registered)
                self.assertTrue(registered.rstrip("\n").endswith(" " + program), registered)

    # (the command line up to the word being completed, that word, what is offered: no
    # reply is file names). Options only first, each once, --help and --version only as
    # the first word; the value of --password-file (after a space or "=", which bash
    # splits off as a word of its own) is a file name; after "--", a name, --help or
    # --version, names only.
    CASES = [
        (["duradu"], "--h", ["--help"]),
        (["vazazeva"], "--v", ["--version"]),
        (["duradu", "--quiet"], "--h", []),
        (["duradu", "--help"], "--", []),
        (["vazazeva", "--version"], "-", []),
        (["duradu", "--password-file", "pw"], "--v", []),
        (["duradu"], "--q", ["--quiet"]),
        (["duradu"], "--password", ["--password-file"]),
        (["duradu"], "--c", ["--confirm"]),
        (["vazazeva"], "--c", []),
        (["duradu"], "--x", []),
        (["duradu"], "", []),
        (["duradu"], "x", []),
        (["duradu", "--quiet"], "--", ["--password-file", "--confirm", "--no-clobber"]),
        (["vazazeva", "--no-clobber", "--quiet"], "--", ["--password-file"]),
        (["duradu", "--password-file"], "", []),
        (["duradu", "--password-file"], "--", []),
        (["duradu", "--password-file"], "=", []),
        (["duradu", "--password-file", "="], "pw", []),
        (["duradu", "--password-file", "pw"], "--", ["--confirm", "--quiet", "--no-clobber"]),
        (["duradu", "--password-file", "=", "pw"], "--", ["--confirm", "--quiet", "--no-clobber"]),
        (["duradu", "--password-file", "--quiet"], "--q", ["--quiet"]),
        (["duradu", "--"], "--", []),
        (["duradu", "--quiet", "--"], "--", []),
        (["duradu", "a"], "--", []),
        (["duradu", "--quiet", "a"], "--", []),
        (["duradu", "a", "b"], "--", []),
        (["/usr/local/bin/vazazeva"], "--", FIRST),
        (["./duradu"], "--", FIRST),
        (["./duradu", "--confirm"], "--", LISTED),
    ]

    def test_table(self):
        for before, cur, offered in self.CASES:
            with self.subTest(before=before, cur=cur):
                if offered in (LISTED, FIRST):
                    listed = [o for o in self.help_options(os.path.basename(before[0])) if o not in before]
                    offered = listed + ALONE if offered == FIRST else listed
                self.assertEqual(sorted(completed(before + [cur])), sorted(offered))


if __name__ == "__main__":
    harness.main()
