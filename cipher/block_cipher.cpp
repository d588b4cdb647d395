#include "cipher/block_cipher.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "cipher/kernels/entry_points.h"
#include "cipher/layout.h"
#include "cipher/path_kernels.h"
#include "wipe/wipe.h"

namespace cipher {

namespace detail {
bool runs_everywhere() { return true; }
}  // namespace detail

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

const detail::path_entry reference_entry{"reference", &detail::runs_everywhere, &each_page_plainly<shuffle>,
                                         &each_page_plainly<unshuffle>};

// The table: the reference, then this build's paths, fastest first.
const detail::path_entry* const all_paths[] = {
    &reference_entry,
#define CIPHER_PATH(name) &detail::name##_path,
#include "cipher/kernels/paths.inc"
#undef CIPHER_PATH
};

using entry_call = decltype(detail::path_entry::encrypt);

void transform_batch(const detail::path_entry& p, entry_call detail::path_entry::*direction,
                     const detail::cipher_tables& t, const line& code, std::int16_t wide, std::int16_t high,
                     std::uint8_t* cells, std::size_t pages, work_area& work) {
    const std::size_t cell_count = cells_per_block(wide, high);
    if (p.group == 0) {
        (p.*direction)(t, code, wide, high, cells, pages, work.use(work_bytes(&p, cell_count, pages)));
        return;
    }
    const std::size_t across = pages_across(&p, pages);
    if (across > 0) (p.*direction)(t, code, wide, high, cells, across, work.use(work_bytes(&p, cell_count, across)));
    if (across < pages) {
        const detail::path_entry& small = *p.small_batches;
        (small.*direction)(t, code, wide, high, cells + across * cell_count, pages - across,
                           work.use(work_bytes(&small, cell_count, pages - across)));
    }
}

// The path a run of `plan` takes: the plan's, or its kernel page by page where no batch
// of the plan goes across pages.
cipher_path path_for(const batch_plan& plan) {
    assert(plan.path != nullptr);
    if (pages_across(plan.path, plan.most_pages) > 0 || plan.path->small_batches == nullptr) return plan.path;
    return plan.path->small_batches;
}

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

batch_sizes batch_sizes_of(cipher_path p) { return {p->group, p->fewest_across}; }

// The hand-off between a path's two kernels, the one rule that reads its batch sizes.
std::size_t pages_across(cipher_path p, std::size_t pages) {
    if (p->group == 0) return 0;
    const std::size_t rest = pages % p->group;
    return rest >= p->fewest_across ? pages : pages - rest;
}

// Across pages, one interleaved copy of a group, and a second for a group short of
// pages (a whole group's own cells are its second), so that the work area is wiped,
// and so faulted in, only as far as it was used.
std::size_t work_bytes(cipher_path p, std::size_t cell_count, std::size_t pages) {
    if (p->group == 0) return p->page_work;
    return (pages % p->group == 0 ? 1 : 2) * cell_count * p->group;
}

std::size_t most_work_bytes(cipher_path p, std::size_t cell_count) {
    if (p->group == 0) return p->page_work;
    return std::max(work_bytes(p, cell_count, 1), p->small_batches->page_work);
}

namespace {
std::size_t any_path_work_bytes(std::size_t cell_count) {
    std::size_t most = 0;
    for (const cipher_path p : all_paths) most = std::max(most, most_work_bytes(p, cell_count));
    return most;
}
}  // namespace

const detail::cipher_tables& kernel_tables(const key_tables& tables) { return *tables.tables_; }

key_tables::key_tables(const batch_plan& plan)
    : path_(path_for(plan)), across_pages_(path_->group != 0),
      tables_(std::make_unique_for_overwrite<detail::cipher_tables>()) {}

key_tables::~key_tables() { wipe(); }

// Wipes only what a cipher fills, so that a run page by page never touches the tables
// across pages.
void key_tables::wipe() noexcept {
    detail::cipher_tables& t = *tables_;
    wipe::secure_fill(&t.lanes, sizeof t.lanes, 0);
    if (across_pages_) wipe::secure_fill(&t.interleaved, sizeof t.interleaved, 0);
}

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high, key_tables& tables)
    : code_(code), wide_(wide), high_(high), tables_(tables) {
    detail::build_tables(*tables_.tables_, code, wide, high, tables_.across_pages_);
}

block_cipher::~block_cipher() { wipe(); }

work_area::work_area(std::size_t cell_count, const batch_plan& plan)
    : work_area(room_size{most_work_bytes(path_for(plan), cell_count)}) {}

work_area::work_area(std::size_t cell_count) : work_area(room_size{any_path_work_bytes(cell_count)}) {}

work_area::work_area(room_size size)
    : size_(size.bytes), storage_(std::make_unique_for_overwrite<std::uint8_t[]>(size_ + alignment)),
      room_(storage_.get() + (alignment - reinterpret_cast<std::uintptr_t>(storage_.get()) % alignment) % alignment) {}

work_area::~work_area() {
    if (storage_) wipe::secure_fill(room_, used_, 0);
}

work_area::work_area(work_area&& other) noexcept
    : size_(other.size_), storage_(std::move(other.storage_)), room_(other.room_), used_(other.used_) {
    other.used_ = 0;
}

std::uint8_t* work_area::use(std::size_t bytes) {
    assert(bytes <= size_);
    used_ = std::max(used_, std::min(bytes, size_));
    return room_;
}

void block_cipher::encrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const {
    transform_batch(*path(), &detail::path_entry::encrypt, *tables_.tables_, code_, wide_, high_, cells, pages, work);
}

void block_cipher::decrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const {
    transform_batch(*path(), &detail::path_entry::decrypt, *tables_.tables_, code_, wide_, high_, cells, pages, work);
}

void block_cipher::encrypt(std::uint8_t* cells, work_area& work) const { encrypt_batch(cells, 1, work); }

void block_cipher::decrypt(std::uint8_t* cells, work_area& work) const { decrypt_batch(cells, 1, work); }

void block_cipher::encrypt(std::uint8_t* cells) const {
    work_area work(cells_per_block(wide_, high_));
    encrypt(cells, work);
}

void block_cipher::decrypt(std::uint8_t* cells) const {
    work_area work(cells_per_block(wide_, high_));
    decrypt(cells, work);
}

}  // namespace cipher
