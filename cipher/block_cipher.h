// The page transform applied to whole block records, as the programs use it.
#pragma once

#include <cstdint>

#include "cipher/block_cipher_tables.h"
#include "cipher/transform.h"

namespace cipher {

namespace detail {
enum class cipher_path : std::uint8_t;
struct block_cipher_access;
}  // namespace detail

// Binds a key and a geometry for the length of a file. Holds a reference to the
// caller's key, never a copy; anything it derives from the key is wiped by wipe()
// and by the destructor.
class block_cipher {
public:
    block_cipher(const line& code, std::int16_t wide, std::int16_t high);
    ~block_cipher();
    block_cipher(const block_cipher&) = delete;
    block_cipher& operator=(const block_cipher&) = delete;

    void wipe() noexcept;

    // cells: wide * high bytes in cell order, transformed in place. Safe to call
    // from several threads at once on distinct buffers.
    void encrypt(std::uint8_t* cells) const;
    void decrypt(std::uint8_t* cells) const;

    std::int16_t wide() const { return wide_; }
    std::int16_t high() const { return high_; }

private:
    friend struct detail::block_cipher_access;

    const line& code_;
    std::int16_t wide_;
    std::int16_t high_;
    detail::cipher_path path_;
    detail::cipher_tables tables_;
};

}  // namespace cipher
