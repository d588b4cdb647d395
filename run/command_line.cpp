#include "run/command_line.h"

#include <cstring>

namespace run {

command_line read_command_line(int argc, const char* const* argv) {
    if (argc == 3) return {request::run, {argv[1], argv[2]}};
    if (argc == 4 && std::strcmp(argv[1], "--") == 0) return {request::run, {argv[2], argv[3]}};
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return {request::help, {nullptr, nullptr}};
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return {request::version, {nullptr, nullptr}};
    return {request::usage, {nullptr, nullptr}};
}

}  // namespace run
