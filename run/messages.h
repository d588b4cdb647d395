// Texts about the files and the block loop of a run, the same in both programs.
#pragma once

namespace run::messages {

inline constexpr const char* file_name = "\n%s";
inline constexpr const char* reason_prefix = " ";
inline constexpr const char* reason = "%s: %s\n";
inline constexpr const char* same_file = "\nRefused: %s and %s are the same file\n";
inline constexpr const char* same_as_password_file = "\nRefused: the password file %s and %s are the same file\n";
// On standard error, where the messages go: standard output may be dst too.
inline constexpr const char* same_as_standard_error = "\nRefused: %s and standard error are the same file\n";
inline constexpr const char* out_of_memory = "Error: out of memory\n";
inline constexpr const char* finished_block = "Finished block number %lld\n";

}  // namespace run::messages
