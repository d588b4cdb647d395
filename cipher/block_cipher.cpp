#include "cipher/block_cipher.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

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

// The pages of a batch the path takes across pages; the rest go one by one.
std::size_t pages_taken_across(const detail::path_entry& p, std::size_t pages) {
    if (p.pages_across == 0) return pages;
    const std::size_t rest = pages % p.pages_across;
    return rest >= p.fewest_pages ? pages : pages - rest;
}

// Room the transforms of `p` use for `pages` pages of `cell_count` cells: across pages
// one interleaved copy, and a second for a group short of pages (a whole group is its
// own), so that the work page is wiped, and so faulted in, only as far as it was used.
std::size_t work_used(const detail::path_entry& p, std::size_t cell_count, std::size_t pages) {
    if (p.pages_across == 0) return detail::page_work_bytes;
    return (pages % p.pages_across == 0 ? 1 : 2) * cell_count * p.pages_across;
}

using entry_call = decltype(detail::path_entry::encrypt);

void transform_batch(const detail::path_entry& p, entry_call detail::path_entry::*direction,
                     const detail::cipher_tables& t, const line& code, std::int16_t wide, std::int16_t high,
                     std::uint8_t* cells, std::size_t pages, work_page& work) {
    const std::size_t cell_count = cells_per_block(wide, high);
    const std::size_t across = pages_taken_across(p, pages);
    if (across > 0) (p.*direction)(t, code, wide, high, cells, across, work.use(work_used(p, cell_count, across)));
    if (across < pages) {
        const detail::path_entry& small = *p.small_batches;
        (small.*direction)(t, code, wide, high, cells + across * cell_count, pages - across,
                           work.use(work_used(small, cell_count, pages - across)));
    }
}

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

derived_tables::derived_tables(const line& code, std::int16_t wide, std::int16_t high, cipher_path path)
    : tables_{} {
    detail::build_tables(tables_, code, wide, high, path != nullptr && path->pages_across != 0);
}

derived_tables::~derived_tables() { wipe(); }

void derived_tables::wipe() noexcept { wipe::secure_fill(&tables_, sizeof tables_, 0); }

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high, cipher_path path)
    : code_(code), wide_(wide), high_(high), path_(path != nullptr ? path : reference_path()),
      tables_(code, wide, high, path_) {}

// A page alone needs the kernels' page and scratch; a batch across pages, two copies
// of its interleaved cells.
work_page::work_page(std::size_t cell_count)
    : size_(std::max(std::size_t{detail::page_work_bytes}, 2 * cell_count * std::size_t{detail::most_pages_across})),
      storage_(std::make_unique_for_overwrite<std::uint8_t[]>(size_ + alignment)),
      room_(storage_.get() + (alignment - reinterpret_cast<std::uintptr_t>(storage_.get()) % alignment) % alignment) {}

work_page::~work_page() {
    if (storage_) wipe::secure_fill(room_, used_, 0);
}

work_page::work_page(work_page&& other) noexcept
    : size_(other.size_), storage_(std::move(other.storage_)), room_(other.room_), used_(other.used_) {
    other.used_ = 0;
}

std::uint8_t* work_page::use(std::size_t bytes) {
    assert(bytes <= size_);
    used_ = std::max(used_, std::min(bytes, size_));
    return room_;
}

void block_cipher::encrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const {
    transform_batch(*path_, &detail::path_entry::encrypt, tables_.kernel_tables(), code_, wide_, high_, cells, pages,
                    work);
}

void block_cipher::decrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const {
    transform_batch(*path_, &detail::path_entry::decrypt, tables_.kernel_tables(), code_, wide_, high_, cells, pages,
                    work);
}

void block_cipher::encrypt(std::uint8_t* cells, work_page& work) const { encrypt_batch(cells, 1, work); }

void block_cipher::decrypt(std::uint8_t* cells, work_page& work) const { decrypt_batch(cells, 1, work); }

void block_cipher::encrypt(std::uint8_t* cells) const {
    work_page work(cells_per_block(wide_, high_));
    encrypt(cells, work);
}

void block_cipher::decrypt(std::uint8_t* cells) const {
    work_page work(cells_per_block(wide_, high_));
    decrypt(cells, work);
}

}  // namespace cipher
