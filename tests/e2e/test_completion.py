"""The bash completion of both programs: the options each program's --help lists, only
where the command line takes them, --help and --version as the first word, directories
for the value of an option that wants one, and file names everywhere else.

The completion function is called as bash calls it, with COMP_WORDS and COMP_CWORD
set; what it leaves in COMPREPLY is what is offered. No reply leaves the word to the
shell's completion of file names, which the registration asks for (-o default). The
completion asks the program that the command word names for its --help: the built
programs are put on PATH, and in the directory where the completion runs, under their
names.
"""

import os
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


def completed(words, cwd, programs):
    """What the completion offers for the command line `words`, whose last is the word
    being completed, in the directory cwd with the directory `programs` first on PATH."""
    env = dict(os.environ, PATH=programs + os.pathsep + os.environ.get("PATH", ""))
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", CALL, COMPLETION] + words, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=env, timeout=harness.RUN_TIMEOUT)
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


# A program that is not the one the word names: its --help lists other options, one of
# them with a directory as its value.
STAND_IN_HELP = (b"\nUsage is: duradu src dst\n\n"
                 b"Options, before src and dst:\n"
                 b"  --into DIR            where the files go\n"
                 b"  --keep                kept\n"
                 b"  --password-file FILE  the password from FILE\n"
                 b"                        --not-an-option\n")


class Completion(harness.Case):

    def setUp(self):
        super().setUp()
        # The built programs under their names, for the completion to run.
        self.programs = self.path("bin")
        os.mkdir(self.programs)
        for program, path in (("duradu", harness.DURADU), ("vazazeva", harness.VAZAZEVA)):
            os.symlink(path, os.path.join(self.programs, program))

    def completed(self, words, cwd=None):
        return completed(words, cwd or self.programs, self.programs)

    def help_options(self, program):
        """The options that the program's --help lists, one a line: those of the tests'
        copy of its help."""
        result = (self.duradu if program == "duradu" else self.vazazeva)(["--help"])
        self.assertEqual(result.status, 0, result)
        listed = harness.help_options(result.stdout)
        self.assertEqual(listed, harness.help_options(harness.help_text(program)))
        return [name for name, _ in listed]

    def test_every_option_of_the_help_and_no_other(self):
        for program in PROGRAMS:
            for cur in ("-", "--"):
                with self.subTest(program, cur=cur):
                    listed = self.help_options(program)
                    self.assertTrue(listed, "no option lines in the help")
                    self.assertEqual(sorted(self.completed([program, cur])), sorted(listed + ALONE))
                    self.assertEqual(sorted(self.completed([program, "--quiet", cur])),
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
        (["duradu", "--quiet"], "--", ["--password-file", "--confirm", "--no-clobber", "--keep-time",
                                       "--target-directory"]),
        (["vazazeva", "--no-clobber", "--quiet"], "--", ["--password-file", "--keep-time", "--target-directory"]),
        (["vazazeva", "--target-directory", "d", "--quiet"], "--", ["--password-file", "--no-clobber", "--keep-time"]),
        (["duradu", "--password-file"], "", []),
        (["duradu", "--password-file"], "--", []),
        (["duradu", "--password-file"], "=", []),
        (["duradu", "--password-file", "="], "pw", []),
        (["duradu", "--password-file", "pw"], "--", ["--confirm", "--quiet", "--no-clobber", "--keep-time",
                                                      "--target-directory"]),
        (["duradu", "--password-file", "=", "pw"], "--", ["--confirm", "--quiet", "--no-clobber",
                                                            "--keep-time", "--target-directory"]),
        (["duradu", "--password-file", "--quiet"], "--q", ["--quiet"]),
        (["duradu", "--"], "--", []),
        (["duradu", "--quiet", "--"], "--", []),
        (["duradu", "a"], "--", []),
        (["duradu", "--quiet", "a"], "--", []),
        (["duradu", "a", "b"], "--", []),
        (["{programs}/vazazeva"], "--", FIRST),
        (["./duradu"], "--", FIRST),
        (["./duradu", "--confirm"], "--", LISTED),
        # A program that cannot be run tells no options.
        (["./missing/duradu"], "--", ALONE),
        (["./missing/duradu", "--quiet"], "--", []),
    ]

    def test_table(self):
        for before, cur, offered in self.CASES:
            before = [word.format(programs=self.programs) for word in before]
            with self.subTest(before=before, cur=cur):
                if offered in (LISTED, FIRST):
                    listed = [o for o in self.help_options(os.path.basename(before[0])) if o not in before]
                    offered = listed + ALONE if offered == FIRST else listed
                self.assertEqual(sorted(self.completed(before + [cur])), sorted(offered))

    def test_the_options_of_the_program_named(self):
        # The options are those the named program's --help lists, whatever its name; the
        # value of one whose placeholder is DIR is a directory, FILE's a file name.
        stand_in = self.path("other/duradu")
        os.mkdir(self.path("other"))
        with open(stand_in, "wb") as f:
            f.write(b"#!/bin/sh\ncat <<'EOF'\n" + STAND_IN_HELP + b"EOF\n")
        os.chmod(stand_in, 0o755)
        work = self.path("work")
        for directory in ("work", "work/d1", "work/d2", "work/e"):
            os.mkdir(self.path(directory))
        self.write("work/dfile", b"")
        for before, cur, offered in [
            ([stand_in], "--", ["--into", "--keep", "--password-file"] + ALONE),
            ([stand_in, "--keep"], "--", ["--into", "--password-file"]),
            ([stand_in, "--into"], "", ["d1", "d2", "e"]),
            ([stand_in, "--into"], "d", ["d1", "d2"]),
            ([stand_in, "--into", "="], "d", ["d1", "d2"]),
            ([stand_in, "--into", "d1"], "--", ["--keep", "--password-file"]),
            ([stand_in, "--into", "=", "d1"], "--", ["--keep", "--password-file"]),
            ([stand_in, "--into", "--keep"], "--", ["--keep", "--password-file"]),
            ([stand_in, "--password-file"], "d", []),
            ([stand_in, "--password-file", "--into"], "--", ["--into", "--keep"]),
            ([stand_in, "--into", "d1", "a"], "--", []),
        ]:
            with self.subTest(before=before[1:], cur=cur):
                self.assertEqual(sorted(self.completed(before + [cur], cwd=work)), sorted(offered))

    def test_directories_after_target_directory(self):
        work = self.path("work")
        for directory in ("work", "work/d1", "work/d2"):
            os.mkdir(self.path(directory))
        self.write("work/dfile", b"")
        for program in PROGRAMS:
            for before, cur, offered in [
                ([program, "--target-directory"], "", ["d1", "d2"]),
                ([program, "--target-directory", "="], "d", ["d1", "d2"]),
                ([program, "--quiet", "--target-directory"], "d", ["d1", "d2"]),
            ]:
                with self.subTest(before=before, cur=cur):
                    self.assertEqual(sorted(self.completed(before + [cur], cwd=work)), sorted(offered))


if __name__ == "__main__":
    harness.main()
