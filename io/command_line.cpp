/*
 * Sorts a command line by its argument count, and compares text only when there is a single
 * argument.
 */
#include "io/command_line.h"

#include <cstring>

#include "build/version.h"

namespace io {

request read_command_line(int argc, const char* const* argv) {
    // argc counts the program's name too, so "--help x" gives 3 and is a run.
    if (argc == 3) return request::run;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return request::help;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return request::version;
    return request::usage;
}

const char* program_version() { return build::program_version; }

}  // namespace io
