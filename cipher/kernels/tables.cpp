#include "kernels/tables.h"

namespace cipher::detail {
namespace {

template <int Lanes>
void build(lane_tables<Lanes>& t, const line& code, int wide, int high) {
    const int blocks = row_blocks(high, Lanes);
    const int page_stride = page_stride_for(high, Lanes);
    t.page_stride = static_cast<std::int16_t>(page_stride);
    t.scratch_stride = static_cast<std::int16_t>(blocks * Lanes);
    t.blocks = static_cast<std::int16_t>(blocks);

    for (int c = 0; c < wide; ++c) t.inv_rotation[c] = static_cast<std::uint8_t>((high - code[c] % high) % high);
    for (int n = 0; n < column_walk; ++n) {
        const int ahead = n % wide;
        const int back = ((n - wide - skew_lookahead + 1) % wide + wide) % wide;
        // Read once: as far as the compiler knows, the stores below may change the key.
        const int ahead_rotation = code[ahead] % high;
        t.plain_walk[n] = static_cast<std::int16_t>(back * page_stride);
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * Lanes;
            t.fwd_walk[b][n] = static_cast<std::int16_t>(ahead * page_stride + (j0 + ahead_rotation) % high);
            t.inv_walk[b][n] = static_cast<std::int16_t>(back * page_stride + (j0 + t.inv_rotation[back]) % high);
        }
    }

    bool by8 = false;
    bool by16 = false;
    bool lane_plan = true;
    int largest_lane = 0;
    for (int b = 0; b < blocks; ++b) {
        int largest_extra = 0;
        const int j0 = b * Lanes;
        const int base = row_shift(j0, wide) % wide;
        t.skew_base[b] = static_cast<std::int16_t>(base);
        for (int lane = 0; lane < Lanes; ++lane) {
            const int j = j0 + lane;
            // Within a block the shift grows by one per row, plus one where j passes a
            // multiple of wide - 1, so d <= Lanes; rows past the page stay unskewed.
            const int d = j < high ? (row_shift(j, wide) - base + wide) % wide : 0;
            const int q = (d >> 1) < Lanes / 2 - 1 ? d >> 1 : Lanes / 2 - 1;
            const int r = d - 2 * q;
            auto set = [&](skew_stage s, bool on) { t.skew_mask[b][s][lane] = on ? 0xFF : 0x00; };
            set(skew_any, r >= 1);
            set(skew_two, r == 2);
            set(skew_by2, (q & 1) != 0);
            set(skew_by4, (q & 2) != 0);
            set(skew_by8, (q & 4) != 0);
            set(skew_by16, (q & 8) != 0);
            by8 = by8 || (q & 4) != 0;
            by16 = by16 || (q & 8) != 0;
            t.pad[b][lane] = static_cast<std::uint8_t>(pad_start + pad_step * (j + 1));

            // d = lane + extra (mod W), the extra being 0 up to the first row where
            // the shift wraps round, 1 up to the second and so on.
            const int extra = j < high ? ((d - lane) % wide + wide) % wide : 0;
            t.lane_extra_mask[b][0][lane] = extra >= 1 ? 0xFF : 0x00;
            t.lane_extra_mask[b][1][lane] = extra == 2 ? 0xFF : 0x00;
            if (extra > largest_extra) largest_extra = extra;
            if (j < high && lane > largest_lane) largest_lane = lane;
        }
        lane_plan = lane_plan && largest_extra <= 2;
        t.lane_extra_stages[b] = static_cast<std::uint8_t>(largest_extra <= 2 ? largest_extra : 0);
    }
    t.far_stages = static_cast<std::uint8_t>(by16 ? 2 : by8 ? 1 : 0);
    t.lane_far_stages = static_cast<std::uint8_t>(largest_lane >= 16 ? 2 : largest_lane >= 8 ? 1 : 0);
    t.lane_plan = lane_plan;
}

// Cell (column c, row r) of a page in record order, and the pad its position gets.
struct cell_numbers {
    int wide;
    int high;
    std::uint16_t at(int c, int r) const { return static_cast<std::uint16_t>((r * wide + c) * cell_index_scale); }
    std::uint8_t pad(int c, int r) const { return static_cast<std::uint8_t>(pad_start + pad_step * (c * high + r + 1)); }
};

// Both directions walk the scratch page column by column, a pair of rows at a time.
// Forward, scratch (column i, row j) holds page cell (i, j + key[i]) and lands in
// (i - shift(j), j); inverse, it holds (i + W - shift(j), j) and lands in (i, j + key[i]).
template <bool Forward>
void build_round(interleaved_round& t, const line& code, int wide, int high) {
    const cell_numbers cells{wide, high};
    // Columns each row turns by, made once: the walk below visits every row W times.
    std::uint8_t shift[line_size];
    for (int j = 0; j < high; ++j) shift[j] = static_cast<std::uint8_t>(row_shift(j, wide));
    int pairs = 0;
    int singles = 0;
    for (int i = 0; i < wide; ++i) {
        const int rotation = code[i] % high;
        auto rotated = [&](int j) { return j + rotation < high ? j + rotation : j + rotation - high; };
        auto turned = [&](int j) { return i + wide - shift[j] < wide ? i + wide - shift[j] : i - shift[j]; };
        auto from = [&](int j) { return Forward ? cells.at(i, rotated(j)) : cells.at(turned(j), j); };
        auto to_column = [&](int j) { return Forward ? turned(j) : i; };
        auto to_row = [&](int j) { return Forward ? j : rotated(j); };
        for (int j = 0; j < high; j += 2) {
            if (j + 1 < high) {
                t.pair[pairs] = cell_pair{from(j), from(j + 1), cells.at(to_column(j), to_row(j)),
                                          cells.at(to_column(j + 1), to_row(j + 1))};
                t.pad_even[pairs] = cells.pad(to_column(j), to_row(j));
                t.pad_odd[pairs] = cells.pad(to_column(j + 1), to_row(j + 1));
                ++pairs;
            } else {
                t.single[singles] = cell_move{from(j), cells.at(to_column(j), to_row(j))};
                t.pad_single[singles] = cells.pad(to_column(j), to_row(j));
                ++singles;
            }
        }
    }
    t.pairs = static_cast<std::uint16_t>(pairs);
    t.singles = static_cast<std::uint16_t>(singles);
}

}  // namespace

void build_tables(cipher_tables& t, const line& code, int wide, int high, bool across_pages) {
    t.lanes = {};
    build(t.lanes.wide, code, wide, high);
    build(t.lanes.narrow, code, wide, high);
    if (!across_pages) return;
    t.interleaved = {};
    build_round<true>(t.interleaved.forward, code, wide, high);
    build_round<false>(t.interleaved.inverse, code, wide, high);
}

}  // namespace cipher::detail
