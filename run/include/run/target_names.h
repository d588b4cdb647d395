// The name a file takes in a target directory: the last component of the name given.
#pragma once

#include <string_view>

namespace run {

// Whether the names are the system's that also take '\' as a separator and a drive
// prefix ("C:"), and compare letters without their case.
#ifdef _WIN32
inline constexpr bool windows_names = true;
#else
inline constexpr bool windows_names = false;
#endif

// The last component of `file`; empty when there is none to write under: the name
// ends in a separator, or the component is "." or "..". With `windows`, '\' separates
// too and a drive prefix is not part of the name.
std::string_view last_component(std::string_view file, bool windows);

// Whether two names are the same name: with `windows`, whatever the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b, bool windows);
// An order of names in which the same names (same_name) are next to each other.
bool name_before(std::string_view a, std::string_view b, bool windows);

}  // namespace run
