// The encrypted file, as both programs write and read it: a text header "3,W,H,"
// (version, width, height), then one record per block, a count field "N," (the genuine
// bytes of the block) and the W x H cells of the block in cell order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cipher/transform.h"
#include "platform/streams.h"

namespace format {

inline constexpr std::int64_t version = 3;
// The geometries a file may give: those the page transform works in.
inline constexpr std::int64_t least_wide = 2;
inline constexpr std::int64_t most_wide = cipher::line_size;
inline constexpr std::int64_t least_high = 1;
inline constexpr std::int64_t most_high = cipher::line_size;

bool write_header(platform::output_stream& out, std::int16_t wide, std::int16_t high);
bool write_count(platform::output_stream& out, std::size_t genuine);

// A buffered reader with one byte of push-back, over the encrypted file.
class record_reader {
public:
    static constexpr int end = -1;
    // Large enough to keep system calls few, small enough to stay in the processor's
    // cache, which makes the copies in and out cheaper than with a larger buffer.
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    explicit record_reader(platform::input_stream& in) : in_(in) {}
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
int read_fields(record_reader& in, std::int64_t* values, int count);

enum class header_status { accepted, other_version, incomplete, bad_geometry, read_failed };

struct header {
    header_status status;
    std::int64_t version;  // 0 when the file does not begin with a number
    std::int64_t wide;
    std::int64_t high;
};

header read_header(record_reader& in);

}  // namespace format
