// Tables a block_cipher derives once per key and geometry, read by the vector kernels.
// Plain data only: the kernels live in translation units built for different
// instruction sets, and must share nothing but layout.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cipher/transform.h"

namespace cipher::detail {

// The widths of the kernels' vectors, in bytes: a vector of a kernel page by page holds
// that many rows of a column, one of a kernel across pages one cell of that many pages.
// A vector wider than 16 bytes is parts of 16 side by side, each transposed on its own
// (transpose.h). Each instruction set's operations have one of them as their `lanes`.
inline constexpr int narrow_lanes = 16;
inline constexpr int wide_lanes = 2 * narrow_lanes;
inline constexpr int widest_lanes = 4 * narrow_lanes;
inline constexpr int part_lanes = narrow_lanes;
template <int Lanes>
inline constexpr bool kernel_width = Lanes == narrow_lanes || Lanes == wide_lanes || Lanes == widest_lanes;

// A block is `Lanes` consecutive rows, one vector per column. Its row skew (the row
// rotation seen column-wise) is base + d(lane), d <= Lanes: the base is folded into
// column addressing and d = r + 2q (r in 0..2, q < Lanes / 2) runs through a barrel
// of blends, one lane mask per stage (see kernels/core.h for an example): any and two
// for r, then one for each bit of q, stage skew_by2 + k for bit k, a skew by 2^(k+1)
// columns. The near pass has the first stages, its windows in registers; the far pass
// the rest, from memory.
enum skew_stage : int {
    skew_any,   // r >= 1
    skew_two,   // r == 2
    skew_by2,   // q & 1
    skew_by4,   // q & 2
    skew_by8,   // q & 4
    skew_by16,  // q & 8
    skew_by32,  // q & 16
};
// The stages of a block of `lanes` lanes (q < lanes / 2); those of its near pass, up to
// by4, and by8 too for the widest vectors, whose instruction set has the registers for
// its window of 8 columns; and those of its far pass.
constexpr int skew_stages_for(int lanes) {
    return lanes == widest_lanes ? skew_by32 + 1 : lanes == wide_lanes ? skew_by16 + 1 : skew_by8 + 1;
}
constexpr int near_stages_for(int lanes) { return lanes == widest_lanes ? skew_by8 + 1 : skew_by4 + 1; }
constexpr int far_stages_for(int lanes) { return skew_stages_for(lanes) - near_stages_for(lanes); }

// Columns the near pass reads ahead of (forward) or behind (inverse) the one it
// writes, at most: 2 + 2 + 4 (+ 8) in the general plan, one more in the lane plan.
constexpr int skew_lookahead_for(int lanes) { return (1 << (near_stages_for(lanes) - 1)) + 1; }

// Order in which the near pass visits columns: entry n serves column n mod W forward,
// (n - W - lookahead + 1) mod W inverse, so a block walks its columns without wrap
// tests.
constexpr int column_walk_for(int lanes) { return 2 * line_size + skew_lookahead_for(lanes); }

constexpr int row_blocks(int high, int lanes) { return (high + lanes - 1) / lanes; }

// A page column holds rows 0..H-1, then rows 0..lanes-1 again, so that any run of
// `lanes` rows starting below H reads round the end in one load; rounded up to a
// vector, and to no less than 32 bytes, so that column starts, and with them the
// kernels' stores, are vector-aligned.
constexpr int column_alignment(int lanes) { return lanes < 32 ? 32 : lanes; }
constexpr int page_stride_for(int high, int lanes) {
    return (high + lanes + column_alignment(lanes) - 1) / column_alignment(lanes) * column_alignment(lanes);
}

// The bytes a kernel page by page of `lanes` lanes works in: its laid-out page and its
// transposed scratch page, for the largest geometry.
constexpr int kernel_work_bytes(int lanes) {
    return line_size * (page_stride_for(line_size, lanes) + row_blocks(line_size, lanes) * lanes);
}

// How a kernel's blends take their lanes: the widest vectors (AVX-512) under mask
// registers, a bit a lane; the others by mask vectors, a byte a lane (0xFF: from b).
template <int Lanes>
inline constexpr bool mask_registers = Lanes == widest_lanes;
template <int Lanes>
struct lane_mask_bytes {
    std::uint8_t lane[Lanes];
};
template <int Lanes>
using lane_mask = std::conditional_t<mask_registers<Lanes>, std::uint64_t, lane_mask_bytes<Lanes>>;

template <int Lanes>
struct lane_tables {
    static_assert(kernel_width<Lanes>);
    static constexpr int lanes = Lanes;
    static constexpr int max_blocks = row_blocks(line_size, Lanes);
    static constexpr int lookahead = skew_lookahead_for(Lanes);
    static constexpr int walk = column_walk_for(Lanes);

    // Page offsets along the column walk of block b of each column rotated by its key
    // byte: column start + (b * Lanes + rotation) mod H. Derived from the key.
    std::int16_t fwd_walk[max_blocks][walk];
    std::int16_t inv_walk[max_blocks][walk];
    std::uint8_t inv_rotation[line_size];
    // Bare column starts along the column walk, inverse order.
    std::int16_t plain_walk[walk];

    static constexpr int skew_stages = skew_stages_for(Lanes);

    alignas(32) lane_mask<Lanes> skew_mask[max_blocks][skew_stages];
    alignas(column_alignment(Lanes)) std::uint8_t pad[max_blocks][Lanes];  // pad of column 0, per row
    std::int16_t skew_base[max_blocks];
    std::int16_t page_stride;     // page_stride_for(H, Lanes)
    std::int16_t scratch_stride;
    std::int16_t blocks;
    std::uint8_t far_stages;      // how many of the far pass's stages the blocks need

    // The lane plan, for kernels with fixed-pattern blends: d = t + e, t the lane
    // and e in 0..2, so only e needs masks of its own; the bits of t are the same
    // pattern in every block and geometry. Usable where every row's e fits.
    alignas(32) lane_mask<Lanes> lane_extra_mask[max_blocks][2];  // e >= 1, e == 2
    std::uint8_t lane_extra_stages[max_blocks];                   // largest e
    std::uint8_t lane_far_stages;  // as far_stages, for the bits of t
    bool lane_plan;
};

// Where the cells of a page go in one round of the transform across pages
// (kernels/interleaved.h), the same for every page and every round of a file. Cells
// are numbered in record order (row * W + column). A pair is an even row of the
// scratch page (the page after the column rotation) and the odd row below it, which
// the mixing combines; a single is the last row of an odd height, which it leaves.
// An entry holds cell * cell_index_scale: a vector of 16 or 32 bytes is then at the
// entry times 4 or 8, which an x86 address computes for nothing; one of 64 at the entry
// times 16, a shift more. (Times 8 would overflow 16 bits at 10,000 cells; entries of
// 32 bits would double the tables' share of the cache.)
inline constexpr int cell_index_scale = 4;
static_assert(page_cells * cell_index_scale <= 65536);
struct cell_pair {
    std::uint16_t from_even;
    std::uint16_t from_odd;
    std::uint16_t to_even;
    std::uint16_t to_odd;
};
struct cell_move {
    std::uint16_t from;
    std::uint16_t to;
};
struct interleaved_round {
    cell_pair pair[page_cells / 2];
    cell_move single[line_size];
    // The pad of each destination, for the round that has it.
    std::uint8_t pad_even[page_cells / 2];
    std::uint8_t pad_odd[page_cells / 2];
    std::uint8_t pad_single[line_size];
    std::uint16_t pairs;
    std::uint16_t singles;
};
// Two rounds in one pass, for kernels across pages that fuse them (halving the stores
// of a round, and so the traffic between the caches, which bounds those kernels): each
// cell the second round reads is one the first made, from one cell (an even row or a
// single: plain) or from two (an odd row: mixed), here read from the first round's
// input. Entries as in interleaved_round.
struct fused_source {
    std::uint16_t even;
    std::uint16_t odd;  // mixed sources only
};
struct fused_pair {
    fused_source even;
    fused_source odd;
    std::uint16_t to_even;
    std::uint16_t to_odd;
};
struct fused_single {
    fused_source from;
    std::uint16_t to;
};
// The pairs and singles of the second round, grouped by the kinds of their sources (so
// that each group runs without a branch): pairs plain and plain, plain and mixed, mixed
// and plain, mixed and mixed; singles plain, mixed.
enum fused_kind : int { plain_plain, plain_mixed, mixed_plain, mixed_mixed, fused_pair_kinds };
struct fused_round {
    fused_pair pair[page_cells / 2];
    fused_single single[line_size];
    // The first round's pad of each source, for the pass that has it.
    std::uint8_t pad_even[page_cells / 2];
    std::uint8_t pad_odd[page_cells / 2];
    std::uint8_t pad_single[line_size];
    std::uint16_t pair_end[fused_pair_kinds];
    std::uint16_t single_end[2];
};

// Forward: the column rotation, mixing and row rotation of a round; inverse: their
// inverses, the row rotation undone first.
struct interleaved_tables {
    interleaved_round forward;
    interleaved_round inverse;
};
// Built and wiped only as far as the geometry has entries (wipe_fused): tens of KB more
// to fault in and clear would cost a small file more than its transform.
struct fused_tables {
    fused_round forward;
    fused_round inverse;
};
// Clears what the build of `t` wrote; marks it, new, as built for no geometry.
void wipe_fused(fused_tables& t) noexcept;
void mark_unbuilt(fused_tables& t) noexcept;

// The tables of the kernels page by page, of each width: filled and wiped as one.
struct lane_table_set {
    lane_tables<wide_lanes> wide;
    lane_tables<narrow_lanes> narrow;
};

struct cipher_tables {
    lane_table_set lanes;
    interleaved_tables interleaved;
    // Had only where a path's kernels read them (path_entry): null elsewhere, and then
    // neither built nor wiped. Those of the widest vectors page by page, and the fused
    // rounds, built from `interleaved`.
    lane_tables<widest_lanes>* widest = nullptr;
    fused_tables* fused = nullptr;
};

// Fills `t` for the key and geometry, its tables across pages only if asked, and the
// widest and fused ones where it has them; entries past the geometry are zero, but for
// the fused rounds', which are left as they are. What is not asked for is left as it is.
void build_tables(cipher_tables& t, const line& code, int wide, int high, bool across_pages);

}  // namespace cipher::detail
