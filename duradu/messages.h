// Every fixed text that duradu writes but its options' lines in --help, which are in
// their entries (encryption.cpp); the password dialog's are in
// cipher/keyentry_messages.h and those about the command line, files and the block loop
// in run/messages.h.
#pragma once

namespace duradu::messages {

inline constexpr const char* name = "duradu";
inline constexpr const char* usage = "\nUsage is: duradu src dst\n\n";
// --help, after the usage line: what duradu does, then after its options' lines the rest.
inline constexpr const char* about =
    "Encrypts the file src into dst under a password; vazazeva restores it.\n"
    "The password is one line of standard input, not echoed on a terminal, so a\n"
    "script can pipe it in. A file named --help is reached as ./--help.\n";
inline constexpr const char* help_closing =
    "Exit status: 0 encrypted; 1 refused (the command line, a file that cannot be\n"
    "opened or read, no password); 255 writing dst failed.\n"
#ifdef _WIN32
    "The manual: README.md in the source tree.\n";
#else
    "The manual: man duradu\n";
#endif
// --version: the program's version, then the file format's.
inline constexpr const char* version = "duradu %s\nWrites encrypted files of format version %lld.\n";
inline constexpr const char* input_size = "The input file size is %lld\n";
inline constexpr const char* width_and_height = "The width and height are (%d,%d)\n";
inline constexpr const char* last_block = "The last block is %lld bytes\n";

}  // namespace duradu::messages
