// Internal: entry points of the vector kernels, one set per instruction set.
#pragma once

#include <cstdint>

#include "cipher/kernels/tables.h"

namespace cipher::detail {

struct page_kernels {
    // work: work_bytes, 64-byte aligned.
    void (*encrypt)(const cipher_tables& t, int wide, int high, std::uint8_t* cells, std::uint8_t* work);
    void (*decrypt)(const cipher_tables& t, int wide, int high, std::uint8_t* cells, std::uint8_t* work);
};

// Null where the build lacks the path.
extern const page_kernels* const generic_kernels;
extern const page_kernels* const sse2_kernels;
extern const page_kernels* const avx2_kernels;
extern const page_kernels* const neon_kernels;

}  // namespace cipher::detail
