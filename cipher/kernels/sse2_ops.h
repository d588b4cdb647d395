// SSE2 operations of the kernels, 16 bytes a vector: x86-64's baseline. Everything here
// has internal linkage; included by the SSE2 kernel units only.
#pragma once

#include <cstdint>
#include <emmintrin.h>

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

struct sse2_ops {
    using vec = __m128i;
    static constexpr int lanes = 16;

    static CIPHER_INLINE vec load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // A vector is one 16-byte part.
    using part = vec;
    template <int K>
    static CIPHER_INLINE part part_at(vec v) {
        return v;
    }
    static CIPHER_INLINE void store_part(std::uint8_t* p, part h) { store(p, h); }
    static CIPHER_INLINE vec zero() { return _mm_setzero_si128(); }
    static CIPHER_INLINE vec splat8(std::uint8_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static CIPHER_INLINE vec blend(vec a, vec b, vec m) {
        return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
    }
    static CIPHER_INLINE vec bxor(vec a, vec b) { return _mm_xor_si128(a, b); }
    static CIPHER_INLINE vec add8(vec a, vec b) { return _mm_add_epi8(a, b); }
    static CIPHER_INLINE vec sub8(vec a, vec b) { return _mm_sub_epi8(a, b); }
    // Each even row moved into the odd row below it (x86 is little-endian), zeros elsewhere.
    static CIPHER_INLINE vec row_above(vec v) { return _mm_slli_epi16(v, 8); }
    static CIPHER_INLINE vec odd_ones() { return _mm_set1_epi16(0x0100); }
    // Interleaves the low (or high) halves of a and b in elements of `Bits`.
    template <int Bits, bool High>
    static CIPHER_INLINE vec unpack(vec a, vec b) {
        if constexpr (Bits == 8) return High ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
        if constexpr (Bits == 16) return High ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
        if constexpr (Bits == 32) return High ? _mm_unpackhi_epi32(a, b) : _mm_unpacklo_epi32(a, b);
        if constexpr (Bits == 64) return High ? _mm_unpackhi_epi64(a, b) : _mm_unpacklo_epi64(a, b);
    }
};

}  // namespace
}  // namespace cipher::detail
