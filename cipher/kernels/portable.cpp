// Baseline kernels: 16 rows per vector. SSE2 on x86-64; GCC/Clang generic vectors
// everywhere those exist (also built on x86-64, where tests and benchmarks ask for it).
#include <bit>
#include <type_traits>
#include <utility>

#include "cipher/kernels/core.h"
#include "cipher/kernels/entry_points.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define CIPHER_HAVE_SSE2 1
#include <emmintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define CIPHER_HAVE_GENERIC 1
#endif

namespace cipher::detail {
namespace {

#if CIPHER_HAVE_SSE2
struct sse2_ops {
    using vec = __m128i;
    static constexpr int lanes = 16;

    static CIPHER_INLINE vec load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    using half = vec;
    static CIPHER_INLINE half lo_half(vec v) { return v; }
    static CIPHER_INLINE void store_half(std::uint8_t* p, half h) { store(p, h); }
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

using sse2_kernel = page_kernel<sse2_ops>;
constexpr page_kernels sse2_table{&sse2_kernel::encrypt, &sse2_kernel::decrypt};
#endif

#if CIPHER_HAVE_GENERIC
struct generic_ops {
    using vec [[gnu::vector_size(16)]] = std::uint8_t;
    using u16 [[gnu::vector_size(16)]] = std::uint16_t;
    using u32 [[gnu::vector_size(16)]] = std::uint32_t;
    using u64 [[gnu::vector_size(16)]] = std::uint64_t;
    static constexpr int lanes = 16;

    static CIPHER_INLINE vec load(const std::uint8_t* p) {
        vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) { std::memcpy(p, &v, sizeof v); }
    using half = vec;
    static CIPHER_INLINE half lo_half(vec v) { return v; }
    static CIPHER_INLINE void store_half(std::uint8_t* p, half h) { store(p, h); }
    static CIPHER_INLINE vec zero() { return vec{}; }
    static CIPHER_INLINE vec splat8(std::uint8_t x) { return vec{} + x; }
    static CIPHER_INLINE vec blend(vec a, vec b, vec m) { return (a & ~m) | (b & m); }
    static CIPHER_INLINE vec bxor(vec a, vec b) { return a ^ b; }
    static CIPHER_INLINE vec add8(vec a, vec b) { return a + b; }
    static CIPHER_INLINE vec sub8(vec a, vec b) { return a - b; }
    // In a 16-bit lane the even row is the low byte on a little-endian processor and
    // the high byte on a big-endian one, so the row above is shifted toward the odd
    // row's byte, whichever end that is. (A byte shuffle would not need the byte order,
    // but GCC 12 makes scalar code of it for SSE2.)
    static CIPHER_INLINE vec row_above(vec v) {
        const u16 w = __builtin_bit_cast(u16, v);
        if constexpr (std::endian::native == std::endian::little)
            return __builtin_bit_cast(vec, static_cast<u16>(w << 8));
        else
            return __builtin_bit_cast(vec, static_cast<u16>(w >> 8));
    }
    static CIPHER_INLINE vec odd_ones() { return vec{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}; }
    template <int Bits>
    using elements = std::conditional_t<Bits == 8, vec, std::conditional_t<Bits == 16, u16, std::conditional_t<Bits == 32, u32, u64>>>;
    // Interleaves the low (or high) halves of a and b in elements of `Bits`: element i
    // of the result is element base + i / 2 of a (i even) or of b (i odd). Elements move
    // whole, so the byte order inside them does not matter.
    template <int Bits, bool High, int... I>
    static CIPHER_INLINE vec interleave(vec a, vec b, std::integer_sequence<int, I...>) {
        using W = elements<Bits>;
        constexpr int count = static_cast<int>(sizeof...(I));
        constexpr int base = High ? count / 2 : 0;
        return __builtin_bit_cast(vec, __builtin_shufflevector(__builtin_bit_cast(W, a), __builtin_bit_cast(W, b),
                                                               (base + I / 2 + (I % 2) * count)...));
    }
    template <int Bits, bool High>
    static CIPHER_INLINE vec unpack(vec a, vec b) {
        return interleave<Bits, High>(a, b, std::make_integer_sequence<int, 128 / Bits>{});
    }
};

using generic_kernel = page_kernel<generic_ops>;
constexpr page_kernels generic_table{&generic_kernel::encrypt, &generic_kernel::decrypt};
#endif

}  // namespace

#if CIPHER_HAVE_SSE2
const page_kernels* const sse2_kernels = &sse2_table;
#else
const page_kernels* const sse2_kernels = nullptr;
#endif

#if CIPHER_HAVE_GENERIC
const page_kernels* const generic_kernels = &generic_table;
#else
const page_kernels* const generic_kernels = nullptr;
#endif

}  // namespace cipher::detail
