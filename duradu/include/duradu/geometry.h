// Choice of the page geometry from the size of the file to encrypt.
#pragma once

#include <cstdint>

namespace duradu {

struct geometry {
    std::int16_t wide;
    std::int16_t high;
    // Count of the last block record; 0 for an empty file.
    std::int64_t last_block;
};

// Any size from 0 up: wide stays within 32..100 and high within 15..100.
geometry choose_geometry(std::int64_t fsize);

}  // namespace duradu
