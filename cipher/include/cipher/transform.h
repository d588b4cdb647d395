// Page model and the keyed, invertible page transform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cipher {

inline constexpr int line_size = 100;

// One column of a page, and the type of the key.
using line = std::array<std::uint8_t, line_size>;
// page[c][r]: column c, row r; a column is contiguous in memory.
using page = std::array<line, line_size>;
// Cells of the largest block.
inline constexpr std::size_t page_cells = std::size_t{line_size} * line_size;

// Shared by both programs and every build: changing any breaks every stored file.
inline constexpr std::uint8_t pad_start = 0xA5;
inline constexpr std::uint8_t pad_step = 0x3D;
inline constexpr int rounds = 10;

// The geometries the transform works in, in columns (wide) and rows (high): every
// function here taking wide and high requires them (not checked).
inline constexpr int least_wide = 2;
inline constexpr int most_wide = line_size;
inline constexpr int least_high = 1;
inline constexpr int most_high = line_size;

// Only cells page[c][r] with c < wide and r < high are read or written.
void shuffle(page& page1, const line& code, std::int16_t wide, std::int16_t high);
void unshuffle(page& page1, const line& code, std::int16_t wide, std::int16_t high);
// XORs the fixed pad into the cells in use; its own inverse.
void unpat(page& page1, std::int16_t wide, std::int16_t high);

namespace detail {
// Places row j turns left by in each forward round, 1..wide - 1: no row stays put.
// The vector kernels' tables take it from here too, so the two cannot drift apart.
constexpr int row_shift(int j, int wide) { return (j % (wide - 1)) + 1; }

// One forward round without the pad; exposed for tests of the round structure.
void forward_round_without_pad(page& page1, const line& code, std::int16_t wide, std::int16_t high);
}  // namespace detail

}  // namespace cipher
