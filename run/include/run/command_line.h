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

// What was wrong with a command line of three arguments or more; or, of two
// arguments, what one of the names looks like, which matters only if src cannot be
// opened.
enum class command_fault {
    none,
    unknown_option,      // looks like an option and names none
    option_not_taken,    // an option the program does not take
    repeated_option,
    missing_value,       // --password-file as the last argument
    unexpected_value,    // "name=value" of an option without a value
    stands_alone,        // --help or --version among other arguments
    option_after_names,  // one of the program's options among the names
    extra_name,          // more than two names: the first past them
    missing_dst,         // one name
    missing_names,       // none
    option_as_name,      // two arguments, one of them one of the program's options
};

struct command_status {
    command_fault fault = command_fault::none;
    // The input at fault: the argument as typed, or for a known option its name; null
    // for missing_names.
    const char* named = nullptr;
};

struct command_line {
    request asked;
    // For request::run; null otherwise.
    arguments given;
    // For request::usage from three arguments on, why; for request::run of two
    // arguments, a name that may have been meant as an option.
    command_status status;
};

// "--help" or "--version" as the only argument; two arguments are the files, whatever
// they are named; "--" and two arguments are the files after it, as scripts pass them
// out of habit. Options are read only from three arguments or more: first, in any
// order, each once and only those the program takes (`taken`), a value as the next
// argument or behind "="; then "--" if wanted, and exactly two names. Anything else is
// a wrong command line.
command_line read_command_line(int argc, const char* const* argv, const option_set& taken);

}  // namespace run
