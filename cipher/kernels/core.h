// The page transform over vectors of Ops::lanes rows, generic in the instruction set.
//
// Layout: column-major, one vector per (column, block of rows). Page columns hold
// rows 0..H-1 followed by rows 0..lanes-1 again, so block b of a column rotated by r
// is one unaligned load at row (b * lanes + r) mod H. A round is two passes over
// every block:
//   near: rotated column loads, the odd-row mixing (or the pad, inverse), and the
//         skew stages by up to 2 + 2 + 4 columns (general plan) or 2 + 1 + 2 + 4
//         (lane plan), + 8 for 64 lanes, with their windows in registers, into the
//         scratch page;
//   far:  the skew stages by 8 and 16 columns (16 and 32 for 64 lanes) from memory
//         and the pad (or the inverse mixing), back into the page.
// Stores are the scarce resource, dearer than blends (docs/performance.md), hence one
// store per vector and pass, plus the copy.
// Included by exactly one translation unit per instruction set. Everything here has
// internal linkage, so code built for a wider instruction set can never be the copy
// the linker keeps for a baseline caller; for the same reason nothing from the
// standard library with out-of-line code is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cipher/transform.h"

#include "kernels/compiler.h"
#include "kernels/tables.h"
#include "kernels/transpose.h"

namespace cipher::detail {
// Each instruction-set unit compiles its own copy with its own code generation flags.
namespace {  // NOLINT(cert-dcl59-cpp)

alignas(64) constexpr std::uint8_t zero_bytes[widest_lanes] = {};

template <int P>
struct phase {};

// Kernels whose instruction set blends by a fixed lane pattern without a mask register
// (blend_lanes<Bit>: the lanes whose index has bit Bit set from b) run the lane plan.
template <class Ops>
concept lane_blending = requires(typename Ops::vec v) { Ops::template blend_lanes<1>(v, v); };

template <class Ops>
struct page_kernel {
    using vec = typename Ops::vec;
    static constexpr int lanes = Ops::lanes;
    using tables = lane_tables<lanes>;

    static constexpr int rounds = cipher::rounds;
    static constexpr int max_page_stride = page_stride_for(line_size, lanes);
    static constexpr int max_scratch_stride = tables::max_blocks * lanes;
    // The near pass's stages and windows: by8 among them for 64 lanes, where the
    // deepest window has 8 slots, by which the loop over columns unrolls.
    static constexpr bool near_by8 = near_stages_for(lanes) > skew_by8;
    static constexpr int unroll = near_by8 ? 8 : 4;
    static constexpr int lookahead = tables::lookahead;
    using walk_row = const std::int16_t (*)[tables::walk];
    static constexpr int far_stages = far_stages_for(lanes);
    // The columns the far pass's first stage skews by, and those besides v it may
    // read: v + step, v + 2 step, ... for each combination of its stages.
    static constexpr int far_step = 1 << (near_stages_for(lanes) - 1);
    static constexpr int most_far_sources = (1 << far_stages) - 1;

    // A lane mask of the tables, in the register its blends take.
    static CIPHER_INLINE auto load_mask(const lane_mask<lanes>& m) {
        if constexpr (mask_registers<lanes>)
            return Ops::load_mask(m);
        else
            return Ops::load(m.lane);
    }
    using mask = decltype(load_mask(std::declval<const lane_mask<lanes>&>()));

    enum pre_op { pre_mix, pre_pad, pre_none };
    enum post_op { post_none, post_pad, post_unmix };

    struct frame {
        const tables& t;
        int wide;
        int high;
        std::ptrdiff_t page_stride;
        std::ptrdiff_t scratch_stride;
        int blocks;
        std::uint8_t pad_column_step;  // pad advance from one column to the next
    };

    // The odd-row mixing, (x ^ row above) + 1 on every odd row, and its inverse, in
    // byte lanes: row_above puts each even row into the odd row below it and zeros in
    // the even rows, odd_ones is 1 in the odd rows, so the even rows pass unchanged.
    static CIPHER_INLINE vec mix(vec v) { return Ops::add8(Ops::bxor(v, Ops::row_above(v)), Ops::odd_ones()); }
    static CIPHER_INLINE vec unmix(vec v) { return Ops::bxor(Ops::sub8(v, Ops::odd_ones()), Ops::row_above(v)); }

    static CIPHER_INLINE vec pad_of(const frame& f, vec rows, int column) {
        return Ops::add8(rows, Ops::splat8(static_cast<std::uint8_t>(f.pad_column_step * column)));
    }

    // The row skew of a block, d = r + 2q per lane, worked for 4 lanes (q < 2: only
    // the stages any, two and by2 exist). W = 5, rows 2..5: row_shift gives 3 4 1 2,
    // so base = 3 and d = 0 1 3 4 (d steps by two where j reaches a multiple of
    // W - 1). q = min(d / 2, lanes / 2 - 1) and r = d - 2q, so r is 2 only at
    // d = lanes, and no stage for q = lanes / 2 is needed:
    //   lane   d   q  r   masks set
    //    0     0   0  0   -
    //    1     1   0  1   any
    //    2     3   1  1   any, by2
    //    3     4   1  2   any, two, by2
    // Forward, the step that writes column v loads column c = v + base; the windows
    // hold what the steps before loaded or made, for columns c + 1, c + 2, ...
    //   xa = x0, or the load one step back where any, two steps back where two:
    //        columns c, c + 1, c + 1, c + 2 (c + r);
    //   xb = xa, or xa of two steps back (column c + 2 + r) where by2:
    //        columns c, c + 1, c + 3, c + 4 (c + d).
    // So lane t of column v is input column v + base + d(t) mod W; the inverse walks
    // the other way and subtracts. With more lanes by4 takes xb of four steps back (+4),
    // for 64 lanes by8 xc of eight back (+8), and the far stages add the rest (see
    // far_block).
    // Windows: x0 and xa for the last two columns, xb for the last four, xc for the
    // last eight; slot (n mod size) is the oldest at step n, so an unroll by the
    // deepest window's size never moves registers.
    struct general_skew {
        static constexpr int reach = 2 + 2 + 4 + (near_by8 ? 8 : 0);
        struct windows {
            vec x[2];
            vec a[2];
            vec b[4];
            vec c[near_by8 ? 8 : 1];
        };
        mask any, two, by2, by4, by8;

        explicit general_skew(const tables& t, int b)
            : any(load_mask(t.skew_mask[b][skew_any])), two(load_mask(t.skew_mask[b][skew_two])),
              by2(load_mask(t.skew_mask[b][skew_by2])), by4(load_mask(t.skew_mask[b][skew_by4])),
              by8(near_by8 ? load_mask(t.skew_mask[b][skew_by8]) : mask{}) {}

        template <int P>
        CIPHER_INLINE vec step(windows& window, vec x0, phase<P>) const {
            const vec xa = Ops::blend(Ops::blend(x0, window.x[(P + 1) & 1], any), window.x[P & 1], two);
            window.x[P & 1] = x0;
            const vec xb = Ops::blend(xa, window.a[P & 1], by2);
            window.a[P & 1] = xa;
            const vec xc = Ops::blend(xb, window.b[P & 3], by4);
            window.b[P & 3] = xb;
            if constexpr (!near_by8) return xc;
            const vec xd = Ops::blend(xc, window.c[P & 7], by8);
            window.c[P & 7] = xc;
            return xd;
        }
    };

    // The same skew as d = t + e: lane t reads t columns on, plus e (0..2, one more
    // for each wrap of the row shift within the block, tables.h). The bits of t are
    // blends by fixed patterns; only e needs masks, and `Extra` stages (0 to 2).
    // E.g. W = 100, rows 96..127: e = 1 for row 99, where the shift wraps, and 0 for
    // the others (rows past the page stay unskewed).
    template <int Extra>
    struct lane_skew {
        static constexpr int reach = Extra + 1 + 2 + 4 + (near_by8 ? 8 : 0);
        struct windows {
            vec x[2];
            vec e;
            vec a[2];
            vec b[4];
            vec c[near_by8 ? 8 : 1];
        };
        mask any, two;

        explicit lane_skew(const tables& t, int b)
            : any(load_mask(t.lane_extra_mask[b][0])), two(load_mask(t.lane_extra_mask[b][1])) {}

        template <int P>
        CIPHER_INLINE vec step(windows& window, vec x0, phase<P>) const {
            vec xe = x0;
            if constexpr (Extra >= 1) xe = Ops::blend(xe, window.x[(P + 1) & 1], any);
            if constexpr (Extra >= 2) xe = Ops::blend(xe, window.x[P & 1], two);
            if constexpr (Extra >= 1) window.x[P & 1] = x0;
            const vec x1 = Ops::template blend_lanes<1>(xe, window.e);
            window.e = xe;
            const vec x2 = Ops::template blend_lanes<2>(x1, window.a[P & 1]);
            window.a[P & 1] = x1;
            const vec x4 = Ops::template blend_lanes<4>(x2, window.b[P & 3]);
            window.b[P & 3] = x2;
            if constexpr (!near_by8) return x4;
            const vec x8 = Ops::template blend_lanes<8>(x4, window.c[P & 7]);
            window.c[P & 7] = x4;
            return x8;
        }
    };

    // Forward: out[v] lane t = in[(v + base + d(t)) mod W] lane t; inverse: minus.
    // Rotated: walk is lane_tables::*_walk; otherwise plain_walk.
    template <bool Forward, bool Rotated, int Pre>
    static void near_pass(const frame& f, const std::uint8_t* page, std::uint8_t* scratch, walk_row walk) {
        for (int b = 0; b < f.blocks; ++b) {
            if constexpr (lane_blending<Ops>) {
                if (f.t.lane_plan) {
                    switch (f.t.lane_extra_stages[b]) {
                        case 0: near_block<Forward, Rotated, Pre, lane_skew<0>>(f, page, scratch, walk, b); break;
                        case 1: near_block<Forward, Rotated, Pre, lane_skew<1>>(f, page, scratch, walk, b); break;
                        default: near_block<Forward, Rotated, Pre, lane_skew<2>>(f, page, scratch, walk, b); break;
                    }
                    continue;
                }
            }
            near_block<Forward, Rotated, Pre, general_skew>(f, page, scratch, walk, b);
        }
    }

    template <bool Forward, bool Rotated, int Pre, class Skew>
    static void near_block(const frame& f, const std::uint8_t* page, std::uint8_t* scratch, walk_row walk, int b) {
        constexpr int warm = Skew::reach;
        static_assert(warm <= lookahead);
        const int wide = f.wide;
        const std::ptrdiff_t step_out = Forward ? -f.scratch_stride : f.scratch_stride;
        const int j0 = b * lanes;
        const Skew skew(f.t, b);
        const vec pad_rows = Ops::load(f.t.pad[b]);
        const int base = f.t.skew_base[b];
        const std::uint8_t* src = Rotated ? page : page + j0;
        // Virtual index v runs W + warm - 1 .. 0 forward, -warm .. W - 1 inverse; the
        // first `warm` steps only fill the windows.
        const std::int16_t* column_offset =
            (Rotated ? walk[b] : walk[0]) +
            (Forward ? wide + warm - 1 + base : wide - 1 - base + lookahead - warm);
        int column = ((-warm - base) % wide + wide) % wide;  // inverse pad only
        typename Skew::windows window{};
        auto next = [&]() CIPHER_INLINE_LAMBDA -> vec {
            vec x0 = Ops::load(src + *column_offset);
            if constexpr (Forward)
                --column_offset;
            else
                ++column_offset;
            if constexpr (Pre == pre_mix) x0 = mix(x0);
            if constexpr (Pre == pre_pad) {
                x0 = Ops::bxor(x0, pad_of(f, pad_rows, column));
                column = column + 1 == wide ? 0 : column + 1;
            }
            return x0;
        };
        // The warm-up: one step per WarmStep. A fold, not a for loop: the compiler
        // allocates registers worse around the loop (docs/performance.md).
        [&]<int... WarmStep>(std::integer_sequence<int, WarmStep...>) CIPHER_INLINE_LAMBDA {
            ((void)skew.step(window, next(), phase<WarmStep % unroll>{}), ...);
        }(std::make_integer_sequence<int, warm>{});
        std::uint8_t* out = scratch + j0 + (Forward ? (wide - 1) * f.scratch_stride : 0);
        // Steps 0..count-1 of a turn of the unrolled loop, each stored K columns on.
        auto steps = [&]<int... K>(std::integer_sequence<int, K...>, int count) CIPHER_INLINE_LAMBDA {
            ((K < count ? Ops::store(out + K * step_out, skew.step(window, next(), phase<(warm + K) % unroll>{}))
                        : void()),
             ...);
        };
        int n = wide;
        for (; n >= unroll; n -= unroll) {
            steps(std::make_integer_sequence<int, unroll>{}, unroll);
            out += unroll * step_out;
        }
        steps(std::make_integer_sequence<int, unroll - 1>{}, n);
    }

    // How the far stages pick, by the block's masks or by the lane's bits: stage `Level`
    // of them skews by far_step << Level columns.
    struct general_far {
        mask by[far_stages];
        explicit general_far(const tables& t, int b) {
            for (int level = 0; level < far_stages; ++level)
                by[level] = load_mask(t.skew_mask[b][near_stages_for(lanes) + level]);
        }
        template <int Level>
        CIPHER_INLINE vec pick(vec a, vec b) const {
            return Ops::blend(a, b, by[Level]);
        }
    };
    struct lane_far {
        explicit lane_far(const tables&, int) {}
        template <int Level>
        static CIPHER_INLINE vec pick(vec a, vec b) {
            return Ops::template blend_lanes<(far_step << Level)>(a, b);
        }
    };

    // The skew stages the near pass leaves, back into the page. `Stages`: how many of
    // them a block's rows need; it reads 2^Stages - 1 scratch columns besides v.
    template <int Post>
    static void far_pass(const frame& f, const std::uint8_t* scratch, std::uint8_t* page, bool forward) {
        if constexpr (lane_blending<Ops>) {
            if (f.t.lane_plan) return far_pass<Post, lane_far>(f, scratch, page, forward, f.t.lane_far_stages);
        }
        far_pass<Post, general_far>(f, scratch, page, forward, f.t.far_stages);
    }

    // The far pass of as many stages as the blocks need, each count a function of its
    // own: GCC 12 inlined them all into one otherwise, and the AVX2 decrypt ran 3.5%
    // slower.
    template <int Post, class Far>
    static void far_pass(const frame& f, const std::uint8_t* scratch, std::uint8_t* page, bool forward,
                         int stages) {
        [&]<int... Stages>(std::integer_sequence<int, Stages...>) CIPHER_INLINE_LAMBDA {
            (void)((stages == Stages || Stages == far_stages
                        ? (far_blocks<Post, Far, Stages>(f, scratch, page, forward), true)
                        : false) ||
                   ...);
        }(std::make_integer_sequence<int, far_stages + 1>{});
    }

    template <int Post, class Far, int Stages>
    CIPHER_NOINLINE static void far_blocks(const frame& f, const std::uint8_t* scratch, std::uint8_t* page,
                                           bool forward) {
        // How far on, in columns mod W, each source lies: far_step, 2 far_step, ...
        // forward, minus that inverse.
        int reach[most_far_sources];
        for (int s = 0; s < most_far_sources; ++s) {
            reach[s] = far_step * (s + 1) % f.wide;
            if (!forward) reach[s] = (f.wide - reach[s]) % f.wide;
        }
        // The last block's store runs into the copy of block 0, which goes after it.
        for (int b = f.blocks - 1; b > 0; --b) far_block<Post, Far, Stages, false>(f, scratch, page, reach, b);
        far_block<Post, Far, Stages, true>(f, scratch, page, reach, 0);
    }

    // Lane t of output column v takes scratch column v, + 8 where q & 4, + 16 where
    // q & 8 (forward; minus inverse; mod W), so by8 and by16 pick one of four sources:
    //   by8  by16  source
    //    0    0    v
    //    1    0    v + 8        source_offset[0]
    //    0    1    v + 16       source_offset[1]
    //    1    1    v + 24       source_offset[2]
    // E.g. 32 lanes, d = 27 = 1 + 2 * 13, q = 0b1101: the near stages gave
    // r + 2 * (q & 3) = 3, by8 and by16 add 24, so the lane reads v + 24. For 64 lanes
    // the far stages are by16 and by32, the sources v + 16, v + 32 and v + 48. The
    // picks go stage by stage, the first between sources 2i and 2i + 1, the next
    // between those results in pairs. In the lane plan the stages are bits of the lane.
    template <int Post, class Far, int Stages, bool Copy>
    static void far_block(const frame& f, const std::uint8_t* scratch, std::uint8_t* page,
                          const int (&reach)[most_far_sources], int b) {
        constexpr int sources = (1 << Stages) - 1;
        const int wide = f.wide;
        const std::ptrdiff_t scratch_stride = f.scratch_stride;
        const std::ptrdiff_t page_stride = f.page_stride;
        const std::ptrdiff_t copy_offset = f.high;  // rows 0..lanes-1 again, below row H-1
        const int j0 = b * lanes;
        const Far far(f.t, b);
        const vec column_step = Ops::splat8(f.pad_column_step);
        vec pad = Ops::load(f.t.pad[b]);
        int v = 0;
        while (v < wide) {
            // Split where a source column wraps round, so each run has fixed offsets.
            int end = wide;
            std::ptrdiff_t source_offset[sources > 0 ? sources : 1];
            for (int s = 0; s < sources; ++s) {
                if (v + reach[s] < wide) {
                    source_offset[s] = reach[s] * scratch_stride;
                    if (wide - reach[s] < end) end = wide - reach[s];
                } else {
                    source_offset[s] = (reach[s] - wide) * scratch_stride;
                }
            }
            const std::uint8_t* from = scratch + v * scratch_stride + j0;
            std::uint8_t* to = page + v * page_stride + j0;
            for (; v < end; ++v, from += scratch_stride, to += page_stride) {
                vec x[sources + 1];
                x[0] = Ops::load(from);
                CIPHER_UNROLL
                for (int s = 0; s < sources; ++s) x[s + 1] = Ops::load(from + source_offset[s]);
                [&]<int... Level>(std::integer_sequence<int, Level...>) CIPHER_INLINE_LAMBDA {
                    (pick_level<Far, Level, Stages>(far, x), ...);
                }(std::make_integer_sequence<int, Stages>{});
                vec y = x[0];
                if constexpr (Post == post_pad) {
                    y = Ops::bxor(y, pad);
                    pad = Ops::add8(pad, column_step);
                }
                if constexpr (Post == post_unmix) y = unmix(y);
                Ops::store(to, y);
                if constexpr (Copy) Ops::store(to + copy_offset, y);
            }
        }
    }

    // One far stage over the sources left: x[i] = pick(x[2i], x[2i + 1]).
    template <class Far, int Level, int Stages>
    static CIPHER_INLINE void pick_level(const Far& far, vec (&x)[1 << Stages]) {
        CIPHER_UNROLL
        for (int i = 0; i < (1 << (Stages - Level - 1)); ++i)
            x[i] = far.template pick<Level>(x[2 * i], x[2 * i + 1]);
    }

    // Tiles of 16 rows by `lanes` columns. Where the page is at least a tile wide, the
    // last tile of a row or column overlaps the one before (rewriting the same bytes),
    // so tiles need no bounds checks beyond the row count of pages under 16 rows.
    static bool whole_tiles(const frame& f) { return f.wide >= lanes; }
    static CIPHER_INLINE int tile_start(int at, int size, int extent) { return at + size <= extent ? at : extent - size; }

    // `copy_offset`: from a row to its copy further down the column (H).
    template <bool Copy>
    static CIPHER_INLINE void scatter_tile(const std::uint8_t* cells, std::ptrdiff_t row_stride, int rows,
                                           std::uint8_t* column, std::ptrdiff_t page_stride,
                                           std::ptrdiff_t copy_offset) {
        vec tile[16];
        CIPHER_UNROLL
        for (int row = 0; row < 16; ++row, cells += row_stride) tile[row] = row < rows ? Ops::load(cells) : Ops::zero();
        transpose16<Ops>(tile);
        CIPHER_UNROLL
        for (int i = 0; i < 16; ++i, column += page_stride) {
            each_part<Ops>(tile[i], [&](int k, typename Ops::part p) CIPHER_INLINE_LAMBDA {
                std::uint8_t* const to = column + static_cast<std::ptrdiff_t>(k) * part_lanes * page_stride;
                Ops::store_part(to, p);
                if constexpr (Copy) Ops::store_part(to + copy_offset, p);
            });
        }
    }

    // Cell order to the page, rows 0..lanes-1 also into their copy.
    static void scatter(const std::uint8_t* cells, std::uint8_t* page, const frame& f) {
        if (!whole_tiles(f)) return scatter_small(cells, page, f);
        const int wide = f.wide;
        const int high = f.high;
        const std::ptrdiff_t row_stride = wide;
        const std::ptrdiff_t page_stride = f.page_stride;
        const int rows = high < 16 ? high : 16;
        for (int row_tile = 0; row_tile < high; row_tile += 16) {
            const int j0 = high < 16 ? 0 : tile_start(row_tile, 16, high);
            for (int column_tile = 0; column_tile < wide; column_tile += lanes) {
                const int i0 = tile_start(column_tile, lanes, wide);
                const std::uint8_t* from = cells + j0 * row_stride + i0;
                std::uint8_t* to = page + i0 * page_stride + j0;
                if (j0 < lanes)
                    scatter_tile<true>(from, row_stride, rows, to, page_stride, high);
                else
                    scatter_tile<false>(from, row_stride, rows, to, page_stride, high);
            }
        }
    }

    static CIPHER_INLINE void store_column(std::uint8_t* column, const frame& f, int j0, typename Ops::part h) {
        Ops::store_part(column + j0, h);
        if (j0 < lanes) Ops::store_part(column + f.high + j0, h);
    }

    // Pages narrower than a tile. Row loads may run into the next row
    // (those lanes land in columns past W, never stored) but never past the caller's
    // buffer. The last row group's stores run into the copy of the first rows, so
    // groups go bottom up.
    static void scatter_small(const std::uint8_t* cells, std::uint8_t* page, const frame& f) {
        const int wide = f.wide;
        const std::ptrdiff_t page_stride = f.page_stride;
        const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(wide) * f.high;
        for (int j0 = (f.high - 1) / 16 * 16; j0 >= 0; j0 -= 16) {
            for (int i0 = 0; i0 < wide; i0 += lanes) {
                vec tile[16];
                for (int row = 0; row < 16; ++row) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j0 + row) * wide + i0;
                    if (j0 + row >= f.high)
                        tile[row] = Ops::zero();
                    else if (total - at >= lanes)
                        tile[row] = Ops::load(cells + at);
                    else
                        tile[row] = load_partial(cells + at, total - at);
                }
                transpose16<Ops>(tile);
                for (int i = 0; i < 16; ++i) {
                    each_part<Ops>(tile[i], [&](int k, typename Ops::part p) CIPHER_INLINE_LAMBDA {
                        const int c = i0 + k * part_lanes + i;
                        if (c < wide) store_column(page + c * page_stride, f, j0, p);
                    });
                }
            }
        }
    }

    // Rows j0.. of column c rotated by rotation[c] (none if null).
    static CIPHER_INLINE const std::uint8_t* column_at(const std::uint8_t* page, const std::uint8_t* rotation,
                                                        std::ptrdiff_t page_stride, int high, int c, int j0) {
        int row = j0;
        if (rotation) {
            row += rotation[c];
            if (row >= high) row -= high;
        }
        return page + c * page_stride + row;
    }

    // Rows j0.. of columns i0.. into a tile, vector i holding column i0 + i (and i0 + 16k
    // + i in its part k), as `column(c, j0)` points to them.
    template <class Column>
    static CIPHER_INLINE void load_columns(vec (&tile)[16], const Column& column, int i0, int j0) {
        CIPHER_UNROLL
        for (int i = 0; i < 16; ++i)
            tile[i] = load_parts<Ops>([&](int k) CIPHER_INLINE_LAMBDA { return column(i0 + k * part_lanes + i, j0); });
    }

    // Page to cell order, each column read rotated by rotation[c] (none if null).
    static void gather(const std::uint8_t* page, const std::uint8_t* rotation, std::uint8_t* cells, const frame& f) {
        if (!whole_tiles(f)) return gather_small(page, rotation, cells, f);
        const int wide = f.wide;
        const int high = f.high;
        const std::ptrdiff_t row_stride = wide;
        const std::ptrdiff_t page_stride = f.page_stride;
        auto at = [&](int c, int j0) CIPHER_INLINE_LAMBDA { return column_at(page, rotation, page_stride, high, c, j0); };
        const int rows = high < 16 ? high : 16;
        for (int row_tile = 0; row_tile < high; row_tile += 16) {
            const int j0 = high < 16 ? 0 : tile_start(row_tile, 16, high);
            for (int column_tile = 0; column_tile < wide; column_tile += lanes) {
                const int i0 = tile_start(column_tile, lanes, wide);
                vec tile[16];
                load_columns(tile, at, i0, j0);
                transpose16<Ops>(tile);
                std::uint8_t* to = cells + j0 * row_stride + i0;
                CIPHER_UNROLL
                for (int row = 0; row < 16; ++row, to += row_stride)
                    if (row < rows) Ops::store(to, tile[row]);
            }
        }
    }

    // A row store may run into the following rows; the order (column chunks right to
    // left, rows top to bottom) rewrites those bytes after.
    static void gather_small(const std::uint8_t* page, const std::uint8_t* rotation, std::uint8_t* cells,
                             const frame& f) {
        const int wide = f.wide;
        const int high = f.high;
        const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(wide) * high;
        const int last_chunk = (wide - 1) / lanes * lanes;
        auto column = [&](int c, int j0) -> const std::uint8_t* {
            return c < wide ? column_at(page, rotation, f.page_stride, high, c, j0) : zero_bytes;
        };
        for (int j0 = 0; j0 < high; j0 += 16) {
            for (int i0 = last_chunk; i0 >= 0; i0 -= lanes) {
                vec tile[16];
                load_columns(tile, column, i0, j0);
                transpose16<Ops>(tile);
                for (int row = 0; row < 16; ++row) {
                    if (j0 + row >= high) break;
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j0 + row) * wide + i0;
                    if (total - at >= lanes)
                        Ops::store(cells + at, tile[row]);
                    else
                        store_partial(cells + at, total - at, tile[row]);
                }
            }
        }
    }

    static vec load_partial(const std::uint8_t* from, std::ptrdiff_t count) {
        alignas(64) std::uint8_t tmp[lanes] = {};
        std::memcpy(tmp, from, static_cast<std::size_t>(count));
        return Ops::load(tmp);
    }

    static void store_partial(std::uint8_t* to, std::ptrdiff_t count, vec v) {
        alignas(64) std::uint8_t tmp[lanes];
        Ops::store(tmp, v);
        std::memcpy(to, tmp, static_cast<std::size_t>(count));
    }

    static_assert(kernel_work_bytes(lanes) == line_size * (max_page_stride + max_scratch_stride));

    struct buffers {
        std::uint8_t* page;
        std::uint8_t* scratch;
    };

    // work: kernel_work_bytes(lanes), 64-byte aligned, owned by the caller's thread.
    static buffers carve(std::uint8_t* work, const frame& f) { return {work, work + f.wide * f.page_stride}; }

    static frame make_frame(const cipher_tables& all, int wide, int high) {
        const tables& t = select(all);
        return frame{t, wide, high, t.page_stride, t.scratch_stride, t.blocks,
                     static_cast<std::uint8_t>(pad_step * high)};
    }

    static void encrypt(const cipher_tables& all, int wide, int high, std::uint8_t* cells, std::uint8_t* work) {
        const frame f = make_frame(all, wide, high);
        const buffers buf = carve(work, f);
        scatter(cells, buf.page, f);
        near_pass<true, true, pre_mix>(f, buf.page, buf.scratch, f.t.fwd_walk);
        far_pass<post_pad>(f, buf.scratch, buf.page, true);
        for (int round = 1; round < rounds; ++round) {
            near_pass<true, true, pre_mix>(f, buf.page, buf.scratch, f.t.fwd_walk);
            far_pass<post_none>(f, buf.scratch, buf.page, true);
        }
        gather(buf.page, nullptr, cells, f);
    }

    // Each inverse round leaves its result before the column rotation, which the
    // next round's loads (or the final gather) apply.
    static void decrypt(const cipher_tables& all, int wide, int high, std::uint8_t* cells, std::uint8_t* work) {
        const frame f = make_frame(all, wide, high);
        const buffers buf = carve(work, f);
        scatter(cells, buf.page, f);
        near_pass<false, false, pre_none>(f, buf.page, buf.scratch, &f.t.plain_walk);
        far_pass<post_unmix>(f, buf.scratch, buf.page, false);
        for (int round = rounds - 2; round > 0; --round) {
            near_pass<false, true, pre_none>(f, buf.page, buf.scratch, f.t.inv_walk);
            far_pass<post_unmix>(f, buf.scratch, buf.page, false);
        }
        near_pass<false, true, pre_pad>(f, buf.page, buf.scratch, f.t.inv_walk);
        far_pass<post_unmix>(f, buf.scratch, buf.page, false);
        gather(buf.page, f.t.inv_rotation, cells, f);
    }

    static const tables& select(const cipher_tables& all) {
        if constexpr (lanes == widest_lanes)
            return *all.widest;
        else if constexpr (lanes == wide_lanes)
            return all.lanes.wide;
        else
            return all.lanes.narrow;
    }
};

}  // namespace
}  // namespace cipher::detail
