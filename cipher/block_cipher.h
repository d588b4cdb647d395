// The page transform applied to whole block records, as the programs use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cipher/kernels/tables.h"
#include "cipher/transform.h"

namespace cipher {

namespace detail {
struct path_entry;
}

// One implementation of the page transform, from the table of paths
// (cipher/kernels/entry_points.h); all give the same bytes.
using cipher_path = const detail::path_entry*;

const char* path_name(cipher_path p);
// The straightforward transform, on every build.
cipher_path reference_path();
// Paths this build contains and this CPU can run: the reference first.
std::vector<cipher_path> available_paths();
// The available path of that name, or null.
cipher_path find_path(std::string_view name);
// The fastest available path.
cipher_path best_path();

// Everything a block_cipher derives from its key and geometry, in the layout the vector
// kernels read: those of `path` (and of the kernel page by page it leaves small
// batches to). Wiped by wipe() and by the destructor.
class derived_tables {
public:
    derived_tables(const line& code, std::int16_t wide, std::int16_t high, cipher_path path);
    ~derived_tables();
    derived_tables(const derived_tables&) = delete;
    derived_tables& operator=(const derived_tables&) = delete;

    void wipe() noexcept;

    const detail::cipher_tables& kernel_tables() const { return tables_; }

private:
    detail::cipher_tables tables_;
};

// Room for a transform's intermediate cell states: for a batch across pages more than a
// stack should hold, so on the heap. Each thread that transforms owns one for as long as
// it works; it wipes what the transforms used when it goes.
class work_page {
public:
    // Room for pages of up to `cell_count` cells. Throws std::bad_alloc when the memory
    // cannot be had.
    explicit work_page(std::size_t cell_count);
    ~work_page();
    work_page(work_page&& other) noexcept;
    work_page(const work_page&) = delete;
    work_page& operator=(const work_page&) = delete;
    work_page& operator=(work_page&&) = delete;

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
// caller's key, never a copy; anything it derives from the key is wiped by wipe()
// and by the destructor.
class block_cipher {
public:
    // Null gives the reference.
    block_cipher(const line& code, std::int16_t wide, std::int16_t high, cipher_path path = best_path());
    block_cipher(const block_cipher&) = delete;
    block_cipher& operator=(const block_cipher&) = delete;

    void wipe() noexcept { tables_.wipe(); }

    // cells: wide * high bytes in cell order, transformed in place, with the caller's
    // work page. Safe to call from several threads at once on distinct buffers.
    void encrypt(std::uint8_t* cells, work_page& work) const;
    void decrypt(std::uint8_t* cells, work_page& work) const;
    // The same with a work page of the call's own (std::bad_alloc when none can be had).
    void encrypt(std::uint8_t* cells) const;
    void decrypt(std::uint8_t* cells) const;
    // `pages` blocks lying back to back, each of wide * high cells.
    void encrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const;
    void decrypt_batch(std::uint8_t* cells, std::size_t pages, work_page& work) const;

    std::int16_t wide() const { return wide_; }
    std::int16_t high() const { return high_; }
    cipher_path path() const { return path_; }

private:
    const line& code_;
    std::int16_t wide_;
    std::int16_t high_;
    cipher_path path_;
    derived_tables tables_;
};

}  // namespace cipher
