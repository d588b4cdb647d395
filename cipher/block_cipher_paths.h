// Internal: which implementation of the page transform a block_cipher uses, and
// test hooks to force one and to read the derived tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cipher/block_cipher.h"

namespace cipher::detail {

enum class cipher_path : std::uint8_t {
    reference,  // the straightforward transform, for builds without vector support
    generic,    // GCC/Clang generic 16-byte vectors
    sse2,       // x86-64 baseline
    avx2,       // chosen at run time where the CPU has it
};

const char* path_name(cipher_path p);

// Paths this build contains and this CPU can run.
std::vector<cipher_path> available_paths();
bool path_available(cipher_path p);
// What a block_cipher uses unless a path is forced: the fastest available.
cipher_path best_path();

// Test hook: block_ciphers constructed from now on use `p` (which must be available)
// until clear_forced_path(). Not for use while other threads construct ciphers.
void force_path(cipher_path p);
void clear_forced_path();

struct block_cipher_access {
    static cipher_path path(const block_cipher& c) { return c.path_; }
    // Test hook: switch one cipher to another available path (the tables serve all).
    static bool use_path(block_cipher& c, cipher_path p) {
        if (!path_available(p)) return false;
        c.path_ = p;
        return true;
    }
    // Everything derived from the key and geometry, as bytes.
    static std::span<const std::uint8_t> table_bytes(const block_cipher& c) {
        return {reinterpret_cast<const std::uint8_t*>(&c.tables_), sizeof c.tables_};
    }
};

}  // namespace cipher::detail
