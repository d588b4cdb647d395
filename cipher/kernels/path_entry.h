// Internal: an entry of the table of paths (entry_points.h), behind a cipher_path. The
// cipher reaches it through cipher/path_table.h, the tests of the kernels through
// cipher/path_kernels.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"

#include "kernels/tables.h"

namespace cipher::detail {

struct path_entry {
    const char* name;
    // Whether this processor has what the path needs.
    bool (*runs_here)();
    // Transforms `pages` blocks of one geometry, lying back to back, in place, in `work`:
    // 64-byte aligned, as many bytes as work_bytes (cipher/path_table.h) gives.
    void (*encrypt)(const cipher_tables& t, const line& code, int wide, int high, std::uint8_t* cells,
                    std::size_t pages, std::uint8_t* work);
    void (*decrypt)(const cipher_tables& t, const line& code, int wide, int high, std::uint8_t* cells,
                    std::size_t pages, std::uint8_t* work);
    // A path across pages transforms them `group` at a time (0: one page at a time); a
    // batch whose last group would have fewer than fewest_across pages leaves those to
    // small_batches, the same instruction set's kernel page by page, which costs less
    // for them. The rules that read these are pages_across and batch_pages_for
    // (cipher/paths.cpp).
    std::size_t group = 0;
    std::size_t fewest_across = 0;
    const path_entry* small_batches = nullptr;
    // A path across pages may name another across fewer pages, which the runs whose
    // batches are smaller than a group take (cipher::narrower_path, path_for).
    const path_entry* narrower = nullptr;
    // A path page by page: the bytes its kernel works in, whatever the geometry.
    std::size_t page_work = 0;
    // Whether its kernel page by page reads the tables of the widest vectors
    // (cipher_tables::widest), or its kernel across pages the fused rounds
    // (cipher_tables::fused), which only such a path has.
    bool widest_tables = false;
    bool fused_rounds = false;
};

// The check of a path that runs on every processor of the build's architecture.
bool runs_everywhere();

}  // namespace cipher::detail
