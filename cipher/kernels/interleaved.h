// The transform across the pages of a batch, generic in the instruction set. The batch
// is interleaved so that byte s of vector n is cell n of page s: a vector carries one
// cell of Ops::lanes pages (where core.h's vectors carry rows of one page). Every page
// of a file has the same key and geometry, so every cell moves the same way in every
// round, and a round is one pass over the batch by the tables of tables.h
// (interleaved_round): per pair of scratch rows two vector loads, the odd row's mixing
// (a XOR and a byte add) or its inverse, the pad where the round has it (a XOR with a
// broadcast byte), and two stores. The interleave and its inverse are 16 x 16 byte
// transposes, one before the first round and one after the last.
//
// E.g. W = 3, H = 2, key 0 1 0, forward: scratch column 1 holds page cells (1, 1) and
// (1, 0), numbered 4 and 1; row 0 turns left by 1 and row 1 by 2, so they land in
// (0, 0) and (2, 1), cells 0 and 5: the pair for cells {4, 1, 0, 5} stores vector 4 at
// 0 and (vector 1 ^ vector 4) + 1 at 5, for all pages at once.
//
// Included by exactly one translation unit per instruction set; everything here has
// internal linkage, for the reason core.h gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"

#include "kernels/compiler.h"
#include "kernels/entry_points.h"
#include "kernels/tables.h"
#include "kernels/transpose.h"

namespace cipher::detail {
namespace {  // NOLINT(cert-dcl59-cpp)

// What the missing pages of a short batch are read from.
alignas(64) constexpr std::uint8_t no_cells[page_cells] = {};

template <class Ops, bool Fused = false>
struct interleaved_kernel {
    using vec = typename Ops::vec;
    static constexpr int pages_across = Ops::lanes;
    static_assert(kernel_width<pages_across>);

    // The vector of a cell, by its index in the tables and by its number.
    static CIPHER_INLINE const std::uint8_t* at(const std::uint8_t* batch, std::uint16_t entry) {
        return batch + static_cast<std::ptrdiff_t>(entry) * (pages_across / cell_index_scale);
    }
    static CIPHER_INLINE std::uint8_t* at(std::uint8_t* batch, std::uint16_t entry) {
        return batch + static_cast<std::ptrdiff_t>(entry) * (pages_across / cell_index_scale);
    }
    static CIPHER_INLINE const std::uint8_t* cell(const std::uint8_t* batch, int n) {
        return batch + static_cast<std::ptrdiff_t>(n) * pages_across;
    }
    static CIPHER_INLINE std::uint8_t* cell(std::uint8_t* batch, int n) {
        return batch + static_cast<std::ptrdiff_t>(n) * pages_across;
    }

    template <bool Forward, bool Pad>
    static void round(const interleaved_round& t, const std::uint8_t* from, std::uint8_t* to) {
        const vec one = Ops::splat8(1);
        const int pairs = t.pairs;
        for (int p = 0; p < pairs; ++p) {
            const cell_pair e = t.pair[p];
            vec even = Ops::load(at(from, e.from_even));
            const vec odd_before = Ops::load(at(from, e.from_odd));
            vec odd = Forward ? Ops::add8(Ops::bxor(odd_before, even), one)
                              : Ops::bxor(Ops::sub8(odd_before, one), even);
            if constexpr (Pad) {
                even = Ops::bxor(even, Ops::splat8(t.pad_even[p]));
                odd = Ops::bxor(odd, Ops::splat8(t.pad_odd[p]));
            }
            Ops::store(at(to, e.to_even), even);
            Ops::store(at(to, e.to_odd), odd);
        }
        const int singles = t.singles;
        for (int s = 0; s < singles; ++s) {
            const cell_move e = t.single[s];
            vec x = Ops::load(at(from, e.from));
            if constexpr (Pad) x = Ops::bxor(x, Ops::splat8(t.pad_single[s]));
            Ops::store(at(to, e.to), x);
        }
    }

    // Two rounds a pass (fused_round, tables.h): a cell the first round makes, from the
    // pass's input.
    template <bool Forward, bool Mixed>
    static CIPHER_INLINE vec made(const std::uint8_t* from, fused_source s, vec one) {
        const vec even = Ops::load(at(from, s.even));
        if constexpr (!Mixed) return even;
        const vec odd = Ops::load(at(from, s.odd));
        return Forward ? Ops::add8(Ops::bxor(odd, even), one) : Ops::bxor(Ops::sub8(odd, one), even);
    }

    template <bool Forward, bool Pad, bool MixedEven, bool MixedOdd>
    static void fused_pairs(const fused_round& t, int begin, int end, const std::uint8_t* from, std::uint8_t* to) {
        const vec one = Ops::splat8(1);
        for (int p = begin; p < end; ++p) {
            const fused_pair e = t.pair[p];
            vec even = made<Forward, MixedEven>(from, e.even, one);
            vec odd_before = made<Forward, MixedOdd>(from, e.odd, one);
            if constexpr (Pad) {
                even = Ops::bxor(even, Ops::splat8(t.pad_even[p]));
                odd_before = Ops::bxor(odd_before, Ops::splat8(t.pad_odd[p]));
            }
            const vec odd = Forward ? Ops::add8(Ops::bxor(odd_before, even), one)
                                    : Ops::bxor(Ops::sub8(odd_before, one), even);
            Ops::store(at(to, e.to_even), even);
            Ops::store(at(to, e.to_odd), odd);
        }
    }

    template <bool Forward, bool Pad, bool Mixed>
    static void fused_singles(const fused_round& t, int begin, int end, const std::uint8_t* from, std::uint8_t* to) {
        const vec one = Ops::splat8(1);
        for (int s = begin; s < end; ++s) {
            const fused_single e = t.single[s];
            vec x = made<Forward, Mixed>(from, e.from, one);
            if constexpr (Pad) x = Ops::bxor(x, Ops::splat8(t.pad_single[s]));
            Ops::store(at(to, e.to), x);
        }
    }

    template <bool Forward, bool Pad>
    static void fused_pass(const fused_round& t, const std::uint8_t* from, std::uint8_t* to) {
        fused_pairs<Forward, Pad, false, false>(t, 0, t.pair_end[plain_plain], from, to);
        fused_pairs<Forward, Pad, false, true>(t, t.pair_end[plain_plain], t.pair_end[plain_mixed], from, to);
        fused_pairs<Forward, Pad, true, false>(t, t.pair_end[plain_mixed], t.pair_end[mixed_plain], from, to);
        fused_pairs<Forward, Pad, true, true>(t, t.pair_end[mixed_plain], t.pair_end[mixed_mixed], from, to);
        fused_singles<Forward, Pad, false>(t, 0, t.single_end[0], from, to);
        fused_singles<Forward, Pad, true>(t, t.single_end[0], t.single_end[1], from, to);
    }

    // Tiles of 16 cells; the last overlaps the one before (rewriting the same bytes).
    static CIPHER_INLINE int tile_start(int at, int cells) { return at + 16 <= cells ? at : cells - 16; }

    static void interleave(const std::uint8_t* const (&page)[pages_across], int cells, std::uint8_t* batch) {
        if (cells < 16) {
            for (int n = 0; n < cells; ++n)
                for (int s = 0; s < pages_across; ++s) cell(batch, n)[s] = page[s][n];
            return;
        }
        for (int n = 0; n < cells; n += 16) {
            const int n0 = tile_start(n, cells);
            vec tile[16];
            CIPHER_UNROLL
            for (int s = 0; s < 16; ++s)
                tile[s] = load_parts<Ops>([&](int k) CIPHER_INLINE_LAMBDA { return page[s + k * part_lanes] + n0; });
            transpose16<Ops>(tile);
            CIPHER_UNROLL
            for (int c = 0; c < 16; ++c) Ops::store(cell(batch, n0 + c), tile[c]);
        }
    }

    static void deinterleave(const std::uint8_t* batch, int cells, std::uint8_t* const (&page)[pages_across]) {
        if (cells < 16) {
            for (int n = 0; n < cells; ++n)
                for (int s = 0; s < pages_across; ++s) page[s][n] = cell(batch, n)[s];
            return;
        }
        for (int n = 0; n < cells; n += 16) {
            const int n0 = tile_start(n, cells);
            vec tile[16];
            CIPHER_UNROLL
            for (int c = 0; c < 16; ++c) tile[c] = Ops::load(cell(batch, n0 + c));
            transpose16<Ops>(tile);
            CIPHER_UNROLL
            for (int s = 0; s < 16; ++s)
                each_part<Ops>(tile[s], [&](int k, typename Ops::part p) CIPHER_INLINE_LAMBDA {
                    Ops::store_part(page[s + k * part_lanes] + n0, p);
                });
        }
    }

    // Forward the pad follows the first round; inverse it precedes the last, so it is
    // the second last round's. Each round a pass from one copy to the other and back,
    // ending in `first`.
    template <bool Forward>
    static const std::uint8_t* each_round(const interleaved_tables& all, std::uint8_t* first, std::uint8_t* second) {
        const interleaved_round& t = Forward ? all.forward : all.inverse;
        constexpr int pad_round = Forward ? 0 : rounds - 2;
        static_assert(rounds % 2 == 0, "the last round writes the first copy");
        for (int k = 0; k < rounds; ++k) {
            const std::uint8_t* in = k % 2 == 0 ? first : second;
            std::uint8_t* out = k % 2 == 0 ? second : first;
            if (k == pad_round)
                round<Forward, true>(t, in, out);
            else
                round<Forward, false>(t, in, out);
        }
        return first;
    }

    // Two rounds a pass, the pad in the pass of the round that has it: an odd number of
    // passes, ending in `second`.
    template <bool Forward>
    static const std::uint8_t* fused_rounds(const fused_tables& all, std::uint8_t* first, std::uint8_t* second) {
        const fused_round& t = Forward ? all.forward : all.inverse;
        constexpr int passes = rounds / 2;
        constexpr int pad_pass = Forward ? 0 : passes - 1;
        static_assert(rounds % 2 == 0 && passes % 2 == 1, "the last pass writes the second copy");
        for (int k = 0; k < passes; ++k) {
            const std::uint8_t* in = k % 2 == 0 ? first : second;
            std::uint8_t* out = k % 2 == 0 ? second : first;
            if (k == pad_pass)
                fused_pass<Forward, true>(t, in, out);
            else
                fused_pass<Forward, false>(t, in, out);
        }
        return second;
    }

    template <bool Forward>
    static void transform(const cipher_tables& all, int wide, int high, std::uint8_t* cells, std::size_t pages,
                          std::uint8_t* work) {
        const int cell_count = wide * high;
        std::uint8_t* const first = work;
        std::uint8_t* const spare = work + static_cast<std::ptrdiff_t>(cell_count) * pages_across;
        for (std::size_t done = 0; done < pages; done += pages_across) {
            const std::size_t here = pages - done < pages_across ? pages - done : pages_across;
            // A whole group's own cells are as large as a copy of it interleaved, and no
            // longer needed once it is: the second copy, which keeps the work page half
            // untouched and the cache a third less full; but not where the rounds end
            // in the second copy, whose inverse interleave cannot write over itself.
            std::uint8_t* const second =
                !Fused && here == pages_across ? cells + done * static_cast<std::size_t>(cell_count) : spare;
            const std::uint8_t* from[pages_across];
            std::uint8_t* to[pages_across];
            for (std::size_t s = 0; s < pages_across; ++s) {
                std::uint8_t* page = cells + (done + s) * static_cast<std::size_t>(cell_count);
                // The missing pages' results go to the copy no longer needed.
                from[s] = s < here ? page : no_cells;
                to[s] = s < here ? page : Fused ? first : second;
            }
            interleave(from, cell_count, first);
            const std::uint8_t* const last = [&] {
                if constexpr (Fused)
                    return fused_rounds<Forward>(*all.fused, first, second);
                else
                    return each_round<Forward>(all.interleaved, first, second);
            }();
            deinterleave(last, cell_count, to);
        }
    }

    static void encrypt(const cipher_tables& all, const line&, int wide, int high, std::uint8_t* cells,
                        std::size_t pages, std::uint8_t* work) {
        transform<true>(all, wide, high, cells, pages, work);
        clear_registers<Ops>();
    }
    static void decrypt(const cipher_tables& all, const line&, int wide, int high, std::uint8_t* cells,
                        std::size_t pages, std::uint8_t* work) {
        transform<false>(all, wide, high, cells, pages, work);
        clear_registers<Ops>();
    }
};

// The entry of a kernel across pages, in groups of Ops::lanes pages, a round a pass or,
// `Fused`, two (docs/performance.md). Batches with fewer than `fewest_across` pages
// left over after whole groups go to `small_batches`, the same instruction set's kernel
// page by page; runs of batches smaller than a group to `narrower`, where not null.
template <class Ops, bool Fused = false>
constexpr path_entry across_pages(const char* name, bool (*runs_here)(), std::size_t fewest_across,
                                  const path_entry* small_batches, const path_entry* narrower = nullptr) {
    using kernel = interleaved_kernel<Ops, Fused>;
    path_entry entry{name, runs_here, &kernel::encrypt, &kernel::decrypt, kernel::pages_across, fewest_across,
                     small_batches};
    entry.fused_rounds = Fused;
    entry.narrower = narrower;
    return entry;
}

}  // namespace
}  // namespace cipher::detail
