// The formatted "%d," reader, the header check and the buffered reader under them:
// result, values stored, and the byte the next read gets.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/streams.h"
#include "support/streams.h"

namespace {

using namespace std::string_literals;

// Fields out of range stick at these two ends instead of wrapping, as the rows one past each limit
// in the table below show.
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
// A value that no input here spells out, so a slot still holding it proves that nothing was stored
// there.
constexpr std::int64_t untouched = 777;
constexpr int end = format::byte_reader::end;

// Each char converts modulo 256, so "\xa0" becomes the byte 160 even where char is signed.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The result is the number of fields stored. With none stored it tells two cases apart: -1 when
// the input ends before a digit, 0 when a byte that cannot start a number stands in the way.
struct fields_case {
    std::string input;
    int count;
    int result;
    std::vector<std::int64_t> values;  // all count of them, untouched where nothing is stored
    int next;                          // the byte the next get() returns
};

// Literals are split after a hex escape because the escape takes in every hex digit behind it:
// "\x1a5" would be one character. The row with a zero byte needs the s suffix, as a plain literal
// would stop at that byte and give an empty string.
std::vector<fields_case> fields_cases() {
    // A number counts as soon as its digits end, with or without the comma: "12a" stores 12 and
    // leaves 'a'. A comma right behind the digits is consumed, any other byte is left for the next
    // get(). A sign without a digit stays consumed, so "+x" stores nothing and leaves 'x'. The
    // byte 0x1A is an ordinary mismatch with result 0, not an end of input.
    std::vector<fields_case> table = {
        {"3,42,24,", 3, 3, {3, 42, 24}, end},
        {"3,42,24,X", 3, 3, {3, 42, 24}, 'X'},
        {" 3,\t42,\n24,", 3, 3, {3, 42, 24}, end},
        {"3,42", 3, 2, {3, 42, untouched}, end},
        {"3,x,24,", 3, 1, {3, untouched, untouched}, 'x'},
        {"3,,", 3, 1, {3, untouched, untouched}, ','},
        {"3;", 3, 1, {3, untouched, untouched}, ';'},
        {"+5,", 1, 1, {5}, end},
        {"-7,", 1, 1, {-7}, end},
        {"007,", 1, 1, {7}, end},
        {"-0,", 1, 1, {0}, end},
        {"5 ,", 1, 1, {5}, ' '},
        {"x", 1, 0, {untouched}, 'x'},
        {"", 1, -1, {untouched}, end},
        {"   ", 1, -1, {untouched}, end},
        {"5", 1, 1, {5}, end},
        {"5,", 1, 1, {5}, end},
        {"12a", 1, 1, {12}, 'a'},
        {"+x", 1, 0, {untouched}, 'x'},
        {"- 5,", 1, 0, {untouched}, ' '},
        {"--5,", 1, 0, {untouched}, '-'},
        {"-", 1, -1, {untouched}, end},
        {"+", 1, -1, {untouched}, end},
        {"65539,", 1, 1, {65539}, end},
        {"4294967299,", 1, 1, {4294967299}, end},
        {"9223372036854775807,", 1, 1, {most}, end},
        {"9223372036854775806,", 1, 1, {most - 1}, end},
        {"9223372036854775808,", 1, 1, {most}, end},
        {"99999999999999999999999,", 1, 1, {most}, end},
        {"-9223372036854775808,", 1, 1, {least}, end},
        {"-9223372036854775807,", 1, 1, {least + 1}, end},
        {"-9223372036854775809,", 1, 1, {least}, end},
        {"-99999999999999999999999,", 1, 1, {least}, end},
        {"\x1a", 1, 0, {untouched}, 0x1A},
        {"\x1a" "5,", 1, 0, {untouched}, 0x1A},
        {"\0" "5,"s, 1, 0, {untouched}, 0},
        {"\xa0" "5,", 1, 0, {untouched}, 0xA0},
        {"\x1c" "5,", 1, 0, {untouched}, 0x1C},
    };
    // Exactly these six are skipped in front of a number; 0x1C and 0xA0 in the table above are
    // not. On their own they run into the end of the input, hence -1 and not 0.
    for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table.push_back({std::string(1, space) + "8,", 1, 1, {8}, end});
        table.push_back({std::string(3, space), 1, -1, {untouched}, end});
    }
    return table;
}

std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Going through unsigned char makes the trace read the same whether char is signed or not.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b < 127) shown += c;
        else shown += "\\x" + std::to_string(b);
    }
    return '"' + shown + '"';
}

TEST(read_fields, table) {
    for (const fields_case& c : fields_cases()) {
        SCOPED_TRACE(printable(c.input));
        const std::vector<std::uint8_t> bytes = bytes_of(c.input);
        test_support::memory_input in(bytes);
        format::byte_reader reader(in);
        // Compared as a whole below, so a store into a slot behind the last field read fails the
        // case as well.
        std::vector<std::int64_t> values(static_cast<std::size_t>(c.count), untouched);
        EXPECT_EQ(format::read_fields(reader, values.data(), c.count), c.result);
        EXPECT_EQ(values, c.values);
        // Comes last, since it consumes a byte: it shows how far read_fields went and that the
        // byte it stopped at was put back.
        EXPECT_EQ(reader.get(), c.next);
    }
}

// The version is compared in every row and is 0 where no number could be read, as for "abc". The
// zeros for wide and high in rows that are not accepted are only fillers.
struct header_case {
    std::string input;
    format::header_status status;
    std::int64_t version;
    std::int64_t wide;  // checked when accepted
    std::int64_t high;
    int next;
};

TEST(read_header, table) {
    using enum format::header_status;
    // The version is judged before completeness, so "" and "2,42,24" are other_version, yet all
    // three fields are consumed first. Behind the third number some byte must follow: "3,42,24" is
    // incomplete, while "3,42,24X" is accepted and leaves 'X'. Accepted sizes run from 2 to 100
    // wide and 1 to 100 high. The large values catch narrowing: 65539 is 2^16 + 3 and 4294967299
    // is 2^32 + 3, and both would pass for version 3 if cut to 16 or 32 bits.
    const header_case table[] = {
        {"3,42,24,", accepted, 3, 42, 24, end},
        {"3,42,24,5,", accepted, 3, 42, 24, '5'},
        {"3,2,1,", accepted, 3, 2, 1, end},
        {"3,100,100,", accepted, 3, 100, 100, end},
        {"  3,  42,\t24,", accepted, 3, 42, 24, end},
        {"+3,+42,+24,", accepted, 3, 42, 24, end},
        {"2,42,24,", other_version, 2, 0, 0, end},
        {"4,42,24,", other_version, 4, 0, 0, end},
        {"-3,42,24,", other_version, -3, 0, 0, end},
        {"65539,42,24,", other_version, 65539, 0, 0, end},
        {"4294967299,42,24,", other_version, 4294967299, 0, 0, end},
        {"abc", other_version, 0, 0, 0, 'a'},
        {"", other_version, 0, 0, 0, end},
        {"\x1a", other_version, 0, 0, 0, 0x1A},
        {"3,42,24X", accepted, 3, 42, 24, 'X'},
        {"3,42,24 ", accepted, 3, 42, 24, ' '},
        {"2,42,24", other_version, 2, 0, 0, end},
        {"3,42,24", incomplete, 3, 0, 0, end},
        {"3,42,2", incomplete, 3, 0, 0, end},
        {"3,42,", incomplete, 3, 0, 0, end},
        {"3,42", incomplete, 3, 0, 0, end},
        {"3,", incomplete, 3, 0, 0, end},
        {"3 ,42,24,", incomplete, 3, 0, 0, ' '},
        {"3,42 ,24,", incomplete, 3, 0, 0, ' '},
        {"3,1,24,", bad_geometry, 3, 0, 0, end},
        {"3,101,24,", bad_geometry, 3, 0, 0, end},
        {"3,42,0,", bad_geometry, 3, 0, 0, end},
        {"3,42,101,", bad_geometry, 3, 0, 0, end},
        {"3,-42,24,", bad_geometry, 3, 0, 0, end},
        {"3,18446744073709551658,24,", bad_geometry, 3, 0, 0, end},  // 2^64 + 42
        {"3,42,65560,", bad_geometry, 3, 0, 0, end},                 // 2^16 + 24
    };
    for (const header_case& c : table) {
        SCOPED_TRACE(printable(c.input));
        const std::vector<std::uint8_t> bytes = bytes_of(c.input);
        test_support::memory_input in(bytes);
        format::byte_reader reader(in);
        const format::header h = format::read_header(reader);
        EXPECT_EQ(h.status, c.status);
        EXPECT_EQ(h.version, c.version);
        if (c.status == accepted) {
            EXPECT_EQ(h.wide, c.wide);
            EXPECT_EQ(h.high, c.high);
        }
        EXPECT_EQ(reader.get(), c.next);
    }
}

TEST(read_header, read_failure) {
    // Without the failure these same texts give other_version, incomplete and incomplete in the
    // table above; a failed read must take precedence over both.
    for (const std::string& input : {""s, "3,42"s, "3,42,24"s}) {
        SCOPED_TRACE(printable(input));
        const std::vector<std::uint8_t> bytes = bytes_of(input);
        // The second argument is the number of good bytes, so the failure sits exactly where the
        // input would otherwise end.
        test_support::memory_input in(bytes, bytes.size());
        format::byte_reader reader(in);
        EXPECT_EQ(format::read_header(reader).status, format::header_status::read_failed);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.error(), EIO);
    }
}

// Buffering must not bring a failure forward: a complete header stands, and the bytes
// read before the failure are still delivered before it shows.
TEST(read_header, failure_behind_a_complete_header_shows_only_when_reached) {
    // 13 bytes: 8 of header, 2 for the field "7," and 3 of block data, with the failure right
    // behind them.
    const std::vector<std::uint8_t> bytes = bytes_of("3,42,24,7,abc");
    test_support::memory_input in(bytes, bytes.size());
    format::byte_reader reader(in);
    EXPECT_EQ(format::read_header(reader).status, format::header_status::accepted);
    EXPECT_FALSE(reader.failed());
    std::int64_t count = 0;
    EXPECT_EQ(format::read_fields(reader, &count, 1), 1);
    EXPECT_EQ(count, 7);
    std::uint8_t block[8] = {};
    // Asks for 8 bytes where 3 are left, which forces the reader onto the failure; the 3 good
    // bytes must still arrive.
    EXPECT_EQ(reader.read(block, sizeof block), 3U);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), EIO);
}

// The reader holds a buffer of input at a time; block reads, byte reads and fields must all run
// across its refills as if the input were one piece.
TEST(byte_reader, reads_across_the_buffer_boundary) {
    constexpr std::size_t buffer = format::byte_reader::buffer_size;
    const std::uint32_t seed = 65537;
    std::cout << "[   seed   ] " << seed << '\n';
    std::mt19937 engine(seed);
    // Three full buffers and a partial one, so that the last fill is a short one.
    std::vector<std::uint8_t> bytes(3 * buffer + 123);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    test_support::memory_input in(bytes);
    format::byte_reader reader(in);

    // The offset of the byte the reader should deliver next; both helpers move it along with the
    // reader.
    std::size_t at = 0;
    auto expect_get = [&] {
        // An ASSERT inside a lambda leaves only the lambda, so the steps after a failed one still
        // run.
        ASSERT_LT(at, bytes.size());
        EXPECT_EQ(reader.get(), bytes[at]) << "at " << at;
        ++at;
    };
    auto expect_read = [&](std::size_t size) {
        std::vector<std::uint8_t> got(size, 0);
        const std::size_t want = std::min(size, bytes.size() - at);
        ASSERT_EQ(reader.read(got.data(), size), want) << "at " << at;
        for (std::size_t n = 0; n < want; ++n) ASSERT_EQ(got[n], bytes[at + n]) << "at " << at + n;
        at += want;
    };
    for (int n = 0; n < 3; ++n) expect_get();
    expect_read(buffer - 6);  // leaves 3 bytes buffered
    expect_read(10);          // 3 from the buffer, 7 behind it
    expect_get();             // refills
    // Does not move `at`, because unget() takes the byte back and the next step must get the same
    // one again.
    EXPECT_EQ(reader.get(), bytes[at]);
    reader.unget();
    expect_get();
    expect_read(buffer + 1000);  // past the end of the second fill
    expect_get();
    // Leaves exactly 5000 bytes for the step after it. Here `at` is 2 * buffer + 1010, so the size
    // comes to buffer - 5887; a buffer smaller than that would wrap the unsigned subtraction.
    expect_read(bytes.size() - at - 5000);
    expect_read(10'000);  // short: the input ends
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(reader.get(), end);
    EXPECT_FALSE(reader.failed());
}

TEST(byte_reader, fields_straddling_the_buffer_boundary) {
    constexpr std::size_t buffer = format::byte_reader::buffer_size;
    struct straddle_case {
        std::size_t before;  // bytes in front of the text, consumed first
        std::string text;
        int result;
        std::int64_t value;
        int next;
    };
    // Each row puts the boundary at a different point: inside the digits ("12" | "345,"), behind a
    // lone comma that must be put back, between sign and mismatch, between number and the byte
    // that ends it, between white space and digit, and right in front of the text.
    const straddle_case table[] = {
        {buffer - 2, "12345,", 1, 12345, end},
        {buffer - 1, ",", 0, untouched, ','},
        {buffer - 1, "+x", 0, untouched, 'x'},
        {buffer - 1, "7x", 1, 7, 'x'},
        {buffer - 3, "  \n9,", 1, 9, end},
        {buffer, "-5,", 1, -5, end},
    };
    for (const straddle_case& c : table) {
        SCOPED_TRACE(printable(c.text) + " behind " + std::to_string(c.before));
        std::vector<std::uint8_t> bytes(c.before, 'a');
        bytes.insert(bytes.end(), c.text.begin(), c.text.end());
        test_support::memory_input in(bytes);
        format::byte_reader reader(in);
        // The first get() fills the buffer from offset 0, so its end lies at `buffer`.
        ASSERT_EQ(reader.get(), 'a');
        // One less than `before`, as the get() above took the first 'a'; the field then starts
        // exactly at offset `before`.
        std::vector<std::uint8_t> skipped(c.before - 1);
        ASSERT_EQ(reader.read(skipped.data(), skipped.size()), skipped.size());
        std::int64_t value = untouched;
        EXPECT_EQ(format::read_fields(reader, &value, 1), c.result);
        EXPECT_EQ(value, c.value);
        // For ",", "+x" and "7x" this byte was read and put back at the boundary, so it shows that
        // unget() works on either side of a refill.
        EXPECT_EQ(reader.get(), c.next);
    }
}

}  // namespace
