// What a command line asks of either program: the two file names, or one of the two
// options, alone.
#pragma once

namespace run {

enum class request { run, help, version, usage };

// What the command line gave a run, handed to the program's steps: the two files.
// Options, once a program takes some, are read into it here too.
struct arguments {
    const char* src;
    const char* dst;
};

struct command_line {
    request asked;
    // For request::run; null otherwise.
    arguments given;
};

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; "--" and two arguments are the files after it, as scripts pass them
// out of habit; anything else is a wrong command line.
command_line read_command_line(int argc, const char* const* argv);

}  // namespace run
