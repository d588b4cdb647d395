// The 16 x 16 byte transpose both kernel families are built on: the kernels page by page
// (core.h) turn rows of cells into page columns and back with it, the kernels across
// pages (interleaved.h) pages into cells of a batch and back. Generic in the instruction
// set, whose Ops::unpack it runs on; internal linkage, as everything the kernel units
// build with their own instruction set.
#pragma once

#include <utility>

#include "kernels/compiler.h"
#include "kernels/tables.h"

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

// 16 x 16 byte transpose within each 16-byte part: row i in, column i out.
template <class Ops>
CIPHER_INLINE void transpose16(typename Ops::vec (&tile)[16]) {
    typename Ops::vec half_done[16];
    interleave_stage<Ops, 8, 16>(tile, half_done);
    interleave_stage<Ops, 16, 8>(half_done, tile);
    interleave_stage<Ops, 32, 4>(tile, half_done);
    interleave_stage<Ops, 64, 2>(half_done, tile);
}

// A vector of parts, part k loaded from at(k): a transpose then turns each part's rows
// on its own.
template <class Ops, class At>
CIPHER_INLINE typename Ops::vec load_parts(At at) {
    static_assert(kernel_width<Ops::lanes>);
    if constexpr (Ops::lanes == narrow_lanes)
        return Ops::load(at(0));
    else if constexpr (Ops::lanes == wide_lanes)
        return Ops::load_halves(at(0), at(1));
    else
        return Ops::load_quarters(at(0), at(1), at(2), at(3));
}

// store(k, part k of v) for each part of v.
template <class Ops, class Store>
CIPHER_INLINE void each_part(typename Ops::vec v, Store store) {
    [&]<int... K>(std::integer_sequence<int, K...>) CIPHER_INLINE_LAMBDA {
        (store(K, Ops::template part_at<K>(v)), ...);
    }(std::make_integer_sequence<int, Ops::lanes / part_lanes>{});
}

// Where the instruction set has registers nothing but its kernels use, whatever they
// held is cleared as an entry returns (Ops::clear_registers).
template <class Ops>
CIPHER_INLINE void clear_registers() {
    if constexpr (requires { Ops::clear_registers(); }) Ops::clear_registers();
}

}  // namespace
}  // namespace cipher::detail
