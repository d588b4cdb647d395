// Every fixed text that duradu writes; the password dialog's are in
// cipher/keyentry_messages.h and those about files and the block loop in
// io/messages.h.
#pragma once

namespace duradu::messages {

inline constexpr const char* usage = "\nUsage is: duradu src dst\n\n";
inline constexpr const char* input_size = "The input file size is %lld\n";
inline constexpr const char* width_and_height = "The width and height are (%d,%d)\n";
inline constexpr const char* last_block = "The last block is %lld bytes\n";

}  // namespace duradu::messages
