// Tables a block_cipher derives once per key and geometry, read by the vector kernels.
// Plain data only: the kernels live in translation units built for different
// instruction sets, and must share nothing but layout.
#pragma once

#include <cstdint>

#include "cipher/transform.h"

namespace cipher::detail {

// A block is `Lanes` consecutive rows, one vector per column. Its row skew (the row
// rotation seen column-wise) is base + d(lane), d <= Lanes: the base is folded into
// column addressing and d = r + 2q (r in 0..2, q < Lanes / 2) runs through a barrel
// of blends, one lane mask per stage (see kernels/core.h for an example).
enum skew_stage : int {
    skew_any,   // r >= 1
    skew_two,   // r == 2
    skew_by2,   // q & 1
    skew_by4,   // q & 2
    skew_by8,   // q & 4
    skew_by16,  // q & 8
    skew_stages
};

// Columns the near pass reads ahead of (forward) or behind (inverse) the one it
// writes, at most: 2 + 2 + 4 in the general plan, up to 2 + 1 + 2 + 4 in the lane plan.
inline constexpr int skew_lookahead = 9;

// Order in which the near pass visits columns: entry n serves column n mod W forward,
// (n - W - skew_lookahead + 1) mod W inverse, so a block walks its columns without
// wrap tests.
inline constexpr int column_walk = 2 * line_size + skew_lookahead;

constexpr int row_blocks(int high, int lanes) { return (high + lanes - 1) / lanes; }

// A page column holds rows 0..H-1, then rows 0..lanes-1 again, so that any run of
// `lanes` rows starting below H reads round the end in one load; rounded up to 32
// bytes so that column starts, and with them the kernels' stores, are vector-aligned.
constexpr int page_stride_for(int high, int lanes) { return (high + lanes + 31) / 32 * 32; }

// The bytes a kernel page by page of `lanes` lanes works in: its laid-out page and its
// transposed scratch page, for the largest geometry.
constexpr int kernel_work_bytes(int lanes) {
    return line_size * (page_stride_for(line_size, lanes) + row_blocks(line_size, lanes) * lanes);
}

// The widths of the kernels' vectors, in bytes: a vector of a kernel page by page holds
// that many rows of a column, one of a kernel across pages one cell of that many pages.
// A wide vector is two narrow ones side by side, each transposed on its own
// (transpose.h). Each instruction set's operations have one of them as their `lanes`.
inline constexpr int narrow_lanes = 16;
inline constexpr int wide_lanes = 2 * narrow_lanes;
template <int Lanes>
inline constexpr bool kernel_width = Lanes == narrow_lanes || Lanes == wide_lanes;

template <int Lanes>
struct lane_tables {
    static_assert(kernel_width<Lanes>);
    static constexpr int lanes = Lanes;
    static constexpr int max_blocks = row_blocks(line_size, Lanes);

    // Page offsets along column_walk of block b of each column rotated by its key
    // byte: column start + (b * Lanes + rotation) mod H. Derived from the key.
    std::int16_t fwd_walk[max_blocks][column_walk];
    std::int16_t inv_walk[max_blocks][column_walk];
    std::uint8_t inv_rotation[line_size];
    // Bare column starts along column_walk, inverse order.
    std::int16_t plain_walk[column_walk];

    alignas(32) std::uint8_t skew_mask[max_blocks][skew_stages][Lanes];
    alignas(32) std::uint8_t pad[max_blocks][Lanes];  // pad of column 0, per row
    std::int16_t skew_base[max_blocks];
    std::int16_t page_stride;     // page_stride_for(H, Lanes)
    std::int16_t scratch_stride;
    std::int16_t blocks;
    std::uint8_t far_stages;      // 0: none; 1: by 8; 2: by 8 and 16

    // The lane plan, for kernels with fixed-pattern blends: d = t + e, t the lane
    // and e in 0..2, so only e needs masks of its own; the bits of t are the same
    // pattern in every block and geometry. Usable where every row's e fits.
    alignas(32) std::uint8_t lane_extra_mask[max_blocks][2][Lanes];  // e >= 1, e == 2
    std::uint8_t lane_extra_stages[max_blocks];                      // largest e
    std::uint8_t lane_far_stages;  // as far_stages, for the bits 8 and 16 of t
    bool lane_plan;
};

// Where the cells of a page go in one round of the transform across pages
// (kernels/interleaved.h), the same for every page and every round of a file. Cells
// are numbered in record order (row * W + column). A pair is an even row of the
// scratch page (the page after the column rotation) and the odd row below it, which
// the mixing combines; a single is the last row of an odd height, which it leaves.
// An entry holds cell * cell_index_scale: a vector of either width is then at the
// entry times 4 or 8, which an x86 address computes for nothing.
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
// Forward: the column rotation, mixing and row rotation of a round; inverse: their
// inverses, the row rotation undone first.
struct interleaved_tables {
    interleaved_round forward;
    interleaved_round inverse;
};

// The tables of the kernels page by page, of each width: filled and wiped as one.
struct lane_table_set {
    lane_tables<wide_lanes> wide;
    lane_tables<narrow_lanes> narrow;
};

struct cipher_tables {
    lane_table_set lanes;
    interleaved_tables interleaved;
};

// Fills `t` for the key and geometry, its tables across pages only if asked; entries
// past the geometry are zero. What is not asked for is left as it is.
void build_tables(cipher_tables& t, const line& code, int wide, int high, bool across_pages);

}  // namespace cipher::detail
