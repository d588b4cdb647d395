#include "cipher/block_cipher.h"

#include "cipher/kernels/entry_points.h"
#include "cipher/layout.h"
#include "wipe/wipe.h"

namespace cipher {
namespace {

template <void (*Transform)(page&, const line&, std::int16_t, std::int16_t)>
void each_page_plainly(const detail::cipher_tables&, const line& code, int wide, int high, std::uint8_t* cells,
                       std::size_t pages, std::uint8_t*) {
    const auto w = static_cast<std::int16_t>(wide);
    const auto h = static_cast<std::int16_t>(high);
    const std::size_t cell_count = cells_per_block(w, h);
    page p{};
    for (std::size_t n = 0; n < pages; ++n) {
        scatter_cells(cells + n * cell_count, p, w, h);
        Transform(p, code, w, h);
        gather_cells(p, cells + n * cell_count, w, h);
    }
    wipe::secure_fill(&p, sizeof p, 0);
}

bool always() { return true; }

const detail::path_entry reference_entry{"reference", &always, &each_page_plainly<shuffle>,
                                         &each_page_plainly<unshuffle>};

// The table: the reference, then this build's paths, fastest first.
const detail::path_entry* const all_paths[] = {
    &reference_entry,
#define CIPHER_PATH(name) &detail::name##_path,
#include "cipher/kernels/paths.inc"
#undef CIPHER_PATH
};

}  // namespace

const char* path_name(cipher_path p) { return p->name; }

cipher_path reference_path() { return &reference_entry; }

std::vector<cipher_path> available_paths() {
    std::vector<cipher_path> out;
    for (const cipher_path p : all_paths)
        if (p->runs_here()) out.push_back(p);
    return out;
}

cipher_path find_path(std::string_view name) {
    for (const cipher_path p : all_paths)
        if (name == p->name && p->runs_here()) return p;
    return nullptr;
}

cipher_path best_path() {
    static const cipher_path best = [] {
        for (const cipher_path p : all_paths)
            if (p != &reference_entry && p->runs_here()) return p;
        return reference_path();
    }();
    return best;
}

derived_tables::derived_tables(const line& code, std::int16_t wide, std::int16_t high) : tables_{} {
    detail::build_tables(tables_, code, wide, high);
}

derived_tables::~derived_tables() { wipe(); }

void derived_tables::wipe() noexcept { wipe::secure_fill(&tables_, sizeof tables_, 0); }

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high, cipher_path path)
    : code_(code), wide_(wide), high_(high), path_(path != nullptr ? path : reference_path()),
      tables_(code, wide, high) {}

void block_cipher::encrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const {
    path_->encrypt(tables_.kernel_tables(), code_, wide_, high_, cells, pages, work.bytes);
}

void block_cipher::decrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const {
    path_->decrypt(tables_.kernel_tables(), code_, wide_, high_, cells, pages, work.bytes);
}

void block_cipher::encrypt(std::uint8_t* cells, work_page& work) const { encrypt_batch(cells, 1, work); }

void block_cipher::decrypt(std::uint8_t* cells, work_page& work) const { decrypt_batch(cells, 1, work); }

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
