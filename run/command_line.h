// What a command line asks of a program: the two file names and the options before
// them, or one of --help and --version, alone.
#pragma once

namespace run {

enum class request { run, help, version, usage };

// The options a program may take; each program says which it takes.
struct option_set {
    bool password_file = false;
    bool confirm = false;
    bool quiet = false;
    bool no_clobber = false;
};

// What the command line gave a run, handed to the program's steps: the two files and
// the options. An option left out leaves the run as it is without it.
struct arguments {
    const char* src;
    const char* dst;
    // --password-file FILE: the password lines are read from FILE; null: standard input.
    const char* password_file = nullptr;
    bool confirm = false;
    bool quiet = false;
    bool no_clobber = false;
};

struct command_line {
    request asked;
    // For request::run; null otherwise.
    arguments given;
};

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; "--" and two arguments are the files after it, as scripts pass them
// out of habit. Options are read only from three arguments or more: first, in any
// order, each once and only those the program takes (`taken`), a value as the next
// argument or behind "="; then "--" if wanted, and exactly two names. Anything else is
// a wrong command line.
command_line read_command_line(int argc, const char* const* argv, const option_set& taken);

}  // namespace run
