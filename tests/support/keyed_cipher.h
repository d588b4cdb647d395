// A block_cipher with key tables of its own, for the tests, the fuzz targets and the
// benchmark (the programs have the tables before the key entry, the cipher after it).
// Its batches go across pages, as in a run of large files, unless `most_pages` says
// otherwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cipher/block_cipher.h"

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

}  // namespace test_support
