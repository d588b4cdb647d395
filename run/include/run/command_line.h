// What a command line asks of a program: the names and the options before them, read
// by the program's option table, or one of --help and --version, alone.
#pragma once

#include <span>
#include <string_view>

#include "run/options.h"
#include "run/step_ref.h"

namespace run {

enum class request { run, help, version, usage };

// What the command line gave a run, handed to the program's steps: the names after the
// options, and what the options set for the run's own order. What they set for the
// program's own steps is in the program's own arguments (option_table).
struct arguments {
    // The two names, when the options want src and dst (names_wanted); null otherwise.
    const char* src = nullptr;
    const char* dst = nullptr;
    // Every name after the options, as given.
    std::span<const char* const> names = {};
    settings run = {};
};

// What was wrong with a command line of three arguments or more; or, of two
// arguments, what one of the names looks like, which matters only if src cannot be
// opened.
enum class command_fault {
    none,
    unknown_option,      // looks like an option and names none
    option_not_taken,    // an option the program does not take
    repeated_option,
    missing_value,       // an option that takes a value, as the last argument
    unexpected_value,    // "name=value" of an option without a value
    stands_alone,        // --help or --version among other arguments
    option_after_names,  // one of the program's options among the names
    extra_name,          // more than two names: the first past them
    missing_dst,         // one name, where src and dst are wanted
    missing_names,       // none
    option_as_name,      // two arguments, one of them one of the program's options
    // Two arguments, the first an option that wants names, its value behind "=": the
    // second was meant as the one name after it.
    names_option_as_name,
};

struct command_status {
    command_fault fault = command_fault::none;
    // The input at fault: the argument as typed, or for a known option its name; null
    // for missing_names.
    const char* named = nullptr;
};

struct command_line {
    request asked;
    // For request::run; empty otherwise.
    arguments given;
    // For request::usage from three arguments on, why; for request::run of two
    // arguments, a name that may have been meant as an option.
    command_status status;
};

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; "--" and two arguments are the files after it, as scripts pass them
// out of habit. Options are read only from three arguments or more: first, in any
// order, each once and only those the program takes (`taken`), a value as the next
// argument or behind "="; then "--" if wanted, and the names: exactly two, or as many
// as a given option wants. Anything else is a wrong command line. Each option given
// sets what it sets as it is read; the program's own arguments matter only for a run.
command_line read_command_line(int argc, const char* const* argv, const option_table& taken);

// --help's lines for the options, after a heading, handed to `out` piece by piece: each
// name and its value's placeholder, then its text, every line of it in one column.
void write_option_help(step_ref<void(std::string_view)> out, const option_table& options);

}  // namespace run
