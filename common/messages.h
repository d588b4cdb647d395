// Texts about the files of a run, the same in both programs.
#pragma once

namespace common::messages {

inline constexpr const char* file_name = "\n%s";
inline constexpr const char* reason_prefix = " ";
inline constexpr const char* reason = "%s: %s\n";
inline constexpr const char* same_file = "\nRefused: %s and %s are the same file\n";
inline constexpr const char* out_of_memory = "Error: out of memory\n";

}  // namespace common::messages
