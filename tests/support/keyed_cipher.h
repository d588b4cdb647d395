// A block_cipher with key tables of its own, for the tests, the fuzz targets and the
// benchmark (the programs have the tables before the key entry, the cipher after it).
// Its batches go across pages, as in a run of large files, unless `most_pages` says
// otherwise. Beside it, work areas and single blocks as the programs never have them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"

#include "kernels/tables.h"
#include "path_table.h"
#include "path_kernels.h"

namespace test_support {

namespace detail {
// Made before the cipher, which fills them.
class owned_tables {
protected:
    explicit owned_tables(const cipher::batch_plan& plan) : own_tables_(plan) {}
    cipher::key_tables own_tables_;
};
}  // namespace detail

// The most pages a batch of `path` holds where a batch goes across pages.
inline std::size_t across_pages_batch(cipher::cipher_path path) {
    return std::max<std::size_t>(path.sizes().group, 1);
}

class keyed_cipher : private detail::owned_tables, public cipher::block_cipher {
public:
    keyed_cipher(const cipher::line& code, std::int16_t wide, std::int16_t high,
                 cipher::cipher_path path = cipher::best_path())
        : keyed_cipher(code, wide, high, cipher::batch_plan{path, across_pages_batch(path)}) {}
    keyed_cipher(const cipher::line& code, std::int16_t wide, std::int16_t high, const cipher::batch_plan& plan)
        : owned_tables(plan), cipher::block_cipher(code, wide, high, own_tables_) {}

    const cipher::key_tables& tables() const { return own_tables_; }
};

// Room for any path this processor runs and any batch, of blocks of `cell_count` cells:
// the room of the path that needs the most. Throws std::bad_alloc when none can be had.
inline cipher::work_area any_path_work_area(std::size_t cell_count) {
    cipher::cipher_path most = cipher::reference_path();
    for (const cipher::cipher_path p : cipher::available_paths())
        if (cipher::most_work_bytes(p, cell_count) > cipher::most_work_bytes(most, cell_count)) most = p;
    return {cell_count, cipher::batch_plan{most, across_pages_batch(most)}};
}

// The parts of a cipher's tables its wipe must leave zero: those page by page (and the
// widest vectors' where the path has them); where its batches go across pages, those
// across pages (and of the fused rounds what the build wrote, the entries of its
// geometry and the counts). Taken before the wipe, which clears the counts.
inline std::vector<std::span<const std::uint8_t>> built_parts(const cipher::key_tables& tables, bool across) {
    const cipher::detail::cipher_tables& t = cipher::kernel_tables(tables);
    std::vector<std::span<const std::uint8_t>> out;
    auto add = [&out](const void* at, std::size_t size) { out.emplace_back(static_cast<const std::uint8_t*>(at), size); };
    add(&t.lanes, sizeof t.lanes);
    if (t.widest != nullptr) add(t.widest, sizeof *t.widest);
    if (!across) return out;
    add(&t.interleaved, sizeof t.interleaved);
    if (t.fused == nullptr) return out;
    for (const cipher::detail::fused_round* f : {&t.fused->forward, &t.fused->inverse}) {
        const std::size_t pairs = f->pair_end[cipher::detail::mixed_mixed];
        const std::size_t singles = f->single_end[1];
        add(f->pair, pairs * sizeof f->pair[0]);
        add(f->pad_even, pairs);
        add(f->pad_odd, pairs);
        add(f->single, singles * sizeof f->single[0]);
        add(f->pad_single, singles);
        add(f->pair_end, sizeof f->pair_end);
        add(f->single_end, sizeof f->single_end);
    }
    return out;
}

// One block of `page_cipher`'s geometry through it, with a work area of the call's own.
inline void encrypt_block(const cipher::block_cipher& page_cipher, std::uint8_t* cells) {
    cipher::work_area work = any_path_work_area(cipher::cells_per_block(page_cipher.wide(), page_cipher.high()));
    page_cipher.encrypt(cells, work);
}
inline void decrypt_block(const cipher::block_cipher& page_cipher, std::uint8_t* cells) {
    cipher::work_area work = any_path_work_area(cipher::cells_per_block(page_cipher.wide(), page_cipher.high()));
    page_cipher.decrypt(cells, work);
}

}  // namespace test_support
