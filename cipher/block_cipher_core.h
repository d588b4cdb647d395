// The page transform over vectors of Ops::lanes rows, generic in the instruction set.
//
// Layout: column-major, one vector per (column, block of rows). Page columns hold
// rows 0..H-1 followed by rows 0..lanes-1 again, so block b of a column rotated by r
// is one unaligned load at row (b * lanes + r) mod H. A round is two passes over
// every block:
//   near: rotated column loads, the odd-row mixing (or the pad, inverse), and the
//         skew stages by up to 2 + 2 + 4 columns with their windows in registers,
//         into the scratch page;
//   far:  the skew stages by 8 and 16 columns from memory and the pad (or the
//         inverse mixing), back into the page.
// Stores are the scarce resource (on Zen 3 one more 256-bit store per vector costs
// more than two more blends), hence one store per vector and pass, plus the copy.
// Included by exactly one translation unit per instruction set. Everything here has
// internal linkage, so code built for a wider instruction set can never be the copy
// the linker keeps for a baseline caller; for the same reason nothing from the
// standard library with out-of-line code is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/block_cipher_tables.h"
#include "cipher/transform.h"

#if defined(__GNUC__) || defined(__clang__)
#define CIPHER_INLINE inline __attribute__((always_inline))
#define CIPHER_INLINE_LAMBDA __attribute__((always_inline))
#define CIPHER_UNROLL _Pragma("GCC unroll 16")
#else
#define CIPHER_INLINE inline
#define CIPHER_INLINE_LAMBDA
#define CIPHER_UNROLL
#endif

namespace cipher::detail {
// Each instruction-set unit compiles its own copy with its own code generation flags.
namespace {  // NOLINT(cert-dcl59-cpp)

alignas(64) constexpr std::uint8_t zero_bytes[32] = {};

template <int P>
struct phase {};

template <class Ops>
struct page_kernel {
    using vec = typename Ops::vec;
    static constexpr int lanes = Ops::lanes;
    using tables = lane_tables<lanes>;

    static constexpr int rounds = 10;
    static constexpr int warm = skew_lookahead;  // reach of the near skew stages: 2 + 2 + 4
    static constexpr int max_page_stride = (line_size + lanes + 31) / 32 * 32;
    static constexpr int max_scratch_stride = tables::max_blocks * lanes;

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

    static CIPHER_INLINE vec pad_of(const frame& f, vec rows, int column) {
        return Ops::add8(rows, Ops::splat8(static_cast<std::uint8_t>(f.pad_column_step * column)));
    }

    // Skew windows: x0 and xa for the last two columns, xb for the last four; slot
    // (n mod size) is the oldest at step n, so an unroll by 4 never moves registers.
    struct windows {
        vec x[2];
        vec a[2];
        vec b[4];
    };

    struct stage_masks {
        vec any, two, by2, by4;
    };

    template <int P>
    static CIPHER_INLINE vec skew_step(windows& w, const stage_masks& m, vec x0, phase<P>) {
        const vec xa = Ops::blend(Ops::blend(x0, w.x[(P + 1) & 1], m.any), w.x[P & 1], m.two);
        w.x[P & 1] = x0;
        const vec xb = Ops::blend(xa, w.a[P & 1], m.by2);
        w.a[P & 1] = xa;
        const vec xc = Ops::blend(xb, w.b[P & 3], m.by4);
        w.b[P & 3] = xb;
        return xc;
    }

    // Forward: out[v] lane t = in[(v + base + d(t)) mod W] lane t; inverse: minus.
    // Rotated: walk is lane_tables::*_walk; otherwise plain_walk.
    template <bool Forward, bool Rotated, int Pre>
    static void near_pass(const frame& f, const std::uint8_t* page, std::uint8_t* scratch,
                          const std::int16_t (*walk)[column_walk]) {
        const int wide = f.wide;
        const std::ptrdiff_t step_out = Forward ? -f.scratch_stride : f.scratch_stride;
        for (int b = 0; b < f.blocks; ++b) {
            const int j0 = b * lanes;
            const stage_masks m{Ops::load(f.t.skew_mask[b][skew_any]), Ops::load(f.t.skew_mask[b][skew_two]),
                                Ops::load(f.t.skew_mask[b][skew_by2]), Ops::load(f.t.skew_mask[b][skew_by4])};
            const vec pad_rows = Ops::load(f.t.pad[b]);
            const int base = f.t.skew_base[b];
            const std::uint8_t* src = Rotated ? page : page + j0;
            // Virtual index v runs W + 7 .. 0 forward, -8 .. W - 1 inverse; the first
            // `warm` steps only fill the windows.
            const std::int16_t* o = (Rotated ? walk[b] : walk[0]) + (Forward ? wide + warm - 1 + base : wide - 1 - base);
            int column = ((-warm - base) % wide + wide) % wide;  // inverse pad only
            windows w{};
            auto next = [&]() CIPHER_INLINE_LAMBDA -> vec {
                vec x0 = Ops::load(src + *o);
                if constexpr (Forward)
                    --o;
                else
                    ++o;
                if constexpr (Pre == pre_mix) x0 = Ops::mix(x0);
                if constexpr (Pre == pre_pad) {
                    x0 = Ops::bxor(x0, pad_of(f, pad_rows, column));
                    column = column + 1 == wide ? 0 : column + 1;
                }
                return x0;
            };
            (void)skew_step(w, m, next(), phase<0>{});
            (void)skew_step(w, m, next(), phase<1>{});
            (void)skew_step(w, m, next(), phase<2>{});
            (void)skew_step(w, m, next(), phase<3>{});
            (void)skew_step(w, m, next(), phase<0>{});
            (void)skew_step(w, m, next(), phase<1>{});
            (void)skew_step(w, m, next(), phase<2>{});
            (void)skew_step(w, m, next(), phase<3>{});
            std::uint8_t* out = scratch + j0 + (Forward ? (wide - 1) * f.scratch_stride : 0);
            int n = wide;
            for (; n >= 4; n -= 4) {
                Ops::store(out, skew_step(w, m, next(), phase<0>{}));
                Ops::store(out + step_out, skew_step(w, m, next(), phase<1>{}));
                Ops::store(out + 2 * step_out, skew_step(w, m, next(), phase<2>{}));
                Ops::store(out + 3 * step_out, skew_step(w, m, next(), phase<3>{}));
                out += 4 * step_out;
            }
            if (n > 0) Ops::store(out, skew_step(w, m, next(), phase<0>{}));
            if (n > 1) Ops::store(out + step_out, skew_step(w, m, next(), phase<1>{}));
            if (n > 2) Ops::store(out + 2 * step_out, skew_step(w, m, next(), phase<2>{}));
        }
    }

    // The skew stages by 8 and 16 columns, back into the page.
    template <int Post>
    static void far_pass(const frame& f, const std::uint8_t* scratch, std::uint8_t* page, bool forward) {
        switch (f.t.far_stages) {
            case 0: return far_pass<Post, 0>(f, scratch, page, forward);
            case 1: return far_pass<Post, 1>(f, scratch, page, forward);
            default: return far_pass<Post, 3>(f, scratch, page, forward);
        }
    }

    template <int Post, int Sources>
    static void far_pass(const frame& f, const std::uint8_t* scratch, std::uint8_t* page, bool forward) {
        int k[3] = {8 % f.wide, 16 % f.wide, 24 % f.wide};
        if (!forward)
            for (int& x : k) x = (f.wide - x) % f.wide;
        // The last block's store runs into the copy of block 0, which goes after it.
        for (int b = f.blocks - 1; b > 0; --b) far_block<Post, Sources, false>(f, scratch, page, k, b);
        far_block<Post, Sources, true>(f, scratch, page, k, 0);
    }

    template <int Post, int Sources, bool Copy>
    static void far_block(const frame& f, const std::uint8_t* scratch, std::uint8_t* page, const int (&k)[3], int b) {
        const int wide = f.wide;
        const std::ptrdiff_t ss = f.scratch_stride;
        const std::ptrdiff_t ps = f.page_stride;
        const std::ptrdiff_t copy = f.high;
        const int j0 = b * lanes;
        const vec by8 = Ops::load(f.t.skew_mask[b][skew_by8]);
        const vec by16 = Ops::load(f.t.skew_mask[b][skew_by16]);
        const vec column_step = Ops::splat8(f.pad_column_step);
        vec pad = Ops::load(f.t.pad[b]);
        int v = 0;
        while (v < wide) {
            // Split where a source column wraps round, so each run has fixed offsets.
            int end = wide;
            std::ptrdiff_t o[3];
            for (int s = 0; s < 3; ++s) {
                if (v + k[s] < wide) {
                    o[s] = k[s] * ss;
                    if (s < Sources && wide - k[s] < end) end = wide - k[s];
                } else {
                    o[s] = (k[s] - wide) * ss;
                }
            }
            const std::uint8_t* p = scratch + v * ss + j0;
            std::uint8_t* q = page + v * ps + j0;
            for (; v < end; ++v, p += ss, q += ps) {
                vec y = Ops::load(p);
                if constexpr (Sources == 1) y = Ops::blend(y, Ops::load(p + o[0]), by8);
                if constexpr (Sources == 3) {
                    const vec lo = Ops::blend(y, Ops::load(p + o[0]), by8);
                    const vec hi = Ops::blend(Ops::load(p + o[1]), Ops::load(p + o[2]), by8);
                    y = Ops::blend(lo, hi, by16);
                }
                if constexpr (Post == post_pad) {
                    y = Ops::bxor(y, pad);
                    pad = Ops::add8(pad, column_step);
                }
                if constexpr (Post == post_unmix) y = Ops::unmix(y);
                Ops::store(q, y);
                if constexpr (Copy) Ops::store(q + copy, y);
            }
        }
    }

    // One butterfly stage of the transpose: within each group of `Group` vectors, each
    // pair (2i, 2i + 1) is interleaved in `Bits`-wide elements, the low halves going to
    // the group's first half and the high halves to its second.
    template <int Bits, int Group>
    static CIPHER_INLINE void interleave_stage(const vec (&in)[16], vec (&out)[16]) {
        CIPHER_UNROLL
        for (int g = 0; g < 16; g += Group)
            CIPHER_UNROLL
            for (int i = 0; i < Group / 2; ++i) {
                out[g + i] = Ops::template unpack<Bits, false>(in[g + 2 * i], in[g + 2 * i + 1]);
                out[g + Group / 2 + i] = Ops::template unpack<Bits, true>(in[g + 2 * i], in[g + 2 * i + 1]);
            }
    }

    // 16 x 16 byte transpose within each 16-byte lane: row k in, column k out.
    static CIPHER_INLINE void transpose16(vec (&r)[16]) {
        vec s[16];
        interleave_stage<8, 16>(r, s);
        interleave_stage<16, 8>(s, r);
        interleave_stage<32, 4>(r, s);
        interleave_stage<64, 2>(s, r);
    }

    // Tiles of 16 rows by `lanes` columns. Where the page is at least a tile wide, the
    // last tile of a row or column overlaps the one before (rewriting the same bytes),
    // so tiles need no bounds checks beyond the row count of pages under 16 rows.
    static bool whole_tiles(const frame& f) { return f.wide >= lanes; }
    static CIPHER_INLINE int tile_start(int at, int size, int extent) { return at + size <= extent ? at : extent - size; }

    template <bool Copy>
    static CIPHER_INLINE void scatter_tile(const std::uint8_t* c, std::ptrdiff_t row, int rows, std::uint8_t* p,
                                           std::ptrdiff_t ps, std::ptrdiff_t copy) {
        vec r[16];
        CIPHER_UNROLL
        for (int k = 0; k < 16; ++k, c += row) r[k] = k < rows ? Ops::load(c) : Ops::zero();
        transpose16(r);
        CIPHER_UNROLL
        for (int k = 0; k < 16; ++k, p += ps) {
            const auto lo = Ops::lo_half(r[k]);
            Ops::store_half(p, lo);
            if constexpr (Copy) Ops::store_half(p + copy, lo);
            if constexpr (lanes == 32) {
                const auto hi = Ops::hi_half(r[k]);
                Ops::store_half(p + 16 * ps, hi);
                if constexpr (Copy) Ops::store_half(p + 16 * ps + copy, hi);
            }
        }
    }

    // Cell order to the page, rows 0..lanes-1 also into their copy.
    static void scatter(const std::uint8_t* cells, std::uint8_t* page, const frame& f) {
        if (!whole_tiles(f)) return scatter_small(cells, page, f);
        const int wide = f.wide;
        const int high = f.high;
        const std::ptrdiff_t row = wide;
        const std::ptrdiff_t ps = f.page_stride;
        const int rows = high < 16 ? high : 16;
        for (int jt = 0; jt < high; jt += 16) {
            const int j0 = high < 16 ? 0 : tile_start(jt, 16, high);
            for (int it = 0; it < wide; it += lanes) {
                const int i0 = tile_start(it, lanes, wide);
                const std::uint8_t* c = cells + j0 * row + i0;
                std::uint8_t* p = page + i0 * ps + j0;
                if (j0 < lanes)
                    scatter_tile<true>(c, row, rows, p, ps, high);
                else
                    scatter_tile<false>(c, row, rows, p, ps, high);
            }
        }
    }

    static CIPHER_INLINE void store_column(std::uint8_t* p, const frame& f, int j0, typename Ops::half h) {
        Ops::store_half(p + j0, h);
        if (j0 < lanes) Ops::store_half(p + f.high + j0, h);
    }

    // Pages narrower than a tile. Row loads may run into the next row
    // (those lanes land in columns past W, never stored) but never past the caller's
    // buffer. The last row group's stores run into the copy of the first rows, so
    // groups go bottom up.
    static void scatter_small(const std::uint8_t* cells, std::uint8_t* page, const frame& f) {
        const int wide = f.wide;
        const std::ptrdiff_t ps = f.page_stride;
        const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(wide) * f.high;
        for (int j0 = (f.high - 1) / 16 * 16; j0 >= 0; j0 -= 16) {
            for (int i0 = 0; i0 < wide; i0 += lanes) {
                vec r[16];
                for (int k = 0; k < 16; ++k) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j0 + k) * wide + i0;
                    if (j0 + k >= f.high)
                        r[k] = Ops::zero();
                    else if (total - at >= lanes)
                        r[k] = Ops::load(cells + at);
                    else
                        r[k] = load_partial(cells + at, total - at);
                }
                transpose16(r);
                for (int k = 0; k < 16; ++k) {
                    if (i0 + k < wide) store_column(page + (i0 + k) * ps, f, j0, Ops::lo_half(r[k]));
                    if constexpr (lanes == 32)
                        if (i0 + 16 + k < wide) store_column(page + (i0 + 16 + k) * ps, f, j0, Ops::hi_half(r[k]));
                }
            }
        }
    }

    // Rows j0.. of column c rotated by rotation[c] (none if null).
    static CIPHER_INLINE const std::uint8_t* column_at(const std::uint8_t* page, const std::uint8_t* rotation,
                                                        std::ptrdiff_t ps, int high, int c, int j0) {
        int row = j0;
        if (rotation) {
            row += rotation[c];
            if (row >= high) row -= high;
        }
        return page + c * ps + row;
    }

    // Page to cell order, each column read rotated by rotation[c] (none if null).
    static void gather(const std::uint8_t* page, const std::uint8_t* rotation, std::uint8_t* cells, const frame& f) {
        if (!whole_tiles(f)) return gather_small(page, rotation, cells, f);
        const int wide = f.wide;
        const int high = f.high;
        const std::ptrdiff_t row = wide;
        const std::ptrdiff_t ps = f.page_stride;
        auto at = [&](int c, int j0) CIPHER_INLINE_LAMBDA { return column_at(page, rotation, ps, high, c, j0); };
        const int rows = high < 16 ? high : 16;
        for (int jt = 0; jt < high; jt += 16) {
            const int j0 = high < 16 ? 0 : tile_start(jt, 16, high);
            for (int it = 0; it < wide; it += lanes) {
                const int i0 = tile_start(it, lanes, wide);
                vec r[16];
                CIPHER_UNROLL
                for (int k = 0; k < 16; ++k) {
                    if constexpr (lanes == 32)
                        r[k] = Ops::load_halves(at(i0 + k, j0), at(i0 + 16 + k, j0));
                    else
                        r[k] = Ops::load(at(i0 + k, j0));
                }
                transpose16(r);
                std::uint8_t* c = cells + j0 * row + i0;
                CIPHER_UNROLL
                for (int k = 0; k < 16; ++k, c += row)
                    if (k < rows) Ops::store(c, r[k]);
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
                vec r[16];
                for (int k = 0; k < 16; ++k) {
                    if constexpr (lanes == 32)
                        r[k] = Ops::load_halves(column(i0 + k, j0), column(i0 + 16 + k, j0));
                    else
                        r[k] = Ops::load(column(i0 + k, j0));
                }
                transpose16(r);
                for (int k = 0; k < 16; ++k) {
                    if (j0 + k >= high) break;
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j0 + k) * wide + i0;
                    if (total - at >= lanes)
                        Ops::store(cells + at, r[k]);
                    else
                        store_partial(cells + at, total - at, r[k]);
                }
            }
        }
    }

    static vec load_partial(const std::uint8_t* p, std::ptrdiff_t n) {
        alignas(32) std::uint8_t tmp[lanes] = {};
        std::memcpy(tmp, p, static_cast<std::size_t>(n));
        return Ops::load(tmp);
    }

    static void store_partial(std::uint8_t* p, std::ptrdiff_t n, vec v) {
        alignas(32) std::uint8_t tmp[lanes];
        Ops::store(tmp, v);
        std::memcpy(p, tmp, static_cast<std::size_t>(n));
    }

    struct work_area {
        alignas(64) std::uint8_t bytes[line_size * (max_page_stride + max_scratch_stride)];
    };

    struct buffers {
        std::uint8_t* page;
        std::uint8_t* scratch;
    };

    static buffers carve(work_area& w, const frame& f) {
        std::uint8_t* page = w.bytes;
        return {page, page + f.wide * f.page_stride};
    }

    static frame make_frame(const cipher_tables& all, int wide, int high) {
        const tables& t = select(all);
        return frame{t, wide, high, t.page_stride, t.scratch_stride, t.blocks,
                     static_cast<std::uint8_t>(pad_step * high)};
    }

    static void encrypt(const cipher_tables& all, int wide, int high, std::uint8_t* cells) {
        const frame f = make_frame(all, wide, high);
        work_area w;
        const buffers m = carve(w, f);
        scatter(cells, m.page, f);
        near_pass<true, true, pre_mix>(f, m.page, m.scratch, f.t.fwd_walk);
        far_pass<post_pad>(f, m.scratch, m.page, true);
        for (int k = 1; k < rounds; ++k) {
            near_pass<true, true, pre_mix>(f, m.page, m.scratch, f.t.fwd_walk);
            far_pass<post_none>(f, m.scratch, m.page, true);
        }
        gather(m.page, nullptr, cells, f);
    }

    // Each inverse round leaves its result before the column rotation, which the
    // next round's loads (or the final gather) apply.
    static void decrypt(const cipher_tables& all, int wide, int high, std::uint8_t* cells) {
        const frame f = make_frame(all, wide, high);
        work_area w;
        const buffers m = carve(w, f);
        scatter(cells, m.page, f);
        near_pass<false, false, pre_none>(f, m.page, m.scratch, &f.t.plain_walk);
        far_pass<post_unmix>(f, m.scratch, m.page, false);
        for (int k = rounds - 2; k > 0; --k) {
            near_pass<false, true, pre_none>(f, m.page, m.scratch, f.t.inv_walk);
            far_pass<post_unmix>(f, m.scratch, m.page, false);
        }
        near_pass<false, true, pre_pad>(f, m.page, m.scratch, f.t.inv_walk);
        far_pass<post_unmix>(f, m.scratch, m.page, false);
        gather(m.page, f.t.inv_rotation, cells, f);
    }

    static const tables& select(const cipher_tables& all) {
        if constexpr (lanes == 32)
            return all.lanes32;
        else
            return all.lanes16;
    }
};

}  // namespace
}  // namespace cipher::detail
