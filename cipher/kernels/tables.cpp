#include "kernels/tables.h"

#include <bit>

#include "wipe/wipe.h"

namespace cipher::detail {
namespace {

template <int Lanes>
void set_lane(lane_mask<Lanes>& mask, int lane, bool on) {
    if constexpr (mask_registers<Lanes>)
        mask = (mask & ~(std::uint64_t{1} << lane)) | (std::uint64_t{on} << lane);
    else
        mask.lane[lane] = on ? 0xFF : 0x00;
}

template <int Lanes>
void build(lane_tables<Lanes>& t, const line& code, int wide, int high) {
    using tables = lane_tables<Lanes>;
    const int blocks = row_blocks(high, Lanes);
    const int page_stride = page_stride_for(high, Lanes);
    t.page_stride = static_cast<std::int16_t>(page_stride);
    t.scratch_stride = static_cast<std::int16_t>(blocks * Lanes);
    t.blocks = static_cast<std::int16_t>(blocks);

    for (int c = 0; c < wide; ++c) t.inv_rotation[c] = static_cast<std::uint8_t>((high - code[c] % high) % high);
    for (int n = 0; n < tables::walk; ++n) {
        const int ahead = n % wide;
        const int back = ((n - wide - tables::lookahead + 1) % wide + wide) % wide;
        // Read once: as far as the compiler knows, the stores below may change the key.
        const int ahead_rotation = code[ahead] % high;
        t.plain_walk[n] = static_cast<std::int16_t>(back * page_stride);
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * Lanes;
            t.fwd_walk[b][n] = static_cast<std::int16_t>(ahead * page_stride + (j0 + ahead_rotation) % high);
            t.inv_walk[b][n] = static_cast<std::int16_t>(back * page_stride + (j0 + t.inv_rotation[back]) % high);
        }
    }

    // The far stages the blocks use, a bit each, in the general and the lane plan.
    constexpr int near_stages = near_stages_for(Lanes);
    int far_used = 0;
    int lane_far_used = 0;
    bool lane_plan = true;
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
            set_lane<Lanes>(t.skew_mask[b][skew_any], lane, r >= 1);
            set_lane<Lanes>(t.skew_mask[b][skew_two], lane, r == 2);
            for (int s = skew_by2; s < tables::skew_stages; ++s)
                set_lane<Lanes>(t.skew_mask[b][s], lane, ((q >> (s - skew_by2)) & 1) != 0);
            far_used |= q >> (near_stages - skew_by2);
            t.pad[b][lane] = static_cast<std::uint8_t>(pad_start + pad_step * (j + 1));

            // d = lane + extra (mod W), the extra being 0 up to the first row where
            // the shift wraps round, 1 up to the second and so on.
            const int extra = j < high ? ((d - lane) % wide + wide) % wide : 0;
            set_lane<Lanes>(t.lane_extra_mask[b][0], lane, extra >= 1);
            set_lane<Lanes>(t.lane_extra_mask[b][1], lane, extra == 2);
            if (extra > largest_extra) largest_extra = extra;
            if (j < high) lane_far_used |= lane >> (near_stages - 1);
        }
        lane_plan = lane_plan && largest_extra <= 2;
        t.lane_extra_stages[b] = static_cast<std::uint8_t>(largest_extra <= 2 ? largest_extra : 0);
    }
    t.far_stages = static_cast<std::uint8_t>(std::bit_width(static_cast<unsigned>(far_used)));
    t.lane_far_stages = static_cast<std::uint8_t>(std::bit_width(static_cast<unsigned>(lane_far_used)));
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

// The round of `t` twice, as one pass: the second round's pairs and singles with the
// first round's making of each cell they read.
void build_fused(fused_round& f, const interleaved_round& t) {
    // Who made each cell in the first round: pair q's even row 2q, its odd row 2q + 1,
    // single s 2 * pairs + s.
    std::uint16_t made_by[page_cells];
    const int pairs = t.pairs;
    const int singles = t.singles;
    for (int q = 0; q < pairs; ++q) {
        made_by[t.pair[q].to_even / cell_index_scale] = static_cast<std::uint16_t>(2 * q);
        made_by[t.pair[q].to_odd / cell_index_scale] = static_cast<std::uint16_t>(2 * q + 1);
    }
    for (int s = 0; s < singles; ++s)
        made_by[t.single[s].to / cell_index_scale] = static_cast<std::uint16_t>(2 * pairs + s);
    struct made {
        fused_source from;
        bool mixed;
        std::uint8_t pad;
    };
    auto source = [&](std::uint16_t entry) -> made {
        const int m = made_by[entry / cell_index_scale];
        if (m >= 2 * pairs) {
            const int s = m - 2 * pairs;
            return {{t.single[s].from, 0}, false, t.pad_single[s]};
        }
        const int q = m / 2;
        if (m % 2 == 0) return {{t.pair[q].from_even, 0}, false, t.pad_even[q]};
        return {{t.pair[q].from_even, t.pair[q].from_odd}, true, t.pad_odd[q]};
    };
    int pair_count[fused_pair_kinds] = {};
    int single_count[2] = {};
    for (int p = 0; p < pairs; ++p)
        ++pair_count[2 * source(t.pair[p].from_even).mixed + source(t.pair[p].from_odd).mixed];
    for (int s = 0; s < singles; ++s) ++single_count[source(t.single[s].from).mixed];
    int pair_at[fused_pair_kinds];
    int single_at[2] = {0, single_count[0]};
    for (int k = 0, at = 0; k < fused_pair_kinds; at += pair_count[k++]) {
        pair_at[k] = at;
        f.pair_end[k] = static_cast<std::uint16_t>(at + pair_count[k]);
    }
    f.single_end[0] = static_cast<std::uint16_t>(single_count[0]);
    f.single_end[1] = static_cast<std::uint16_t>(single_count[0] + single_count[1]);
    for (int p = 0; p < pairs; ++p) {
        const made even = source(t.pair[p].from_even);
        const made odd = source(t.pair[p].from_odd);
        const int n = pair_at[2 * even.mixed + odd.mixed]++;
        f.pair[n] = fused_pair{even.from, odd.from, t.pair[p].to_even, t.pair[p].to_odd};
        f.pad_even[n] = even.pad;
        f.pad_odd[n] = odd.pad;
    }
    for (int s = 0; s < singles; ++s) {
        const made from = source(t.single[s].from);
        const int n = single_at[from.mixed]++;
        f.single[n] = fused_single{from.from, t.single[s].to};
        f.pad_single[n] = from.pad;
    }
    wipe::secure_fill(made_by, sizeof made_by, 0);
}

void wipe_round(fused_round& f) noexcept {
    const std::size_t pairs = f.pair_end[mixed_mixed] < page_cells / 2 ? f.pair_end[mixed_mixed] : page_cells / 2;
    const std::size_t singles = f.single_end[1] < line_size ? f.single_end[1] : line_size;
    wipe::secure_fill(f.pair, pairs * sizeof f.pair[0], 0);
    wipe::secure_fill(f.pad_even, pairs, 0);
    wipe::secure_fill(f.pad_odd, pairs, 0);
    wipe::secure_fill(f.single, singles * sizeof f.single[0], 0);
    wipe::secure_fill(f.pad_single, singles, 0);
    wipe::secure_fill(f.pair_end, sizeof f.pair_end, 0);
    wipe::secure_fill(f.single_end, sizeof f.single_end, 0);
}

}  // namespace

void wipe_fused(fused_tables& t) noexcept {
    wipe_round(t.forward);
    wipe_round(t.inverse);
}

void mark_unbuilt(fused_tables& t) noexcept {
    for (fused_round* f : {&t.forward, &t.inverse}) {
        for (std::uint16_t& end : f->pair_end) end = 0;
        for (std::uint16_t& end : f->single_end) end = 0;
    }
}

void build_tables(cipher_tables& t, const line& code, int wide, int high, bool across_pages) {
    t.lanes = {};
    build(t.lanes.wide, code, wide, high);
    build(t.lanes.narrow, code, wide, high);
    if (t.widest != nullptr) {
        *t.widest = {};
        build(*t.widest, code, wide, high);
    }
    if (!across_pages) return;
    t.interleaved = {};
    build_round<true>(t.interleaved.forward, code, wide, high);
    build_round<false>(t.interleaved.inverse, code, wide, high);
    if (t.fused == nullptr) return;
    build_fused(t.fused->forward, t.interleaved.forward);
    build_fused(t.fused->inverse, t.interleaved.inverse);
}

}  // namespace cipher::detail
