// The 16 x 16 byte transpose both kernel families are built on: the kernels page by page
// (core.h) turn rows of cells into page columns and back with it, the kernels across
// pages (interleaved.h) pages into cells of a batch and back. Generic in the instruction
// set, whose Ops::unpack it runs on; internal linkage, as everything the kernel units
// build with their own instruction set.
#pragma once

#include "kernels/compiler.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

// One butterfly stage of the transpose: within each group of `Group` vectors, each
// pair (2i, 2i + 1) is interleaved in `Bits`-wide elements, the low halves going to
// the group's first half and the high halves to its second.
template <class Ops, int Bits, int Group>
CIPHER_INLINE void interleave_stage(const typename Ops::vec (&in)[16], typename Ops::vec (&out)[16]) {
    CIPHER_UNROLL
    for (int g = 0; g < 16; g += Group)
        CIPHER_UNROLL
        for (int i = 0; i < Group / 2; ++i) {
            out[g + i] = Ops::template unpack<Bits, false>(in[g + 2 * i], in[g + 2 * i + 1]);
            out[g + Group / 2 + i] = Ops::template unpack<Bits, true>(in[g + 2 * i], in[g + 2 * i + 1]);
        }
}

// 16 x 16 byte transpose within each 16-byte lane: row i in, column i out.
template <class Ops>
CIPHER_INLINE void transpose16(typename Ops::vec (&tile)[16]) {
    typename Ops::vec half_done[16];
    interleave_stage<Ops, 8, 16>(tile, half_done);
    interleave_stage<Ops, 16, 8>(half_done, tile);
    interleave_stage<Ops, 32, 4>(tile, half_done);
    interleave_stage<Ops, 64, 2>(half_done, tile);
}

}  // namespace
}  // namespace cipher::detail
