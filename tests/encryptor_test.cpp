// The encryptor's block loop in memory: fillers, record counts and lengths, each record
// handed over once written.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "format/format.h"
#include "platform/streams.h"
#include "support/keyed_cipher.h"
#include "support/loop_runs.h"
#include "support/random_data.h"
#include "support/streams.h"

namespace {

using test_data::announce_seed;
using test_data::random_bytes;

// Checks duradu::add_fillers and duradu::encrypt_file against model_block, a second implementation
// of the filler rule. Draws reach the code under test through a filler_source that either replays
// a fixed list or records what a seeded engine gave, so the same draws can be fed to the model
// afterwards. The file test encrypts in memory, cuts the output into records with split_records,
// decrypts each one and compares it with the model's block. Input position, draw position and the
// previous record's cells carry over from record to record, so records must be checked in output
// order.
constexpr std::uint32_t seed = 31337;

// Hands out the scripted draws in order; running out is a fault of the code under test.
struct scripted {
    const std::vector<std::uint32_t>& draws;
    std::size_t used = 0;
    std::uint32_t operator()() {
        if (used >= draws.size()) {
            ADD_FAILURE() << "more draws than scripted";
            return 0;
        }
        return draws[used++];
    }
};

// Draws from a seeded engine, over the whole unsigned range, and keeps them.
struct recorded {
    std::mt19937& engine;
    std::vector<std::uint32_t> draws;
    std::uint32_t operator()() { return draws.emplace_back(static_cast<std::uint32_t>(engine())); }
};

// The block as the filler rule makes it: genuine bytes first, then for cell n the
// value that cell (y % high) * wide + x % wide holds at that moment.
std::vector<std::uint8_t> model_block(std::vector<std::uint8_t> previous, const std::uint8_t* genuine,
                                      std::size_t count, int wide, int high, const std::uint32_t* draws) {
    // previous is a by-value copy changed in place, in ascending cell order. A filler can
    // therefore copy a genuine byte or an earlier filler of this block, while from its own or a
    // later cell it gets the old content.
    for (std::size_t n = 0; n < previous.size(); ++n) {
        if (n < count) {
            previous[n] = genuine[n];
        } else {
            // Two statements fix the order x, then y; two increments of draws inside one
            // expression would be unsequenced.
            const std::uint32_t x = *draws++;
            const std::uint32_t y = *draws++;
            previous[n] = previous[(y % static_cast<std::uint32_t>(high)) * static_cast<std::uint32_t>(wide) +
                                   x % static_cast<std::uint32_t>(wide)];
        }
    }
    return previous;
}

// wide 4, high 3; draws (x, y) per filler, first x then y.
TEST(add_fillers, fillers_copy_cells_as_they_stand) {
    const std::vector<std::uint8_t> input = {1, 2, 3, 4, 5};
    const std::vector<std::uint32_t> draws = {1, 0,  // cell 1: genuine 2
                                              7, 5,  // column 3, row 2: cell 11, still the previous 211
                                              2, 4,  // column 2, row 1: cell 6, the filler just made
                                              0, 2,  // cell 8: itself, still the previous 208
                                              4, 1,  // cell 4: genuine 5
                                              3, 3,  // cell 3: genuine 4
                                              1, 2};  // cell 9: a filler
    std::vector<std::uint8_t> cells = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};
    std::copy(input.begin(), input.end(), cells.begin());
    scripted fillers{draws};
    duradu::add_fillers(cells.data(), input.size(), 4, 3, fillers);
    EXPECT_EQ(cells, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 2, 211, 211, 208, 5, 4, 5}));
    EXPECT_EQ(fillers.used, draws.size());
}

TEST(add_fillers, fillers_follow_the_rule_for_any_geometry_and_count) {
    struct block_case {
        int wide;
        int high;
        std::size_t input;
    };
    const block_case table[] = {{2, 1, 1}, {2, 3, 5}, {3, 2, 1}, {32, 15, 1}, {32, 15, 479}, {57, 89, 2000},
                                {100, 100, 1}, {100, 100, 9999}, {2, 3, 6}, {32, 15, 480}, {32, 15, 0}};
    std::mt19937 engine(announce_seed(seed));
    for (const block_case& c : table) {
        SCOPED_TRACE(testing::Message() << c.wide << " x " << c.high << ", " << c.input << " bytes");
        const std::size_t cell_count = cipher::cells_per_block(static_cast<std::int16_t>(c.wide),
                                                               static_cast<std::int16_t>(c.high));
        const std::vector<std::uint8_t> input = random_bytes(c.input, engine);
        const std::vector<std::uint8_t> previous = random_bytes(cell_count, engine);
        std::vector<std::uint8_t> cells = previous;
        std::copy(input.begin(), input.end(), cells.begin());
        recorded fillers{engine, {}};

        duradu::add_fillers(cells.data(), c.input, static_cast<std::int16_t>(c.wide), static_cast<std::int16_t>(c.high),
                            fillers);
        ASSERT_EQ(fillers.draws.size(), 2 * (cell_count - c.input));
        EXPECT_EQ(cells, model_block(previous, input.data(), c.input, c.wide, c.high, fillers.draws.data()));
    }
}

// count is the number of genuine bytes, not the length of cells: cells holds a full block, still
// encrypted, fillers included.
struct record {
    std::int64_t count;
    std::vector<std::uint8_t> cells;
};

// Splits header-less records; the counts are plain decimal digits and a comma.
std::vector<record> split_records(const std::vector<std::uint8_t>& bytes, std::size_t cell_count) {
    std::vector<record> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        record r{0, {}};
        std::size_t digits = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            r.count = r.count * 10 + (bytes[at++] - '0');
            ++digits;
        }
        EXPECT_GT(digits, 0U) << "at " << at;
        // A single 0 passes, 07 does not. Without any digit, at has not moved, so the index is
        // still inside the buffer.
        EXPECT_TRUE(digits == 1 || bytes[at - digits] != '0') << "leading zero at " << at;
        if (at >= bytes.size() || bytes[at] != ',') {
            ADD_FAILURE() << "no comma behind the count at " << at;
            break;
        }
        ++at;
        // at is at most bytes.size() here, since the comma was found inside the buffer, so the
        // unsigned subtraction cannot wrap.
        if (bytes.size() - at < cell_count) {
            ADD_FAILURE() << "short record at " << at;
            break;
        }
        r.cells.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + cell_count));
        at += cell_count;
        records.push_back(std::move(r));
    }
    return records;
}

// One input size with the geometry passed in by hand, and what must come out: the header text, the
// genuine bytes in each record, and the total output length.
struct file_case {
    std::size_t size;
    int wide;
    int high;
    std::string header;
    std::vector<std::int64_t> counts;
    std::size_t length;  // header and records
};

// Each record decrypts to the next slice of the input, its fillers made by the rule
// from the cells as they stood: the previous record's cells, or zeros before the first.
TEST(encrypt_file, records_counts_lengths_and_hand_overs) {
    const file_case table[] = {
        {0, 32, 15, "3,32,15,", {}, 8},
        {1, 32, 15, "3,32,15,", {1}, 490},
        {1000, 42, 24, "3,42,24,", {1000}, 1021},
        {20000, 92, 73, "3,92,73,", {6716, 6716, 6568}, 20171},
        {960, 32, 15, "3,32,15,", {480, 480}, 8 + 2 * 484},
        {481, 32, 15, "3,32,15,", {480, 1}, 8 + 484 + 482},
        {13, 2, 3, "3,2,3,", {6, 6, 1}, 6 + 2 * 8 + 8},
    };
    std::mt19937 engine(announce_seed(seed + 1));
    for (const file_case& c : table) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes");
        const test_support::cipher_case keyed(c.wide, c.high, engine);
        const std::vector<std::uint8_t> input = random_bytes(c.size, engine);

        test_support::memory_output header;
        ASSERT_TRUE(header.start());
        ASSERT_TRUE(format::write_header(header, keyed.wide, keyed.high));
        EXPECT_EQ(std::string(header.bytes().begin(), header.bytes().end()), c.header);

        recorded fillers{engine, {}};
        const test_support::loop_run run = test_support::encrypt_in_memory(input, keyed.page_cipher, fillers);
        const std::vector<std::uint32_t>& draws = fillers.draws;

        EXPECT_EQ(run.result.end, run::loop_end::done);
        EXPECT_EQ(run.result.blocks, static_cast<std::int64_t>(c.counts.size()));
        // The header goes out with the first record, or alone for an empty input.
        ASSERT_EQ(run.bytes.size(), c.length);
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(test_support::records_behind_header(run.bytes, keyed.wide, keyed.high, body));
        // Each record handed over once its count field and cells are out, the header with
        // the first.
        std::vector<std::size_t> lengths;
        for (const std::int64_t count : c.counts) lengths.push_back(std::to_string(count).size() + 1 + keyed.cell_count);
        EXPECT_EQ(run.handed_at, test_support::record_ends(c.header.size(), lengths));

        const std::size_t cell_count = keyed.cell_count;
        const std::vector<record> records = split_records(body, cell_count);
        ASSERT_EQ(records.size(), c.counts.size());
        std::vector<std::uint8_t> previous(cell_count, 0);
        std::size_t consumed = 0;
        std::size_t draws_used = 0;
        for (std::size_t k = 0; k < records.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "record " << k + 1);
            EXPECT_EQ(records[k].count, c.counts[k]);
            const auto count = static_cast<std::size_t>(records[k].count);
            ASSERT_LE(draws_used + 2 * (cell_count - count), draws.size());
            const std::vector<std::uint8_t> expected =
                model_block(previous, input.data() + consumed, count, c.wide, c.high, draws.data() + draws_used);
            std::vector<std::uint8_t> plain = records[k].cells;
            test_support::decrypt_block(keyed.page_cipher, plain.data());
            EXPECT_EQ(plain, expected);
            previous = records[k].cells;
            consumed += count;
            draws_used += 2 * (cell_count - count);
        }
        EXPECT_EQ(consumed, c.size);
        EXPECT_EQ(draws_used, draws.size());
    }
}

}  // namespace
