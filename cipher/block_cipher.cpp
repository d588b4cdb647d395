#include "cipher/block_cipher.h"

#include "cipher/kernels/entry_points.h"
#include "cipher/layout.h"
#include "wipe/wipe.h"

namespace cipher {
namespace detail {

#if !defined(CIPHER_HAVE_AVX2_UNIT)
const page_kernels* const avx2_kernels = nullptr;
#endif
#if !defined(CIPHER_HAVE_NEON_UNIT)
const page_kernels* const neon_kernels = nullptr;
#endif

}  // namespace detail

namespace {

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

const detail::page_kernels* kernels_of(cipher_path p) {
    switch (p) {
        case cipher_path::generic: return detail::generic_kernels;
        case cipher_path::sse2: return detail::sse2_kernels;
        case cipher_path::avx2: return cpu_has_avx2() ? detail::avx2_kernels : nullptr;
        case cipher_path::neon: return detail::neon_kernels;
        case cipher_path::reference: break;
    }
    return nullptr;
}

}  // namespace

const char* path_name(cipher_path p) {
    switch (p) {
        case cipher_path::reference: return "reference";
        case cipher_path::generic: return "generic";
        case cipher_path::sse2: return "sse2";
        case cipher_path::avx2: return "avx2";
        case cipher_path::neon: return "neon";
    }
    return "?";
}

bool path_available(cipher_path p) { return p == cipher_path::reference || kernels_of(p) != nullptr; }

std::vector<cipher_path> available_paths() {
    std::vector<cipher_path> out;
    for (cipher_path p : {cipher_path::reference, cipher_path::generic, cipher_path::sse2, cipher_path::avx2,
                          cipher_path::neon})
        if (path_available(p)) out.push_back(p);
    return out;
}

cipher_path best_path() {
    static const cipher_path best = [] {
        for (cipher_path p : {cipher_path::avx2, cipher_path::sse2, cipher_path::neon, cipher_path::generic})
            if (path_available(p)) return p;
        return cipher_path::reference;
    }();
    return best;
}

derived_tables::derived_tables(const line& code, std::int16_t wide, std::int16_t high) : tables_{} {
    detail::build_tables(tables_, code, wide, high);
}

derived_tables::~derived_tables() { wipe(); }

void derived_tables::wipe() noexcept { wipe::secure_fill(&tables_, sizeof tables_, 0); }

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high, cipher_path path)
    : code_(code), wide_(wide), high_(high), path_(path_available(path) ? path : cipher_path::reference),
      tables_(code, wide, high) {}

void block_cipher::encrypt(std::uint8_t* cells, work_page& work) const {
    if (const detail::page_kernels* k = kernels_of(path_)) {
        k->encrypt(tables_.kernel_tables(), wide_, high_, cells, work.bytes);
        return;
    }
    page p{};
    scatter_cells(cells, p, wide_, high_);
    shuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
    wipe::secure_fill(&p, sizeof p, 0);
}

void block_cipher::decrypt(std::uint8_t* cells, work_page& work) const {
    if (const detail::page_kernels* k = kernels_of(path_)) {
        k->decrypt(tables_.kernel_tables(), wide_, high_, cells, work.bytes);
        return;
    }
    page p{};
    scatter_cells(cells, p, wide_, high_);
    unshuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
    wipe::secure_fill(&p, sizeof p, 0);
}

void block_cipher::encrypt(std::uint8_t* cells) const {
    work_page work;
    encrypt(cells, work);
    wipe::secure_fill(&work, sizeof work, 0);
}

void block_cipher::decrypt(std::uint8_t* cells) const {
    work_page work;
    decrypt(cells, work);
    wipe::secure_fill(&work, sizeof work, 0);
}

}  // namespace cipher
