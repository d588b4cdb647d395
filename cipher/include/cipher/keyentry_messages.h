// The console text of the password dialog, shared by both programs.
#pragma once

#include <string_view>

namespace cipher::messages {

inline constexpr std::string_view prompt = "\nPlease enter your password\n";
inline constexpr std::string_view advice =
    "Insecure password, try a longer one.\n"
    "For security do not use a name or word in any dictionary.\n"
    "For example use something like \"Fuzzy Lemon Kwartz\"\n";
inline constexpr std::string_view clearing_line = " \n";
inline constexpr int clearing_lines = 25;
inline constexpr std::string_view tail_warning = "Warning: tail of password ignored\n";
// printf format; the argument is a long.
inline constexpr const char* checksum_format = "The password checksum is %ld.  Please wait ...\n";
inline constexpr std::string_view no_password = "Error: the input ended before a password was accepted\n";
// The password is read from a terminal that another job has, and the run cannot take it.
inline constexpr std::string_view not_foreground =
    "Error: the password cannot be read from the terminal in the background\n";
// --confirm: the accepted password asked for again, and the two ends that refuse it.
inline constexpr std::string_view prompt_again = "\nPlease enter your password again\n";
inline constexpr std::string_view no_password_again =
    "Error: the input ended before the password was entered again\n";
inline constexpr std::string_view passwords_differ = "Error: the passwords differ\n";

}  // namespace cipher::messages
