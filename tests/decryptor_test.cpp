// The decryptor's block loop in memory: round trips, how the loop ends, and which
// restored bytes each count keeps.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "duradu/encryptor.h"
#include "format/format.h"
#include "run/ends.h"
#include "support/keyed_cipher.h"
#include "support/loop_runs.h"
#include "support/random_data.h"
#include "support/streams.h"
#include "vazazeva/messages.h"

namespace {

using test_data::announce_seed;
using test_data::random_bytes;
using test_data::random_key;
using test_support::cipher_case;
using test_support::decrypt_in_memory;
using test_support::loop_run;
using test_support::record_ends;

// Each test that draws random data starts its own engine from this value or the next one, so its
// data do not depend on which tests ran before.
constexpr std::uint32_t seed = 27182;

TEST(decrypt_file, restores_what_encrypt_file_wrote) {
    struct size_case {
        int wide;
        int high;
        std::size_t size;
    };
    const size_case table[] = {{2, 3, 0},     {2, 3, 1},      {2, 3, 6},     {2, 3, 7},    {2, 3, 100},
                               {32, 15, 480}, {32, 15, 1441}, {42, 24, 1000}, {92, 73, 20000}};
    std::mt19937 engine(announce_seed(seed));
    for (const size_case& c : table) {
        SCOPED_TRACE(testing::Message() << c.wide << " x " << c.high << ", " << c.size << " bytes");
        const cipher_case keyed(c.wide, c.high, engine);
        const std::vector<std::uint8_t> input = random_bytes(c.size, engine);

        duradu::filler_engine fillers(static_cast<std::uint16_t>(engine()));
        const loop_run written = test_support::encrypt_in_memory(input, keyed.page_cipher, fillers);
        ASSERT_EQ(written.result.end, run::loop_end::done);

        std::vector<std::uint8_t> body;
        ASSERT_TRUE(test_support::records_behind_header(written.bytes, keyed.wide, keyed.high, body));
        const loop_run d = decrypt_in_memory(body, keyed.page_cipher);
        const auto records = static_cast<std::int64_t>((c.size + keyed.cell_count - 1) / keyed.cell_count);
        EXPECT_EQ(d.result.end, run::loop_end::done);
        EXPECT_EQ(d.result.blocks, records);
        // Each block handed over once its bytes, all but the last a block's full, are out.
        std::vector<std::size_t> kept(static_cast<std::size_t>(records), keyed.cell_count);
        if (records != 0) kept.back() = c.size - (kept.size() - 1) * keyed.cell_count;
        EXPECT_EQ(d.handed_at, record_ends(0, kept));
        EXPECT_EQ(d.bytes, input);

        if (c.size >= 100) {
            const cipher::line other = random_key(engine);
            const test_support::keyed_cipher wrong(other, keyed.wide, keyed.high);
            const loop_run w = decrypt_in_memory(body, wrong);
            EXPECT_EQ(w.result.end, run::loop_end::done);
            EXPECT_EQ(w.bytes.size(), input.size());
            EXPECT_NE(w.bytes, input);
        }
    }
}

// Records are written here from their cipher side, so any byte can start a block; the
// expected output is the decryption of the page_cipher, cut to the count that applies.
TEST(decrypt_file, loop_end_and_kept_bytes_table) {
    std::mt19937 engine(announce_seed(seed + 1));
    const cipher_case keyed(2, 3, engine);

    const std::vector<std::string> block = {
        std::string("\x10\x20\x30\x40\x50\x60", 6),
        std::string("x\x01\x02\x03\x04\x05", 6),
        std::string(";\xff\x00,7\x1a", 6),
        std::string(" ,\x01\x02\x03\x04", 6),
    };
    std::vector<std::string> plain;
    for (const std::string& b : block) {
        std::vector<std::uint8_t> cells(b.begin(), b.end());
        test_support::decrypt_block(keyed.page_cipher, cells.data());
        plain.emplace_back(cells.begin(), cells.end());
    }
    const std::string& b0 = block[0];
    const std::string& b1 = block[1];  // begins with 'x'
    const std::string& b2 = block[2];  // begins with ';'
    const std::string& b3 = block[3];  // begins with " ,"

    using enum format::record_end;
    struct end_case {
        const char* name;
        std::string input;
        std::vector<std::pair<int, std::size_t>> kept;  // block, restored bytes kept, per complete block
        format::record_end records_end;                 // how the records end
    };
    // How the loop ends, and what it says, for each way the records end.
    struct loop_ending {
        format::record_end records_end;
        run::loop_end end;
        const char* notice;
    };
    const loop_ending endings[] = {
        {input_used_up, run::loop_end::done, nullptr},
        {end_of_file_mark, run::loop_end::done, vazazeva::messages::unexpected_end},
        {cut_short, run::loop_end::refused, vazazeva::messages::unexpected_end},
    };
    const end_case table[] = {
        {"nothing", "", {}, input_used_up},
        {"three full records", "6," + b0 + "6," + b2 + "6," + b1, {{0, 6}, {2, 6}, {1, 6}}, input_used_up},
        {"last record short", "6," + b0 + "2," + b1, {{0, 6}, {1, 2}}, input_used_up},
        {"cut inside a later block", "6," + b0 + "6," + b2 + "6," + b1.substr(0, 3), {{0, 6}, {2, 6}}, cut_short},
        {"cut inside the first block", "6," + b0.substr(0, 5), {}, cut_short},
        {"cut inside a count field", "6," + b0 + "6", {{0, 6}}, cut_short},
        {"cut behind a count's comma", "6," + b0 + "4,", {{0, 6}}, cut_short},
        {"trailing line end", "6," + b0 + "\n", {{0, 6}}, input_used_up},
        {"trailing white space of every kind", "6," + b0 + " \t\n\v\f\r", {{0, 6}}, input_used_up},
        {"trailing end-of-file mark", "6," + b0 + "\x1a", {{0, 6}}, end_of_file_mark},
        {"end-of-file mark alone", "\x1a", {}, end_of_file_mark},
        {"end-of-file mark followed by more", "6," + b0 + "\x1a" "ab", {{0, 6}}, cut_short},
        {"another lone trailing byte", "6," + b0 + "x", {{0, 6}}, cut_short},
        {"byte 26 as the first of a cut block", "6," + b0 + "4,\x1a", {{0, 6}}, cut_short},
        {"count 0", "0," + b0, {{0, 0}}, input_used_up},
        {"count 0, then cut", "0," + b0 + "6," + b1.substr(0, 3), {{0, 0}}, cut_short},
        {"negative count", "-3," + b0, {{0, 0}}, input_used_up},
        {"count 1", "1," + b0, {{0, 1}}, input_used_up},
        {"count one past the block", "7," + b0, {{0, 6}}, input_used_up},
        {"count far past the block", "99999," + b0, {{0, 6}}, input_used_up},
        {"count of 2^16, not 0", "65536," + b0, {{0, 6}}, input_used_up},
        {"count of 2^16 + 3, not 3", "65539," + b0, {{0, 6}}, input_used_up},
        {"count beyond 64 bits", "99999999999999999999999," + b0, {{0, 6}}, input_used_up},
        {"count below -2^63", "-99999999999999999999999," + b0, {{0, 0}}, input_used_up},
        {"count with spaces and a plus sign", "  +4," + b0, {{0, 4}}, input_used_up},
        {"count followed by another byte", "4" + b2, {{2, 4}}, input_used_up},
        {"space before the comma", "5" + b3, {{3, 5}}, input_used_up},
        {"later count field without a number", "3," + b0 + b1, {{0, 3}, {1, 3}}, input_used_up},
        {"later count field without a number, behind white space", "3," + b0 + " \n" + b1, {{0, 3}, {1, 3}},
         input_used_up},
        {"first count field without a number", b1, {{1, 0}}, input_used_up},
        {"first count field without a number, then a count", b1 + "5," + b0, {{1, 0}, {0, 5}}, input_used_up},
    };
    for (const end_case& c : table) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (const auto& [index, count] : c.kept) expected += plain[static_cast<std::size_t>(index)].substr(0, count);
        const loop_run d = decrypt_in_memory(std::vector<std::uint8_t>(c.input.begin(), c.input.end()), keyed.page_cipher);
        const auto ending = std::find_if(std::begin(endings), std::end(endings),
                                         [&c](const loop_ending& e) { return e.records_end == c.records_end; });
        ASSERT_NE(ending, std::end(endings));
        EXPECT_EQ(d.result.end, ending->end);
        EXPECT_STREQ(d.result.notice, ending->notice);
        EXPECT_EQ(d.result.blocks, static_cast<std::int64_t>(c.kept.size()));
        std::vector<std::size_t> kept;
        for (const auto& block_kept : c.kept) kept.push_back(block_kept.second);
        EXPECT_EQ(d.handed_at, record_ends(0, kept));
        EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), expected);
        // The output begins with the first complete block, even one that keeps nothing,
        // or at an end that is no failure; a cut first block leaves dst as it was.
        EXPECT_EQ(d.started, !c.kept.empty() || ending->end == run::loop_end::done);
    }
}

// The result is an upper bound and may be too high, hence EXPECT_GE where records exist. Only
// sizes that can hold none are pinned to exactly 0.
TEST(most_records, never_fewer_than_a_file_of_that_size_holds) {
    // Header "3,2,3," and records "6," + 6 cells: 8 bytes each.
    EXPECT_EQ(format::most_records(0, 6), 0U);
    // A negative size must give 0 and not wrap round to a huge unsigned number.
    EXPECT_EQ(format::most_records(-1, 6), 0U);
    // 6 header bytes and 3 records of 8 make 30 bytes.
    EXPECT_GE(format::most_records(6 + 3 * 8, 6), 3U);
    // Here a record is the 5 bytes of "3249," and 3249 cells, behind a header of 8 bytes.
    EXPECT_GE(format::most_records(8 + 37'741 * (5 + 3249), 3249), 37'741U);
}

// The count is held between 0 and the number of cells: -1 gives 0, 5 of 6 stays 5, and 7 of 6
// gives 6.
TEST(kept_bytes, table) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    struct kept_case {
        std::int64_t count;
        std::size_t cells;
        std::size_t kept;
    };
    // The large counts catch narrowing before the comparison: 65539 cut to 16 bits would be 3, and
    // 4294967297 cut to 32 bits would be 1, where the whole block must be kept. The two ends of
    // the 64-bit range must not overflow on the way.
    const kept_case table[] = {{0, 6, 0},       {-1, 6, 0},     {least, 6, 0},         {1, 6, 1},
                               {5, 6, 5},       {6, 6, 6},      {7, 6, 6},             {most, 6, 6},
                               {65539, 10000, 10000}, {9999, 10000, 9999}, {4294967297, 480, 480}};
    for (const kept_case& c : table) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " cells " << c.cells);
        EXPECT_EQ(format::kept_bytes(c.count, c.cells), c.kept);
    }
}

}  // namespace
