/*
 * Cuts a path to its last component and compares or orders such names, exactly or, for Windows,
 * with ASCII case folded alike in both, so that equal names never sort apart.
 */
#include "run/target_names.h"

#include <algorithm>
#include <cstddef>

namespace run {

namespace {
bool is_separator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// Bytes outside A to Z pass unchanged, so accented letters still differ by case.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string_view last_component(std::string_view file, bool windows) {
    // C:notes has no separator, so its drive must go first to leave notes.
    const bool drive = windows && file.size() >= 2 && file[1] == ':' &&
                       ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z'));
    if (drive) file.remove_prefix(2);
    std::size_t start = file.size();
    while (start > 0 && !is_separator(file[start - 1], windows)) --start;
    // Empty after a trailing separator: for dir/ start stays at 4, the size.
    const std::string_view name = file.substr(start);
    if (name == "." || name == "..") return {};
    return name;
}

bool same_name(std::string_view a, std::string_view b, bool windows) {
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (windows ? folded(a[n]) != folded(b[n]) : a[n] != b[n]) return false;
    }
    return true;
}

bool name_before(std::string_view a, std::string_view b, bool windows) {
    if (!windows) return a < b;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return folded(x) < folded(y); });
}

}  // namespace run
