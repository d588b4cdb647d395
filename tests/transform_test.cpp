// The page transform: its inverse, the cells and key bytes it may touch, the round
// structure and the pad, checked against values and models written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "cipher/transform.h"
#include "support/random_data.h"

namespace {

using test_data::announce_seed;
using test_data::random_key;
using test_data::random_page;

using cipher::line;
using cipher::page;

constexpr std::uint32_t base_seed = 1789;
static_assert(sizeof(page) == 10'000, "a page is copied as one piece");

// Position i * 100 + j of the first cell (of all 10,000) where the pages differ, or -1.
int first_difference(const page& a, const page& b) {
    if (a == b) return -1;
    for (int i = 0; i < cipher::line_size; ++i)
        for (int j = 0; j < cipher::line_size; ++j)
            if (a[i][j] != b[i][j]) return i * cipher::line_size + j;
    return -1;
}

bool outside_unchanged(const page& a, const page& b, int wide, int high) {
    for (int i = 0; i < cipher::line_size; ++i) {
        const int from = i < wide ? high : 0;
        if (!std::equal(a[i].begin() + from, a[i].end(), b[i].begin() + from)) return false;
    }
    return true;
}

bool inside_changed(const page& a, const page& b, int wide, int high) {
    for (int i = 0; i < wide; ++i)
        if (!std::equal(a[i].begin(), a[i].begin() + high, b[i].begin())) return true;
    return false;
}

// The pad of the cell visited n-th by the pad, n = i * high + j.
std::uint8_t pad_of(int n) { return static_cast<std::uint8_t>(0xA5 + (n + 1) * 0x3D); }

// The forward transform restated with whole-line rotations, independently of the
// per-cell index arithmetic of the implementation.
page model_shuffle(page p, const line& code, int wide, int high) {
    for (int k = 0; k < 10; ++k) {
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(high),
                                                    std::vector<std::uint8_t>(static_cast<std::size_t>(wide)));
        for (int i = 0; i < wide; ++i) {
            std::vector<std::uint8_t> column(p[i].begin(), p[i].begin() + high);
            std::rotate(column.begin(), column.begin() + code[i] % high, column.end());
            for (int j = 0; j < high; ++j) rows[j][i] = column[j];
        }
        for (int j = 1; j < high; j += 2)
            for (int i = 0; i < wide; ++i) rows[j][i] = static_cast<std::uint8_t>((rows[j][i] ^ rows[j - 1][i]) + 1);
        for (int j = 0; j < high; ++j) {
            std::rotate(rows[j].begin(), rows[j].begin() + (j % (wide - 1)) + 1, rows[j].end());
            for (int i = 0; i < wide; ++i) p[i][j] = rows[j][i];
        }
        if (k == 0)
            for (int n = 0; n < wide * high; ++n) p[n / high][n % high] ^= pad_of(n);
    }
    return p;
}

void shuffle(page& p, const line& code, int wide, int high) {
    cipher::shuffle(p, code, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
}
void unshuffle(page& p, const line& code, int wide, int high) {
    cipher::unshuffle(p, code, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
}
void one_round(page& p, const line& code, int wide, int high) {
    cipher::detail::forward_round_without_pad(p, code, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
}

struct geometry {
    int wide;
    int high;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The sanitizers slow the transform some fifteenfold: there every tenth height (shifted
// with the width, so that every height still meets many widths) and the edge heights;
// the plain build takes all 9,999 geometries.
bool height_in_grid(int wide, int high) {
    return !sanitized || high <= 2 || high >= 99 || (high + wide) % 10 == 0;
}

// One width per case, every height 1..100. The rest of the page is random too, and the
// scratch page holds whatever earlier calls left there.
class round_trip : public testing::TestWithParam<int> {};

TEST_P(round_trip, unshuffle_after_shuffle_restores_the_whole_page_and_touches_nothing_else) {
    const int wide = GetParam();
    std::mt19937 engine(announce_seed(base_seed + static_cast<std::uint32_t>(wide)));
    // Pages are cut from a random pool at random offsets: random enough, and cheap.
    std::vector<std::uint8_t> pool(2 * sizeof(page));
    for (auto& b : pool) b = static_cast<std::uint8_t>(engine());
    for (int high = cipher::least_high; high <= cipher::most_high; ++high) {
        if (!height_in_grid(wide, high)) continue;
        SCOPED_TRACE(testing::Message() << "wide " << wide << " high " << high);
        page original;
        std::memcpy(original.data(), pool.data() + engine() % sizeof(page), sizeof(page));
        const line code = random_key(engine);
        page p = original;

        shuffle(p, code, wide, high);
        EXPECT_TRUE(outside_unchanged(p, original, wide, high));
        EXPECT_TRUE(inside_changed(p, original, wide, high));

        unshuffle(p, code, wide, high);
        EXPECT_EQ(first_difference(p, original), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(every_width, round_trip, testing::Range(cipher::least_wide, cipher::most_wide + 1));

// The page and the key side by side, between guard bytes. The transform only reads
// the key, so the key could change only by a write past the page, which would change
// a guard first.
struct guarded_page_and_key {
    static constexpr std::uint8_t canary = 0xC5;
    std::array<std::uint8_t, 64> before;
    page cells;
    std::array<std::uint8_t, 64> between;
    line code;
    std::array<std::uint8_t, 64> after;

    void fill_guards() {
        before.fill(canary);
        between.fill(canary);
        after.fill(canary);
    }
    bool guards_intact() const {
        auto intact = [](const std::array<std::uint8_t, 64>& g) {
            return std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == canary; });
        };
        return intact(before) && intact(between) && intact(after);
    }
};

TEST(transform, writes_neither_the_key_nor_around_the_page) {
    std::mt19937 engine(announce_seed(base_seed));
    for (const geometry g : {geometry{2, 1}, geometry{37, 64}, geometry{100, 100}}) {
        SCOPED_TRACE(testing::Message() << "wide " << g.wide << " high " << g.high);
        guarded_page_and_key area{};
        area.fill_guards();
        const line original = random_key(engine);
        area.code = original;
        area.cells = random_page(engine);
        shuffle(area.cells, area.code, g.wide, g.high);
        EXPECT_TRUE(area.guards_intact());
        EXPECT_EQ(area.code, original);
        unshuffle(area.cells, area.code, g.wide, g.high);
        EXPECT_TRUE(area.guards_intact());
        EXPECT_EQ(area.code, original);
    }
}

TEST(transform, shuffle_matches_the_model_of_rounds_and_pad) {
    std::mt19937 engine(announce_seed(base_seed + 1000));
    const geometry table[] = {{2, 1},   {2, 2},   {2, 3},   {3, 4},    {7, 2},    {32, 31},  {32, 32},
                              {33, 15}, {100, 1}, {100, 2}, {100, 99}, {2, 100},  {57, 64},  {100, 100}};
    for (const geometry g : table) {
        SCOPED_TRACE(testing::Message() << "wide " << g.wide << " high " << g.high);
        const page original = random_page(engine);
        const line code = random_key(engine);
        page p = original;
        shuffle(p, code, g.wide, g.high);
        EXPECT_EQ(first_difference(p, model_shuffle(original, code, g.wide, g.high)), -1);
    }
}

TEST(transform, equal_pages_give_equal_results_whatever_ran_before) {
    std::mt19937 engine(announce_seed(base_seed + 2000));
    const page original = random_page(engine);
    const line code = random_key(engine);
    page first = original;
    shuffle(first, code, 45, 77);
    page other = random_page(engine);
    shuffle(other, random_key(engine), 100, 100);
    unshuffle(other, random_key(engine), 100, 100);
    page second = original;
    shuffle(second, code, 45, 77);
    EXPECT_EQ(first_difference(first, second), -1);
}

// wide 3, high 4, cell (i, j) = 10 i + j + 1; key bytes 0..2 leave 1, 2 and 3 mod 4.
TEST(forward_round, worked_example) {
    const std::uint8_t after[4][3] = {{13, 24, 2}, {14, 2, 4}, {11, 22, 4}, {2, 6, 8}};  // [row][column]
    struct key_case {
        const char* name;
        std::uint8_t b0, b1, b2;
    };
    const key_case keys[] = {{"small", 1, 2, 3}, {"plus four", 5, 6, 7}, {"high bit set", 129, 254, 255}};
    std::mt19937 engine(announce_seed(base_seed + 3000));
    for (const key_case& k : keys) {
        SCOPED_TRACE(k.name);
        line code = random_key(engine);  // bytes 3..99 must not matter
        code[0] = k.b0;
        code[1] = k.b1;
        code[2] = k.b2;
        const page surround = random_page(engine);
        page p = surround;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) p[i][j] = static_cast<std::uint8_t>(10 * i + j + 1);
        one_round(p, code, 3, 4);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i][j], after[j][i]) << "row " << j << " column " << i;
        EXPECT_TRUE(outside_unchanged(p, surround, 3, 4));
    }
}

TEST(unpat, xors_the_pad_in_visiting_order_and_is_its_own_inverse) {
    std::mt19937 engine(announce_seed(base_seed + 4000));
    for (const geometry g : {geometry{2, 1}, geometry{3, 4}, geometry{32, 15}, geometry{100, 100}}) {
        SCOPED_TRACE(testing::Message() << "wide " << g.wide << " high " << g.high);
        const page original = random_page(engine);
        page p = original;
        cipher::unpat(p, static_cast<std::int16_t>(g.wide), static_cast<std::int16_t>(g.high));
        EXPECT_EQ(p[0][0] ^ original[0][0], 0xA5 + 0x3D);
        for (int i = 0; i < g.wide; ++i)
            for (int j = 0; j < g.high; ++j)
                ASSERT_EQ(p[i][j] ^ original[i][j], pad_of(i * g.high + j)) << "column " << i << " row " << j;
        EXPECT_TRUE(outside_unchanged(p, original, g.wide, g.high));
        cipher::unpat(p, static_cast<std::int16_t>(g.wide), static_cast<std::int16_t>(g.high));
        EXPECT_EQ(first_difference(p, original), -1);
    }
}

// With one row nothing is turned or mixed by column; the row turns one place per round
// and the pad lands after round 0: out[i] = in[(i + 10) % wide] ^ pad((i + 9) % wide).
TEST(transform_edge, a_single_row_ignores_the_key) {
    std::mt19937 engine(announce_seed(base_seed + 5000));
    for (const int wide : {2, 3, 7, 10, 11, 32, 100}) {
        SCOPED_TRACE(testing::Message() << "wide " << wide);
        const page original = random_page(engine);
        page a = original;
        page b = original;
        shuffle(a, random_key(engine), wide, 1);
        shuffle(b, random_key(engine), wide, 1);
        EXPECT_EQ(first_difference(a, b), -1);
        for (int i = 0; i < wide; ++i)
            EXPECT_EQ(a[i][0], original[(i + 10) % wide][0] ^ pad_of((i + 9) % wide)) << "column " << i;
    }
}

// wide 2: every row has shift 1, so each round swaps the two cells of every row. Key
// bytes that are multiples of high turn no column.
TEST(transform_edge, two_columns_swap_every_row) {
    struct key_case {
        const char* name;
        std::uint8_t b0, b1;
    };
    for (const key_case& k : {key_case{"zero", 0, 0}, key_case{"multiples", 3, 6}, key_case{"high bit", 255, 129}}) {
        SCOPED_TRACE(k.name);
        line code{};
        code.fill(1);
        code[0] = k.b0;
        code[1] = k.b1;
        page p{};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) p[i][j] = static_cast<std::uint8_t>(3 * i + j + 1);  // rows (1,4) (2,5) (3,6)
        one_round(p, code, 2, 3);
        // Row 1 is mixed first: (2 ^ 1) + 1 = 4 and (5 ^ 4) + 1 = 2.
        EXPECT_EQ(std::vector<int>({p[0][0], p[0][1], p[0][2]}), std::vector<int>({4, 2, 6}));
        EXPECT_EQ(std::vector<int>({p[1][0], p[1][1], p[1][2]}), std::vector<int>({1, 4, 3}));
    }
}

TEST(transform_edge, key_bytes_count_unsigned_modulo_high_and_only_below_wide) {
    std::mt19937 engine(announce_seed(base_seed + 6000));
    const geometry table[] = {{5, 7}, {10, 3}, {32, 15}, {64, 97}, {100, 100}};
    for (const geometry g : table) {
        SCOPED_TRACE(testing::Message() << "wide " << g.wide << " high " << g.high);
        const page original = random_page(engine);
        line code = random_key(engine);
        for (int i = 0; i < g.wide; ++i) code[i] = static_cast<std::uint8_t>(128 + engine() % 128);

        line reduced = code;
        for (int i = 0; i < g.wide; ++i) reduced[i] = static_cast<std::uint8_t>(code[i] % g.high);
        line other_tail = code;
        for (int i = g.wide; i < cipher::line_size; ++i) other_tail[i] = static_cast<std::uint8_t>(~code[i]);

        page expected = original;
        shuffle(expected, code, g.wide, g.high);
        page p = original;
        shuffle(p, reduced, g.wide, g.high);
        EXPECT_EQ(first_difference(p, expected), -1) << "key bytes >= 128 against their remainders";
        p = original;
        shuffle(p, other_tail, g.wide, g.high);
        EXPECT_EQ(first_difference(p, expected), -1) << "key bytes from wide on changed";
    }
}

// Zeros stay zeros through the column rotation; every odd row then becomes 0 ^ 0 + 1,
// and the row rotation turns rows of equal cells into themselves.
TEST(transform_edge, equal_rows_make_odd_rows_ones) {
    std::mt19937 engine(announce_seed(base_seed + 7000));
    for (const geometry g : {geometry{2, 1}, geometry{2, 2}, geometry{3, 5}, geometry{32, 32}, geometry{100, 99},
                             geometry{100, 100}}) {
        SCOPED_TRACE(testing::Message() << "wide " << g.wide << " high " << g.high);
        const page surround = random_page(engine);
        page p = surround;
        for (int i = 0; i < g.wide; ++i)
            for (int j = 0; j < g.high; ++j) p[i][j] = 0;
        one_round(p, random_key(engine), g.wide, g.high);
        for (int i = 0; i < g.wide; ++i)
            for (int j = 0; j < g.high; ++j) ASSERT_EQ(p[i][j], j % 2) << "column " << i << " row " << j;
        EXPECT_TRUE(outside_unchanged(p, surround, g.wide, g.high));
    }
}

}  // namespace
