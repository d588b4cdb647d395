// Texts about the command line, the files and the block loop of a run, the same in both
// programs.
#pragma once

namespace run::messages {

// --help: before the option lines; the placeholders of their values, by kind, which the
// completion reads as such.
inline constexpr const char* options_heading = "Options, before src and dst:\n";
inline constexpr const char* file_placeholder = "FILE";
inline constexpr const char* directory_placeholder = "DIR";

inline constexpr const char* file_name = "\n%s";
inline constexpr const char* reason_prefix = " ";
inline constexpr const char* reason = "%s: %s\n";
inline constexpr const char* same_file = "\nRefused: %s and %s are the same file\n";
inline constexpr const char* same_as_password_file = "\nRefused: the password file %s and %s are the same file\n";
// On standard error, where the messages go: standard output may be dst too.
inline constexpr const char* same_as_standard_error = "\nRefused: %s and standard error are the same file\n";
// Also on standard error, in a run of many files: what it prints goes to standard output.
inline constexpr const char* same_as_standard_output = "\nRefused: %s and standard output are the same file\n";
inline constexpr const char* out_of_memory = "Error: out of memory\n";
inline constexpr const char* finished_block = "Finished block number %lld\n";

// A run of many files into a target directory, refused before the password: a file
// whose name has no last component to write under; two files that would write one dst
// (both files, then the dst).
inline constexpr const char* no_last_name = "\nRefused: %s does not end in a file name\n";
inline constexpr const char* same_dst = "\nRefused: %s and %s would both write %s\n";
// Before each file's lines: its number, how many the run has, src and dst. At the end,
// how many were done and how many failed.
inline constexpr const char* file_heading = "\nFile %zu of %zu: %s -> %s\n";
inline constexpr const char* files_summary = "\nFiles done: %zu, failed: %zu\n";

// A wrong command line of three arguments or more: after the usage, on standard error,
// the program's name and what was wrong, then where to look. The first argument is
// the program's name.
inline constexpr const char* unknown_option = "%s: unknown option '%s'\n";
// The program's name, the option, the program's name.
inline constexpr const char* option_not_taken = "%s: '%s' is not an option of %s\n";
inline constexpr const char* repeated_option = "%s: option '%s' given twice\n";
inline constexpr const char* missing_value = "%s: option '%s' needs a value\n";
inline constexpr const char* unexpected_value = "%s: option '%s' takes no value\n";
inline constexpr const char* option_after_names = "%s: option '%s' after the names: options come before src and dst\n";
inline constexpr const char* extra_name = "%s: extra name '%s' after src and dst\n";
inline constexpr const char* missing_dst = "%s: dst missing after '%s'\n";
inline constexpr const char* missing_names = "%s: src and dst missing\n";
inline constexpr const char* try_help = "Try '%s --help' for more information.\n";
// Also after the reason when src of a run of two names cannot be opened, the name
// being --help or --version, or one of the program's options.
inline constexpr const char* stands_alone = "%s: '%s' stands alone, as the only argument\n";
inline constexpr const char* option_as_name = "%s: '%s' was taken as a file name: options come before src and dst\n";
// The program's name, the option as typed; then the option's name, its value and the
// other name, as three arguments.
inline constexpr const char* names_option_as_name =
    "%s: '%s' was taken as a file name: for one name after it, write '%.*s %s %s'\n";

}  // namespace run::messages
