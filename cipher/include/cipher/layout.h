// Cell order: byte n of a block record is cell page[n % wide][n / wide].
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"

namespace cipher {

void scatter_cells(const std::uint8_t* cells, page& page1, std::int16_t wide, std::int16_t high);
void gather_cells(const page& page1, std::uint8_t* cells, std::int16_t wide, std::int16_t high);

constexpr std::size_t cells_per_block(std::int16_t wide, std::int16_t high) {
    return static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
}

}  // namespace cipher
