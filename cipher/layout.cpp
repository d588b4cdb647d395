/*
 * Converts between a flat record, stored row by row, and a page indexed column first; gather_cells
 * undoes scatter_cells for the same geometry.
 */
#include "cipher/layout.h"

namespace cipher {

void scatter_cells(const std::uint8_t* cells, page& page1, std::int16_t wide, std::int16_t high) {
    for (int r = 0; r < high; ++r)
        for (int c = 0; c < wide; ++c) page1[c][r] = *cells++;
}

void gather_cells(const page& page1, std::uint8_t* cells, std::int16_t wide, std::int16_t high) {
    for (int r = 0; r < high; ++r)
        for (int c = 0; c < wide; ++c) *cells++ = page1[c][r];
}

}  // namespace cipher
