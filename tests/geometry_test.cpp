// The page geometry chosen from the file size: the known sizes, the sizes that end at
// 49 x 49, sizes past the 16-bit range, and a sweep against a 16/32-bit transcription.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <random>

#include "cipher/layout.h"
#include "duradu/geometry.h"
#include "format/format.h"

namespace {

// Checks duradu::choose_geometry, which picks a block's width and height and the size of the last
// block from a file size. Fixed tables and the two runs ending at 49 x 49 pin exact results, and
// sizes too large for narrow_oracle are checked only against limits. Below that bound,
// expect_oracle compares each sampled size with narrow_oracle, a step-by-step calculation in small
// integer types. The last test feeds the chosen geometry into format::records_for to check the
// record count.
struct expected_geometry {
    std::int64_t size;
    int wide;
    int high;
    std::int64_t last;
};

void expect_geometry(const expected_geometry& e) {
    SCOPED_TRACE(testing::Message() << "size " << e.size);
    const duradu::geometry g = duradu::choose_geometry(e.size);
    EXPECT_EQ(g.wide, e.wide);
    EXPECT_EQ(g.high, e.high);
    EXPECT_EQ(g.last_block, e.last);
}

TEST(geometry, known_sizes) {
    const expected_geometry table[] = {
        {0, 32, 15, 0},
        {1, 32, 15, 1},
        {449, 32, 15, 449},
        {450, 32, 15, 450},
        {451, 32, 15, 451},
        {480, 32, 16, 480},
        {1'000, 42, 24, 1'000},
        {9'999, 100, 100, 9'999},
        {10'000, 81, 62, 4'978},
        {19'999, 100, 100, 9'999},
        {20'000, 92, 73, 6'568},
        {25'000, 100, 84, 8'200},
        {65'535, 100, 94, 9'135},
        {230'376, 96, 93, 7'176},
        // Three quarters of the cells taken as three times a quarter (rounded down
        // first) would choose (97, 95), (87, 86) and (98, 97) here.
        {311'006, 94, 92, 8'326},
        {402'158, 78, 77, 5'762},
        {720'080, 96, 95, 8'720},
        {1'000'000, 100, 100, 10'000},
        {6'014'098, 58, 58, 2'630},
        {215'811'704, 49, 49, 220},
        {215'811'819, 49, 49, 335},
        {327'669'999, 100, 100, 9'999},
    };
    for (const expected_geometry& e : table) expect_geometry(e);
}

// Only these two runs of sizes are stopped by the width falling below 50.
TEST(geometry, the_sizes_that_end_at_49_by_49) {
    // 2401 is 49 * 49. Size 215,811,704 leaves (size - 1) % 2401 = 219, so its last block holds
    // 220 bytes.
    for (std::int64_t size = 215'811'704; size <= 215'811'819; ++size)
        expect_geometry({size, 49, 49, (size - 1) % 2401 + 1});
    for (std::int64_t size = 225'102'593; size <= 225'102'719; ++size)
        expect_geometry({size, 49, 49, (size - 1) % 2401 + 1});
    // The neighbours just outside both runs must stop at a width of 50 or more, which pins the
    // ends of the runs.
    for (const std::int64_t size : {215'811'703LL, 215'811'820LL, 225'102'592LL, 225'102'720LL}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        EXPECT_GE(duradu::choose_geometry(size).wide, 50);
    }
}

void expect_within_limits(std::int64_t size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const duradu::geometry g = duradu::choose_geometry(size);
    EXPECT_GE(g.wide, 32);
    EXPECT_LE(g.wide, 100);
    EXPECT_GE(g.high, 15);
    EXPECT_LE(g.high, 100);
    const std::int64_t cells = std::int64_t{g.wide} * g.high;
    EXPECT_LE(cells, 10'000);
    // Taking 1 off before the remainder and adding it after makes an exact multiple give a full
    // last block instead of 0.
    EXPECT_EQ(g.last_block, (size - 1) % cells + 1);
}

TEST(geometry, sizes_past_the_16_bit_range) {
    // 327,670,000 is the first size whose block count, 32,768, no longer fits 16 bits.
    for (const std::int64_t size :
         {std::int64_t{327'670'000}, std::int64_t{5'368'709'120}, std::int64_t{1} << 40, std::int64_t{1} << 62,
          std::numeric_limits<std::int64_t>::max()})
        expect_within_limits(size);
}

struct narrow_geometry {
    std::int16_t wide;
    std::int16_t high;
    std::int32_t last;
};

// The same steps in 16-bit counters and a 32-bit size, as on the smallest machines;
// both must agree up to 327,669,999, where the 16-bit block count still fits.
narrow_geometry narrow_oracle(std::int32_t fsize) {
    std::int16_t blocksize;
    if (fsize >= 10000) {
        const auto nblocks = static_cast<std::int16_t>(fsize / 10000 + 1);
        // The average block size, rounded up past the quotient; it stays at or below 10,000
        // because nblocks is more than fsize / 10000.
        blocksize = static_cast<std::int16_t>(fsize / nblocks + 1);
    } else {
        blocksize = static_cast<std::int16_t>(fsize);
    }
    // Small files are sized as if they had 450 bytes, which gives width 22 + 10 = 32 and height
    // 450 / 32 + 1 = 15.
    if (fsize < 450) blocksize = 450;
    std::int16_t wide = 0;
    while (wide * wide < blocksize) ++wide;
    wide = static_cast<std::int16_t>(wide + 10);
    if (wide > 100) wide = 100;
    auto high = static_cast<std::int16_t>(blocksize / wide + 1);
    if (high > 100) high = 100;
    for (;;) {
        blocksize = static_cast<std::int16_t>(wide * high);
        if (blocksize > fsize) break;
        // Stops once the last block is more than three quarters full. The test is strict and
        // multiplies before dividing: 230,376 starts at 100 x 97, where 7275 is not above 7275,
        // and shrinks to 96 x 93, where 7175 is above 6696.
        if ((fsize - 1) % blocksize > (3 * blocksize) / 4) break;
        --high;
        --wide;
        // Tested after the shrink, so 49 x 49 is taken without looking at how full its last block
        // is.
        if (wide < 50) break;
    }
    // Size 0 gives 0, since -1 % cells is -1 in C++.
    return {wide, high, (fsize - 1) % static_cast<std::int32_t>(wide * high) + 1};
}

// A failed ASSERT leaves only this function, so the sweep goes on with the next size; the size is
// in each message because no trace is set.
void expect_oracle(std::int32_t size) {
    const narrow_geometry n = narrow_oracle(size);
    const duradu::geometry g = duradu::choose_geometry(size);
    ASSERT_EQ(g.wide, n.wide) << "size " << size;
    ASSERT_EQ(g.high, n.high) << "size " << size;
    ASSERT_EQ(g.last_block, n.last) << "size " << size;
    ASSERT_TRUE(g.wide >= 32 && g.wide <= 100 && g.high >= 15 && g.high <= 100) << "size " << size;
}

TEST(geometry, matches_the_narrow_transcription) {
    for (std::int32_t size = 0; size <= 300'000; size += 7) expect_oracle(size);
    const std::uint32_t seed = 4093;
    std::cout << "[   seed   ] " << seed << '\n';
    std::mt19937 engine(seed);
    std::uniform_int_distribution<std::int32_t> sizes(0, 327'669'999);
    for (int n = 0; n < 100'000; ++n) expect_oracle(sizes(engine));
    // The random sizes may miss the upper bound, where the block count is exactly 32,767, so it is
    // tried by itself.
    expect_oracle(327'669'999);
}

TEST(records_for, table) {
    struct count_case {
        std::int64_t fsize;
        std::int64_t records;
    };
    // 480 cells up to 449 bytes, 42 x 24 for 1000, 92 x 73 for 20000, 57 x 57 at 122,620,312.
    const count_case table[] = {{0, 0}, {1, 1}, {480, 1}, {1000, 1}, {20000, 3}, {122'620'312, 37'741}};
    // Counts round up: 20000 bytes in blocks of 6716 fill two and leave 6568 for a third, while an
    // empty file has no record.
    for (const count_case& c : table) {
        SCOPED_TRACE(c.fsize);
        const duradu::geometry g = duradu::choose_geometry(c.fsize);
        EXPECT_EQ(format::records_for(c.fsize, cipher::cells_per_block(g.wide, g.high)), c.records);
    }
}

}  // namespace
