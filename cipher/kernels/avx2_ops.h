// AVX2 operations of the kernels, 32 bytes a vector. Included only by units built with
// -mavx2, which are entered only after cpu_has_avx2() (x86_features.h); everything here
// has internal linkage, so nothing of it can be shared with other units.
#pragma once

#include <cstdint>
#include <immintrin.h>

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

struct avx2_ops {
    using vec = __m256i;
    static constexpr int lanes = 32;

    static CIPHER_INLINE vec load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static CIPHER_INLINE vec load_halves(const std::uint8_t* lo, const std::uint8_t* hi) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
    }
    // Its 16-byte parts, 0 the low one.
    using part = __m128i;
    template <int K>
    static CIPHER_INLINE part part_at(vec v) {
        if constexpr (K == 0)
            return _mm256_castsi256_si128(v);
        else
            return _mm256_extracti128_si256(v, K);
    }
    static CIPHER_INLINE void store_part(std::uint8_t* p, part h) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), h);
    }
    static CIPHER_INLINE vec zero() { return _mm256_setzero_si256(); }
    static CIPHER_INLINE vec splat8(std::uint8_t x) { return _mm256_set1_epi8(static_cast<char>(x)); }
    static CIPHER_INLINE vec blend(vec a, vec b, vec m) { return _mm256_blendv_epi8(a, b, m); }
    // The lanes whose index has bit Bit set from b: immediate blends from 16-bit lanes
    // on, which any vector port runs; the odd bytes need the mask register form.
    template <int Bit>
    static CIPHER_INLINE vec blend_lanes(vec a, vec b) {
        if constexpr (Bit == 1) return _mm256_blendv_epi8(a, b, _mm256_set1_epi16(static_cast<short>(0xFF00)));
        if constexpr (Bit == 2) return _mm256_blend_epi16(a, b, 0xAA);
        if constexpr (Bit == 4) return _mm256_blend_epi32(a, b, 0xAA);
        if constexpr (Bit == 8) return _mm256_blend_epi32(a, b, 0xCC);
        if constexpr (Bit == 16) return _mm256_blend_epi32(a, b, 0xF0);
    }
    static CIPHER_INLINE vec bxor(vec a, vec b) { return _mm256_xor_si256(a, b); }
    static CIPHER_INLINE vec add8(vec a, vec b) { return _mm256_add_epi8(a, b); }
    static CIPHER_INLINE vec sub8(vec a, vec b) { return _mm256_sub_epi8(a, b); }
    // Each even row moved into the odd row below it (x86 is little-endian), zeros elsewhere.
    static CIPHER_INLINE vec row_above(vec v) { return _mm256_slli_epi16(v, 8); }
    static CIPHER_INLINE vec odd_ones() { return _mm256_set1_epi16(0x0100); }
    // Interleaves the low (or high) halves of a and b in elements of `Bits`.
    template <int Bits, bool High>
    static CIPHER_INLINE vec unpack(vec a, vec b) {
        if constexpr (Bits == 8) return High ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b);
        if constexpr (Bits == 16) return High ? _mm256_unpackhi_epi16(a, b) : _mm256_unpacklo_epi16(a, b);
        if constexpr (Bits == 32) return High ? _mm256_unpackhi_epi32(a, b) : _mm256_unpacklo_epi32(a, b);
        if constexpr (Bits == 64) return High ? _mm256_unpackhi_epi64(a, b) : _mm256_unpacklo_epi64(a, b);
    }
};

}  // namespace
}  // namespace cipher::detail
