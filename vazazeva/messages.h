// Every fixed text that vazazeva writes; the password dialog's are in
// cipher/keyentry_messages.h and those about files and the block loop in
// io/messages.h.
#pragma once

namespace vazazeva::messages {

inline constexpr const char* usage = "\nUsage is: vazazeva src dst\n\n";
inline constexpr const char* program_version = "This is version %d of the encryption program.\n";
inline constexpr const char* file_version = "The input file is for program version %lld or invalid.\n";
inline constexpr const char* incomplete_header = "The input file has an incomplete header.\n";
inline constexpr const char* bad_geometry = "The input file gives an invalid width and height (%lld,%lld).\n";

}  // namespace vazazeva::messages
