#include "cipher/block_cipher.h"

#include <atomic>
#include <cstring>

#include "cipher/block_cipher_kernels.h"
#include "cipher/block_cipher_paths.h"
#include "cipher/layout.h"
#include "wipe/wipe.h"

namespace cipher {
namespace detail {

#if !defined(CIPHER_HAVE_AVX2_UNIT)
const page_kernels* const avx2_kernels = nullptr;
#endif

namespace {

constexpr int no_forced_path = -1;
std::atomic<int> forced_path{no_forced_path};

bool cpu_has_avx2() {
#if defined(CIPHER_HAVE_AVX2_UNIT)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

const page_kernels* kernels_of(cipher_path p) {
    switch (p) {
        case cipher_path::generic: return generic_kernels;
        case cipher_path::sse2: return sse2_kernels;
        case cipher_path::avx2: return cpu_has_avx2() ? avx2_kernels : nullptr;
        case cipher_path::reference: break;
    }
    return nullptr;
}

// Row j's rotation, as in the reference.
int row_shift(int j, int wide) { return (j % (wide - 1)) + 1; }

template <int Lanes>
void build(lane_tables<Lanes>& t, const line& code, int wide, int high) {
    const int blocks = (high + Lanes - 1) / Lanes;
    // A page column: its rows, then rows 0..Lanes-1 again, so that any run of Lanes
    // rows starting below H reads round the end in one load.
    const int page_stride = (high + Lanes + 31) / 32 * 32;
    t.page_stride = static_cast<std::int16_t>(page_stride);
    t.scratch_stride = static_cast<std::int16_t>(blocks * Lanes);
    t.blocks = static_cast<std::int16_t>(blocks);

    for (int c = 0; c < wide; ++c) t.inv_rotation[c] = static_cast<std::uint8_t>((high - code[c] % high) % high);
    for (int n = 0; n < column_walk; ++n) {
        const int ahead = n % wide;
        const int back = ((n - wide - skew_lookahead + 1) % wide + wide) % wide;
        t.plain_walk[n] = static_cast<std::int16_t>(back * page_stride);
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * Lanes;
            t.fwd_walk[b][n] = static_cast<std::int16_t>(ahead * page_stride + (j0 + code[ahead] % high) % high);
            t.inv_walk[b][n] = static_cast<std::int16_t>(back * page_stride + (j0 + t.inv_rotation[back]) % high);
        }
    }

    bool by8 = false;
    bool by16 = false;
    for (int b = 0; b < blocks; ++b) {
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
        }
    }
    t.far_stages = static_cast<std::uint8_t>(by16 ? 2 : by8 ? 1 : 0);
}

}  // namespace

const char* path_name(cipher_path p) {
    switch (p) {
        case cipher_path::reference: return "reference";
        case cipher_path::generic: return "generic";
        case cipher_path::sse2: return "sse2";
        case cipher_path::avx2: return "avx2";
    }
    return "?";
}

bool path_available(cipher_path p) { return p == cipher_path::reference || kernels_of(p) != nullptr; }

std::vector<cipher_path> available_paths() {
    std::vector<cipher_path> out;
    for (cipher_path p : {cipher_path::reference, cipher_path::generic, cipher_path::sse2, cipher_path::avx2})
        if (path_available(p)) out.push_back(p);
    return out;
}

cipher_path best_path() {
    static const cipher_path best = [] {
        for (cipher_path p : {cipher_path::avx2, cipher_path::sse2, cipher_path::generic})
            if (path_available(p)) return p;
        return cipher_path::reference;
    }();
    return best;
}

void force_path(cipher_path p) {
    forced_path.store(path_available(p) ? static_cast<int>(p) : no_forced_path, std::memory_order_relaxed);
}

void clear_forced_path() { forced_path.store(no_forced_path, std::memory_order_relaxed); }

}  // namespace detail

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high)
    : code_(code), wide_(wide), high_(high), path_(detail::best_path()), tables_{} {
    const int forced = detail::forced_path.load(std::memory_order_relaxed);
    if (forced != detail::no_forced_path) path_ = static_cast<detail::cipher_path>(forced);
    detail::build(tables_.lanes32, code, wide, high);
    detail::build(tables_.lanes16, code, wide, high);
}

block_cipher::~block_cipher() { wipe(); }

void block_cipher::wipe() noexcept { wipe::secure_fill(&tables_, sizeof tables_, 0); }

void block_cipher::encrypt(std::uint8_t* cells) const {
    if (const detail::page_kernels* k = detail::kernels_of(path_)) {
        k->encrypt(tables_, wide_, high_, cells);
        return;
    }
    page p{};
    scatter_cells(cells, p, wide_, high_);
    shuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
}

void block_cipher::decrypt(std::uint8_t* cells) const {
    if (const detail::page_kernels* k = detail::kernels_of(path_)) {
        k->decrypt(tables_, wide_, high_, cells);
        return;
    }
    page p{};
    scatter_cells(cells, p, wide_, high_);
    unshuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
}

}  // namespace cipher
