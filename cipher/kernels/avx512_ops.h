// AVX-512 operations of the kernels, 64 bytes a vector, blends under mask registers.
// Needs AVX-512F (the vectors, 32- and 64-bit unpacks), BW (byte and 16-bit lanes, byte
// masks) and VL (the 128-bit parts' forms): Skylake-SP on. Included only by units built
// with those, which are entered only after cpu_has_avx512() (x86_features.h);
// everything here has internal linkage, so nothing of it can be shared with other units.
#pragma once

#include <cstdint>

// GCC 12's 512-bit intrinsics pass an undefined vector where they mask nothing, which
// its own -Wmaybe-uninitialized then reports wherever they are inlined (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

struct avx512_ops {
    using vec = __m512i;
    using mask = __mmask64;
    static constexpr int lanes = 64;

    static CIPHER_INLINE vec load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) { _mm512_storeu_si512(p, v); }
    // Parts 0 to 3 from four places, as two halves joined.
    static CIPHER_INLINE vec load_quarters(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                                           const std::uint8_t* p3) {
        const __m256i lo = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
        const __m256i hi = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3)), 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    // Its 16-byte parts, 0 the lowest.
    using part = __m128i;
    template <int K>
    static CIPHER_INLINE part part_at(vec v) {
        if constexpr (K == 0)
            return _mm512_castsi512_si128(v);
        else
            return _mm512_extracti32x4_epi32(v, K);
    }
    static CIPHER_INLINE void store_part(std::uint8_t* p, part h) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), h);
    }
    static CIPHER_INLINE vec zero() { return _mm512_setzero_si512(); }
    static CIPHER_INLINE vec splat8(std::uint8_t x) { return _mm512_set1_epi8(static_cast<char>(x)); }
    // A mask of the tables, a bit a lane.
    static CIPHER_INLINE mask load_mask(std::uint64_t m) { return _cvtu64_mask64(m); }
    static CIPHER_INLINE vec blend(vec a, vec b, mask m) { return _mm512_mask_blend_epi8(m, a, b); }
    // The lanes whose index has bit Bit set from b, by a constant mask.
    template <int Bit>
    static CIPHER_INLINE vec blend_lanes(vec a, vec b) {
        constexpr std::uint64_t pattern = Bit == 1    ? 0xAAAAAAAAAAAAAAAAULL
                                          : Bit == 2  ? 0xCCCCCCCCCCCCCCCCULL
                                          : Bit == 4  ? 0xF0F0F0F0F0F0F0F0ULL
                                          : Bit == 8  ? 0xFF00FF00FF00FF00ULL
                                          : Bit == 16 ? 0xFFFF0000FFFF0000ULL
                                                      : 0xFFFFFFFF00000000ULL;
        static_assert(Bit == 1 || Bit == 2 || Bit == 4 || Bit == 8 || Bit == 16 || Bit == 32);
        return _mm512_mask_blend_epi8(_cvtu64_mask64(pattern), a, b);
    }
    static CIPHER_INLINE vec bxor(vec a, vec b) { return _mm512_xor_si512(a, b); }
    static CIPHER_INLINE vec add8(vec a, vec b) { return _mm512_add_epi8(a, b); }
    static CIPHER_INLINE vec sub8(vec a, vec b) { return _mm512_sub_epi8(a, b); }
    // Each even row moved into the odd row below it (x86 is little-endian), zeros elsewhere.
    static CIPHER_INLINE vec row_above(vec v) { return _mm512_slli_epi16(v, 8); }
    static CIPHER_INLINE vec odd_ones() { return _mm512_set1_epi16(0x0100); }
    // The kernels leave cell states in the vector registers, 16 of which nothing else
    // uses, where a core of the process would show them: the entries clear all 32
    // before they return.
    static CIPHER_INLINE void clear_registers() {
        __asm__ __volatile__(
            "vpxord %%zmm0, %%zmm0, %%zmm0\n\tvpxord %%zmm1, %%zmm1, %%zmm1\n\t"
            "vpxord %%zmm2, %%zmm2, %%zmm2\n\tvpxord %%zmm3, %%zmm3, %%zmm3\n\t"
            "vpxord %%zmm4, %%zmm4, %%zmm4\n\tvpxord %%zmm5, %%zmm5, %%zmm5\n\t"
            "vpxord %%zmm6, %%zmm6, %%zmm6\n\tvpxord %%zmm7, %%zmm7, %%zmm7\n\t"
            "vpxord %%zmm8, %%zmm8, %%zmm8\n\tvpxord %%zmm9, %%zmm9, %%zmm9\n\t"
            "vpxord %%zmm10, %%zmm10, %%zmm10\n\tvpxord %%zmm11, %%zmm11, %%zmm11\n\t"
            "vpxord %%zmm12, %%zmm12, %%zmm12\n\tvpxord %%zmm13, %%zmm13, %%zmm13\n\t"
            "vpxord %%zmm14, %%zmm14, %%zmm14\n\tvpxord %%zmm15, %%zmm15, %%zmm15\n\t"
            "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
            :
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
              "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
              "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
    }
    // Interleaves the low (or high) halves of a and b in elements of `Bits`, within each
    // 16-byte part.
    template <int Bits, bool High>
    static CIPHER_INLINE vec unpack(vec a, vec b) {
        if constexpr (Bits == 8) return High ? _mm512_unpackhi_epi8(a, b) : _mm512_unpacklo_epi8(a, b);
        if constexpr (Bits == 16) return High ? _mm512_unpackhi_epi16(a, b) : _mm512_unpacklo_epi16(a, b);
        if constexpr (Bits == 32) return High ? _mm512_unpackhi_epi32(a, b) : _mm512_unpacklo_epi32(a, b);
        if constexpr (Bits == 64) return High ? _mm512_unpackhi_epi64(a, b) : _mm512_unpacklo_epi64(a, b);
    }
};

}  // namespace
}  // namespace cipher::detail
