// The encrypted file, as both programs write and read it: a text header "3,W,H,"
// (version, width, height), then one record per block, a count field "N," (the genuine
// bytes of the block) and the W x H cells of the block in cell order. docs/format.md
// says what a reader accepts besides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"
#include "platform/streams.h"

namespace format {

// The version this build writes. A reader takes the versions readable() accepts: the
// one it writes, so far.
inline constexpr std::int64_t version_written = 3;
constexpr bool readable(std::int64_t version) { return version == version_written; }
// The geometries a file may give: those the page transform works in.
inline constexpr std::int64_t least_wide = cipher::least_wide;
inline constexpr std::int64_t most_wide = cipher::most_wide;
inline constexpr std::int64_t least_high = cipher::least_high;
inline constexpr std::int64_t most_high = cipher::most_high;

bool write_header(platform::output_stream& out, std::int16_t wide, std::int16_t high);

// Records of a plain file of `plain_size` bytes: one per block, the last one partial.
std::int64_t records_for(std::int64_t plain_size, std::size_t cell_count);

// Writes a file's header and records. The header goes out with the first record, or
// alone at finish() when there is none, so that the output begins only once the run
// has something to put there.
class record_writer {
public:
    record_writer(platform::output_stream& out, std::int16_t wide, std::int16_t high)
        : out_(out), wide_(wide), high_(high) {}
    // The count field `genuine`, then the wide x high cells. False once a write failed.
    bool write(const std::uint8_t* cells, std::size_t genuine);
    // After the last record: the header, when no record has carried it.
    bool finish();

private:
    bool write_header_once();

    platform::output_stream& out_;
    const std::int16_t wide_;
    const std::int16_t high_;
    bool header_written_ = false;
};

// A buffered reader with one byte of push-back, over the encrypted file.
class byte_reader {
public:
    static constexpr int end = -1;
    // Large enough to keep system calls few, small enough to stay in the processor's
    // cache, which makes the copies in and out cheaper than with a larger buffer.
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    explicit byte_reader(platform::input_stream& in) : in_(in) {}
    // The next byte, or end at the end of the input or on a failure (failed() tells).
    int get();
    // Puts back the byte just read by get(); it is the next byte read.
    void unget();
    // Fills the buffer as far as the input goes; returns how many bytes it got.
    std::size_t read(std::uint8_t* buffer, std::size_t size);
    // A failure shows only once the bytes read before it have been consumed, as it
    // would with unbuffered reads.
    bool failed() const { return position_ == filled_ && in_.status() == platform::read_status::failed; }
    int error() const { return in_.error(); }

private:
    bool refill();

    platform::input_stream& in_;
    // Held in place: the reader needs no memory it might not get.
    std::array<std::uint8_t, buffer_size> buffer_{};
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

// Reads `count` fields of the form "%d," as the C formatted input does: white space
// skipped before each number, an optional sign, the comma directly behind the digits.
// A byte that does not fit stays in the reader. Numbers saturate at the 64-bit limits.
// Returns the number of values stored, or -1 when the input ends (or fails) before the
// first is stored. Values not reached keep what they held.
int read_fields(byte_reader& in, std::int64_t* values, int count);

enum class header_status { accepted, other_version, incomplete, bad_geometry, read_failed };

struct header {
    header_status status;
    std::int64_t version;  // 0 when the file does not begin with a number
    std::int64_t wide;
    std::int64_t high;
};

header read_header(byte_reader& in);

// How reading a record ended: complete, or why there is none.
enum class record_end {
    complete,
    input_used_up,     // nothing but white space where a count field would begin
    end_of_file_mark,  // in its place a lone byte 26, which copying tools may append
    cut_short,         // the input ended inside the record
    read_failed,
};

// A count field, then cell_count cells. A count field without a number leaves `count`
// as it was: the record then keeps as many bytes as the one before.
record_end read_record(byte_reader& in, std::int64_t& count, std::uint8_t* cells, std::size_t cell_count);

// The restored bytes a record keeps, from its count: none for a count below 1, all
// cells for one above their number.
std::size_t kept_bytes(std::int64_t count, std::size_t cell_count);

// No fewer records than a file of `file_size` bytes can hold behind its header.
std::uint64_t most_records(std::int64_t file_size, std::size_t cell_count);

}  // namespace format
