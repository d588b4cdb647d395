/*
 * Applies the page transform to batches of blocks in place, choosing for each batch which kernel
 * runs over which pages. A batch plan settles the path first; the key tables are then allocated
 * for it, and a cipher built on them fills them from key and geometry. Each batch call borrows
 * scratch room from the caller's work area and splits the pages between a kernel across pages and
 * one page by page. Tables and scratch hold key-dependent bytes, so both are wiped when their user
 * goes.
 */
#include "cipher/block_cipher.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "cipher/layout.h"
#include "wipe/wipe.h"

#include "kernels/path_entry.h"
#include "kernels/tables.h"
#include "path_table.h"

namespace cipher {

namespace {

using entry_call = decltype(detail::path_entry::encrypt);

// `direction` selects the encrypt or decrypt member of whichever path entry ends up running, so
// both directions share one split.
void transform_batch(cipher_path path, entry_call detail::path_entry::*direction, const detail::cipher_tables& t,
                     const line& code, std::int16_t wide, std::int16_t high, std::uint8_t* cells, std::size_t pages,
                     work_area& work) {
    const detail::path_entry& p = entry_of(path);
    const std::size_t cell_count = cells_per_block(wide, high);
    if (p.group == 0) {
        (p.*direction)(t, code, wide, high, cells, pages, work.use(work_bytes(path, cell_count, pages)));
        return;
    }
    // If 16 of 19 pages go across, the other 3 start at cells + 16 * cell_count and take the
    // page-by-page kernel. Both calls reuse the same room, one after the other.
    const std::size_t across = pages_across(path, pages);
    if (across > 0) (p.*direction)(t, code, wide, high, cells, across, work.use(work_bytes(path, cell_count, across)));
    if (across < pages) {
        const cipher_path small = page_by_page_of(path);
        (entry_of(small).*direction)(t, code, wide, high, cells + across * cell_count, pages - across,
                                     work.use(work_bytes(small, cell_count, pages - across)));
    }
}

}  // namespace

// Steps down while the largest batch cannot fill the path's group but the narrower path would
// still take pages across: with groups of 64 and 32 and batches of 40, the narrower one is tried
// next. A path that is its own narrower ends the recursion.
cipher_path path_for(const batch_plan& plan) {
    const cipher_path narrower = narrower_path(plan.path);
    if (narrower != plan.path && plan.most_pages < plan.path.sizes().group &&
        pages_across(narrower, plan.most_pages) > 0)
        return path_for(batch_plan{narrower, plan.most_pages});
    return pages_across(plan.path, plan.most_pages) > 0 ? plan.path : page_by_page_of(plan.path);
}

const detail::cipher_tables& kernel_tables(const key_tables& tables) { return *tables.tables_; }

key_tables::key_tables(const batch_plan& plan)
    : path_(path_for(plan)), across_pages_(path_.sizes().group != 0),
      tables_(std::make_unique_for_overwrite<detail::cipher_tables>()) {
    // Allocation follows plan.path, not the possibly narrower path_, so that cut_for can switch
    // paths without allocating.
    if (reads_widest_tables(plan.path))
        widest_ = std::make_unique_for_overwrite<detail::lane_tables<detail::widest_lanes>>();
    if (reads_fused_rounds(plan.path)) {
        fused_ = std::make_unique_for_overwrite<detail::fused_tables>();
        // The storage starts uninitialised, and wipe() may reach it before any cipher has been
        // built.
        detail::mark_unbuilt(*fused_);
    }
    point_tables();
}

// Only what the run's path reads is built and wiped, so that a run of a narrower path
// never touches the rest.
void key_tables::point_tables() noexcept {
    tables_->widest = widest_ != nullptr && reads_widest_tables(path_) ? widest_.get() : nullptr;
    tables_->fused = fused_ != nullptr && across_pages_ && reads_fused_rounds(path_) ? fused_.get() : nullptr;
}

key_tables::~key_tables() { wipe(); }

// Wipes only what a cipher fills, so that a run page by page never touches the tables
// across pages.
void key_tables::wipe() noexcept {
    detail::cipher_tables& t = *tables_;
    wipe::secure_fill(&t.lanes, sizeof t.lanes, 0);
    if (t.widest != nullptr) wipe::secure_fill(t.widest, sizeof *t.widest, 0);
    if (across_pages_) wipe::secure_fill(&t.interleaved, sizeof t.interleaved, 0);
    if (t.fused != nullptr) detail::wipe_fused(*t.fused);
}

void key_tables::cut_for(const batch_plan& plan) noexcept {
    // Must come first: path flags and table pointers still describe what the last cipher filled,
    // and point_tables() may drop them.
    wipe();
    assert(reads_widest_tables(plan.path) == (widest_ != nullptr));
    assert(reads_fused_rounds(plan.path) == (fused_ != nullptr));
    path_ = path_for(plan);
    across_pages_ = path_.sizes().group != 0;
    point_tables();
}

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high, key_tables& tables)
    : code_(code), wide_(wide), high_(high), tables_(tables) {
    detail::build_tables(*tables_.tables_, code, wide, high, tables_.across_pages_);
}

// Empties the shared key_tables, so two ciphers must not live on one at the same time.
block_cipher::~block_cipher() { wipe(); }

// The spare `alignment` bytes pay for rounding up: at 64, an address with remainder 16 skips 48
// bytes, an aligned one none.
work_area::work_area(std::size_t cell_count, const batch_plan& plan)
    : size_(most_work_bytes(path_for(plan), cell_count)),
      storage_(std::make_unique_for_overwrite<std::uint8_t[]>(size_ + alignment)),
      room_(storage_.get() + (alignment - reinterpret_cast<std::uintptr_t>(storage_.get()) % alignment) % alignment) {}

work_area::~work_area() {
    if (storage_) wipe::secure_fill(room_, used_, 0);
}

work_area::work_area(work_area&& other) noexcept
    : size_(other.size_), storage_(std::move(other.storage_)), room_(other.room_), used_(other.used_) {
    // The moved-from area has no storage left, so its destructor wipes nothing.
    other.used_ = 0;
}

std::uint8_t* work_area::use(std::size_t bytes) {
    assert(bytes <= size_);
    // Keeps the high-water mark for the destructor's wipe: uses of 4000 and then 1000 bytes wipe
    // 4000. The clamp holds that wipe inside the allocation where asserts are compiled out.
    used_ = std::max(used_, std::min(bytes, size_));
    return room_;
}

void block_cipher::encrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const {
    transform_batch(path(), &detail::path_entry::encrypt, *tables_.tables_, code_, wide_, high_, cells, pages, work);
}

void block_cipher::decrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const {
    transform_batch(path(), &detail::path_entry::decrypt, *tables_.tables_, code_, wide_, high_, cells, pages, work);
}

void block_cipher::encrypt(std::uint8_t* cells, work_area& work) const { encrypt_batch(cells, 1, work); }

void block_cipher::decrypt(std::uint8_t* cells, work_area& work) const { decrypt_batch(cells, 1, work); }

}  // namespace cipher
