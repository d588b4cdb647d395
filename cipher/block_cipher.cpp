#include "cipher/block_cipher.h"

#include "cipher/layout.h"

namespace cipher {

block_cipher::block_cipher(const line& code, std::int16_t wide, std::int16_t high)
    : code_(code), wide_(wide), high_(high) {}

block_cipher::~block_cipher() { wipe(); }

void block_cipher::wipe() noexcept {}

void block_cipher::encrypt(std::uint8_t* cells) const {
    page p{};
    scatter_cells(cells, p, wide_, high_);
    shuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
}

void block_cipher::decrypt(std::uint8_t* cells) const {
    page p{};
    scatter_cells(cells, p, wide_, high_);
    unshuffle(p, code_, wide_, high_);
    gather_cells(p, cells, wide_, high_);
}

}  // namespace cipher
