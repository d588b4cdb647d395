// What a command line asks of either program: the two file names, or one of the two
// options, alone.
#pragma once

namespace run {

enum class request { run, help, version, usage };

struct command_line {
    request asked;
    // The files, for request::run; null otherwise.
    const char* src;
    const char* dst;
};

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; "--" and two arguments are the files after it, as scripts pass them
// out of habit; anything else is a wrong command line.
command_line read_command_line(int argc, const char* const* argv);

// The programs' version, as the build gives it.
const char* program_version();

}  // namespace run
