// What a command line asks of either program: the two file names, or one of the two
// options, alone.
#pragma once

namespace io {

enum class request { run, help, version, usage };

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; anything else is a wrong command line.
request read_command_line(int argc, const char* const* argv);

// The programs' version, as the build gives it.
const char* program_version();

}  // namespace io
