// A block_cipher with key tables of its own, for the tests, the fuzz targets and the
// benchmark (the programs have the tables before the key entry, the cipher after it).
// Its batches go across pages, as in a run of large files, unless `most_pages` says
// otherwise. Beside it, work areas and single blocks as the programs never have them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"

#include "path_table.h"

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
