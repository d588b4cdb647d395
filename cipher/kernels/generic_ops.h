// The kernels' operations in GCC and Clang's generic vectors, 16 bytes a vector: for
// processors without a path of their own (s390x, say), and built on the others too,
// where the tests and the benchmark run them. Everything here has internal linkage;
// included by the generic kernel units only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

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
    // A vector is one 16-byte part.
    using part = vec;
    template <int K>
    static CIPHER_INLINE part part_at(vec v) {
        return v;
    }
    static CIPHER_INLINE void store_part(std::uint8_t* p, part h) { store(p, h); }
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

}  // namespace
}  // namespace cipher::detail
