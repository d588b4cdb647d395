// NEON operations of the kernels for AArch64, 16 bytes a vector. NEON is part of every
// AArch64 processor, so there is no run-time check. Everything here has internal
// linkage; included by the NEON kernel units only.
#pragma once

#include <cstdint>
#include <arm_neon.h>

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

struct neon_ops {
    using vec = uint8x16_t;
    static constexpr int lanes = 16;

    static CIPHER_INLINE vec load(const std::uint8_t* p) { return vld1q_u8(p); }
    static CIPHER_INLINE void store(std::uint8_t* p, vec v) { vst1q_u8(p, v); }
    // A vector is one 16-byte part.
    using part = vec;
    template <int K>
    static CIPHER_INLINE part part_at(vec v) {
        return v;
    }
    static CIPHER_INLINE void store_part(std::uint8_t* p, part h) { store(p, h); }
    static CIPHER_INLINE vec zero() { return vdupq_n_u8(0); }
    static CIPHER_INLINE vec splat8(std::uint8_t x) { return vdupq_n_u8(x); }
    static CIPHER_INLINE vec blend(vec a, vec b, vec m) { return vbslq_u8(m, b, a); }
    static CIPHER_INLINE vec bxor(vec a, vec b) { return veorq_u8(a, b); }
    static CIPHER_INLINE vec add8(vec a, vec b) { return vaddq_u8(a, b); }
    static CIPHER_INLINE vec sub8(vec a, vec b) { return vsubq_u8(a, b); }
    // trn1 puts each even lane of v into the odd lane after it, lane numbers being
    // memory order whatever the byte order.
    static CIPHER_INLINE vec row_above(vec v) { return vtrn1q_u8(zero(), v); }
    static CIPHER_INLINE vec odd_ones() { return row_above(vdupq_n_u8(1)); }
    // Interleaves the low (or high) halves of a and b in elements of `Bits`.
    template <int Bits, bool High>
    static CIPHER_INLINE vec unpack(vec a, vec b) {
        if constexpr (Bits == 8) return High ? vzip2q_u8(a, b) : vzip1q_u8(a, b);
        if constexpr (Bits == 16) {
            const uint16x8_t x = vreinterpretq_u16_u8(a);
            const uint16x8_t y = vreinterpretq_u16_u8(b);
            return vreinterpretq_u8_u16(High ? vzip2q_u16(x, y) : vzip1q_u16(x, y));
        }
        if constexpr (Bits == 32) {
            const uint32x4_t x = vreinterpretq_u32_u8(a);
            const uint32x4_t y = vreinterpretq_u32_u8(b);
            return vreinterpretq_u8_u32(High ? vzip2q_u32(x, y) : vzip1q_u32(x, y));
        }
        if constexpr (Bits == 64) {
            const uint64x2_t x = vreinterpretq_u64_u8(a);
            const uint64x2_t y = vreinterpretq_u64_u8(b);
            return vreinterpretq_u8_u64(High ? vzip2q_u64(x, y) : vzip1q_u64(x, y));
        }
    }
};

}  // namespace
}  // namespace cipher::detail
