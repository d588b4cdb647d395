#include "cipher/kernels/tables.h"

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

}  // namespace

void build_tables(cipher_tables& t, const line& code, int wide, int high) {
    build(t.lanes32, code, wide, high);
    build(t.lanes16, code, wide, high);
}

}  // namespace cipher::detail
