// Internal: the table of paths, as cipher/CMakeLists.txt lists them (where adding a
// path is described), and the entry of a kernel page by page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"

#include "kernels/path_entry.h"
#include "kernels/tables.h"

namespace cipher::detail {

// The paths this build has, declared from the table (CIPHER_PATH(name) per line).
#define CIPHER_PATH(name) extern const path_entry name##_path;
#include "kernels/paths.inc"
#undef CIPHER_PATH

// The entry of a kernel that transforms one page at a time. Instantiated in the
// kernel's own unit (its Kernel lives there), as is everything built with the
// unit's instruction set: nothing of it may be shared with other units.
template <class Kernel>
constexpr path_entry page_by_page(const char* name, bool (*runs_here)()) {
    path_entry entry{name, runs_here,
                     [](const cipher_tables& t, const line&, int wide, int high, std::uint8_t* cells, std::size_t pages,
                        std::uint8_t* work) {
                         const auto cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
                         for (std::size_t n = 0; n < pages; ++n)
                             Kernel::encrypt(t, wide, high, cells + n * cell_count, work);
                     },
                     [](const cipher_tables& t, const line&, int wide, int high, std::uint8_t* cells, std::size_t pages,
                        std::uint8_t* work) {
                         const auto cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
                         for (std::size_t n = 0; n < pages; ++n)
                             Kernel::decrypt(t, wide, high, cells + n * cell_count, work);
                     }};
    entry.page_work = static_cast<std::size_t>(kernel_work_bytes(Kernel::lanes));
    entry.widest_tables = Kernel::lanes == widest_lanes;
    return entry;
}

}  // namespace cipher::detail
