// The page transform applied to whole block records, as the programs use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cipher/paths.h"
#include "cipher/transform.h"

namespace cipher {

namespace detail {
struct cipher_tables;
template <int Lanes>
struct lane_tables;
struct fused_tables;
}  // namespace detail

// How a run cuts its batches: the path, and the most pages a batch holds. The tables
// and the work areas hold what such batches need: those across pages only where a
// batch goes across pages.
struct batch_plan {
    cipher_path path;
    std::size_t most_pages;
};

// The path a run of `plan` takes: the plan's; the narrower path it names where the
// plan's batches are smaller than a group but go across pages (cipher::narrower_path);
// its kernel page by page where no batch of the plan goes across pages.
cipher_path path_for(const batch_plan& plan);

// Room for the tables a block_cipher derives from its key, in the layout its kernels
// read: had before the key entry (it allocates), filled by the block_cipher made on it
// once the key is there, wiped by that cipher's wipe() and destructor and by its own.
class key_tables {
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit key_tables(const batch_plan& plan);
    ~key_tables();
    key_tables(const key_tables&) = delete;
    key_tables& operator=(const key_tables&) = delete;

    void wipe() noexcept;
    // The same room for the batches of another plan, between two files: what the last
    // one's cipher left is wiped. Allocates nothing.
    void cut_for(const batch_plan& plan) noexcept;

private:
    friend class block_cipher;
    friend const detail::cipher_tables& kernel_tables(const key_tables& tables);
    // Points the tables at the widest and fused ones where path_ reads them.
    void point_tables() noexcept;

    // The path the cipher runs (path_for).
    cipher_path path_;
    bool across_pages_;
    std::unique_ptr<detail::cipher_tables> tables_;
    // The tables of the widest vectors and the fused rounds, had only for a plan whose
    // path reads them.
    std::unique_ptr<detail::lane_tables<64>> widest_;
    std::unique_ptr<detail::fused_tables> fused_;
};

// Room for a transform's intermediate cell states: for a batch across pages more than a
// stack should hold, so on the heap. Each thread that transforms owns one for as long as
// it works; it wipes what the transforms used when it goes.
class work_area {
public:
    // Room for the batches of `plan` of blocks of `cell_count` cells. Throws
    // std::bad_alloc when the memory cannot be had.
    work_area(std::size_t cell_count, const batch_plan& plan);
    ~work_area();
    work_area(work_area&& other) noexcept;
    work_area(const work_area&) = delete;
    work_area& operator=(const work_area&) = delete;
    work_area& operator=(work_area&&) = delete;

    // The room, of which a transform will use `bytes` (at most its size): 64-byte aligned.
    std::uint8_t* use(std::size_t bytes);

private:
    static constexpr std::size_t alignment = 64;
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* room_;
    std::size_t used_ = 0;
};

// Binds a key and a geometry for the length of a file. Holds a reference to the
// caller's key, never a copy, and fills the caller's key_tables from it (allocating
// nothing); wipe() and the destructor wipe them.
class block_cipher {
public:
    block_cipher(const line& code, std::int16_t wide, std::int16_t high, key_tables& tables);
    ~block_cipher();
    block_cipher(const block_cipher&) = delete;
    block_cipher& operator=(const block_cipher&) = delete;

    void wipe() noexcept { tables_.wipe(); }

    // cells: wide * high bytes in cell order, transformed in place, with the caller's
    // work area. Safe to call from several threads at once on distinct buffers.
    void encrypt(std::uint8_t* cells, work_area& work) const;
    void decrypt(std::uint8_t* cells, work_area& work) const;
    // `pages` blocks lying back to back, each of wide * high cells.
    void encrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const;
    void decrypt_batch(std::uint8_t* cells, std::size_t pages, work_area& work) const;

    std::int16_t wide() const { return wide_; }
    std::int16_t high() const { return high_; }
    cipher_path path() const { return tables_.path_; }

private:
    const line& code_;
    std::int16_t wide_;
    std::int16_t high_;
    key_tables& tables_;
};

}  // namespace cipher
