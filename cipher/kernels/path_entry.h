// Internal: an entry of the table of paths (entry_points.h), which the tests of the
// kernels across pages also call directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/kernels/tables.h"
#include "cipher/transform.h"

namespace cipher::detail {

struct path_entry {
    const char* name;
    // Whether this processor has what the path needs.
    bool (*runs_here)();
    // Transforms `pages` blocks of one geometry, lying back to back, in place. work,
    // 64-byte aligned: page_work_bytes for a path page by page, two copies of the pages
    // interleaved (2 * cells * pages_across) for one across pages.
    void (*encrypt)(const cipher_tables& t, const line& code, int wide, int high, std::uint8_t* cells,
                    std::size_t pages, std::uint8_t* work);
    void (*decrypt)(const cipher_tables& t, const line& code, int wide, int high, std::uint8_t* cells,
                    std::size_t pages, std::uint8_t* work);
    // A path across pages transforms them in groups of this many (0: one page at a
    // time); a batch whose last group would have fewer than fewest_pages leaves those
    // to small_batches, which costs less for them.
    std::size_t pages_across = 0;
    std::size_t fewest_pages = 0;
    const path_entry* small_batches = nullptr;
};

}  // namespace cipher::detail
