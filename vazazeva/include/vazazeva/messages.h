// Every fixed text that vazazeva writes but its options' lines in --help, which are in
// their entries (decryption.cpp); the password dialog's are in
// cipher/keyentry_messages.h and those about the command line, files and the block loop
// in run/messages.h.
#pragma once

namespace vazazeva::messages {

inline constexpr const char* name = "vazazeva";
inline constexpr const char* usage = "\nUsage is: vazazeva src dst\n\n";
// --help, after the usage line: what vazazeva does, then after its options' lines the
// rest.
inline constexpr const char* about =
    "Restores into dst the file that duradu encrypted into src, under the same\n"
    "password. A wrong password is not detected: it restores the wrong bytes.\n"
    "The password is one line of standard input, not echoed on a terminal, so a\n"
    "script can pipe it in. A file named --help is reached as ./--help.\n";
inline constexpr const char* help_closing =
    "Exit status: 0 restored; 1 refused (the command line, a file that cannot be\n"
    "opened or read, a bad header, no password, a file cut short); 255 writing dst\n"
    "failed.\n"
#ifdef _WIN32
    "The manual: README.md in the source tree.\n";
#else
    "The manual: man vazazeva\n";
#endif
// --version: the program's version, then the file format's.
inline constexpr const char* version = "vazazeva %s\nReads encrypted files of format version %lld.\n";
inline constexpr const char* own_format_version = "This is version %d of the encryption program.\n";
inline constexpr const char* file_version = "The input file is for program version %lld or invalid.\n";
inline constexpr const char* incomplete_header = "The input file has an incomplete header.\n";
inline constexpr const char* bad_geometry = "The input file gives an invalid width and height (%lld,%lld).\n";
// The encrypted file ended inside a block; also said of a lone end-of-file mark at its
// end, which is accepted.
inline constexpr const char* unexpected_end = "Error: unexpected end of file\n";

}  // namespace vazazeva::messages
