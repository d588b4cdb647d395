#include "duradu/geometry.h"

#include <algorithm>

namespace duradu {

geometry choose_geometry(std::int64_t fsize) {
    // 64-bit throughout, so that sizes far beyond what 16-bit counters could hold still
    // keep the block at 10,000 cells or fewer.
    std::int64_t blocksize = fsize;
    if (fsize >= 10'000) {
        const std::int64_t nblocks = fsize / 10'000 + 1;
        blocksize = fsize / nblocks + 1;
    }
    if (fsize < 450) blocksize = 450;

    std::int64_t wide = 0;
    while (wide * wide < blocksize) ++wide;
    wide = std::min<std::int64_t>(wide + 10, 100);
    std::int64_t high = std::min<std::int64_t>(blocksize / wide + 1, 100);

    for (;;) {
        blocksize = wide * high;
        if (blocksize > fsize) break;
        if ((fsize - 1) % blocksize > (3 * blocksize) / 4) break;
        --high;
        --wide;
        if (wide < 50) break;
    }
    return {static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high), (fsize - 1) % (wide * high) + 1};
}

}  // namespace duradu
