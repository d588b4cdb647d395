/*
 * Turns the bytes of an encrypted file into a header and records, in layers: buffered bytes,
 * numbers, comma-ended fields, then whole records. A layer that meets a byte it cannot use puts
 * that one byte back, so the next call starts there. The place in the input lives in the
 * byte_reader alone, so the header must be read before the records, and those in order. Since
 * get() reports a failed read like an end of input, read_header and read_record ask failed()
 * before judging what they parsed.
 */
#include "format/format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace format {

// Only for a used-up buffer, whose bytes it overwrites. When nothing arrives both positions are 0,
// so the buffer counts as empty and failed() can report the stream's status.
bool byte_reader::refill() {
    position_ = 0;
    filled_ = in_.read(buffer_.data(), buffer_size);
    return filled_ != 0;
}

int byte_reader::get() {
    if (position_ == filled_ && !refill()) return end;
    return buffer_[position_++];
}

void byte_reader::unget() {
    // Only ever called directly after a successful get(), so the byte is still buffered.
    if (position_ > 0) --position_;
}

std::size_t byte_reader::read(std::uint8_t* buffer, std::size_t size) {
    // Through the buffer even across its end: blocks are small, and a direct read of
    // the few bytes left would cost a system call of its own.
    std::size_t got = 0;
    while (got < size) {
        if (position_ == filled_ && !refill()) break;
        const std::size_t n = std::min(size - got, filled_ - position_);
        std::memcpy(buffer + got, buffer_.data() + position_, n);
        position_ += n;
        got += n;
    }
    return got;
}

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();

// Tests before multiplying, as signed overflow is undefined. Negative values are built downwards,
// because the lowest one has no positive counterpart. For 922337203685477580 and digit 8, (most -
// 8) / 10 ends in 579, so the result is most; digit 7 still fits exactly.
std::int64_t append_digit(std::int64_t value, int digit, bool negative) {
    if (negative) return value < (least + digit) / 10 ? least : value * 10 - digit;
    return value > (most - digit) / 10 ? most : value * 10 + digit;
}

enum class number_read { stored, no_number, input_ended };

// Sets value only on success. A sign is not put back: of "-x" only the x stays in the reader.
number_read read_number(byte_reader& in, std::int64_t& value) {
    int c = in.get();
    while (is_space(c)) c = in.get();
    if (c == byte_reader::end) return number_read::input_ended;
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = in.get();
        if (c == byte_reader::end) return number_read::input_ended;
    }
    if (!is_digit(c)) {
        in.unget();
        return number_read::no_number;
    }
    std::int64_t number = 0;
    while (is_digit(c)) {
        number = append_digit(number, c - '0', negative);
        c = in.get();
    }
    if (c != byte_reader::end) in.unget();
    value = number;
    return number_read::stored;
}

// How one field "%d," ended.
enum class field_end { comma, other_byte, input_ended_after_number, no_number, input_ended };

field_end read_field(byte_reader& in, std::int64_t& value) {
    const number_read outcome = read_number(in, value);
    if (outcome == number_read::input_ended) return field_end::input_ended;
    if (outcome == number_read::no_number) return field_end::no_number;
    const int c = in.get();
    if (c == byte_reader::end) return field_end::input_ended_after_number;
    if (c == ',') return field_end::comma;
    in.unget();
    return field_end::other_byte;
}

bool stored(field_end end) { return end != field_end::no_number && end != field_end::input_ended; }

}  // namespace

// With count 3, "3,20" gives 2, "3,x" gives 1, "x" gives 0 and empty input -1.
int read_fields(byte_reader& in, std::int64_t* values, int count) {
    int stored_fields = 0;
    for (int n = 0; n < count; ++n) {
        const field_end end = read_field(in, values[n]);
        if (end == field_end::input_ended) return stored_fields == 0 ? -1 : stored_fields;
        if (!stored(end)) return stored_fields;
        ++stored_fields;
        if (end != field_end::comma) return stored_fields;
    }
    return stored_fields;
}

// Uses read_field directly because it must know how the last field ended: "3,20,15" stores three
// numbers yet is incomplete. The version is judged before the rest, whose layout holds only for a
// readable one.
header read_header(byte_reader& in) {
    std::int64_t fields[3] = {0, 0, 0};
    int stored_fields = 0;
    field_end last = field_end::comma;
    while (stored_fields < 3 && last == field_end::comma) {
        last = read_field(in, fields[stored_fields]);
        if (stored(last)) ++stored_fields;
    }
    header h{header_status::accepted, fields[0], fields[1], fields[2]};
    if (in.failed()) h.status = header_status::read_failed;
    else if (stored_fields < 1 || !readable(fields[0])) h.status = header_status::other_version;
    // Every header ends with a comma: one whose input ends before it is cut short.
    else if (stored_fields < 3 || last == field_end::input_ended_after_number) h.status = header_status::incomplete;
    else if (h.wide < least_wide || h.wide > most_wide || h.high < least_high || h.high > most_high)
        h.status = header_status::bad_geometry;
    return h;
}

namespace {
// Copying tools of old padded a file to their record size with it.
constexpr std::uint8_t end_of_file_mark = 26;
}  // namespace

record_end read_record(byte_reader& in, std::int64_t& count, std::uint8_t* cells, std::size_t cell_count) {
    const int fields = read_fields(in, &count, 1);
    if (in.failed()) return record_end::read_failed;
    if (fields == -1) return record_end::input_used_up;
    const std::size_t got = in.read(cells, cell_count);
    if (in.failed()) return record_end::read_failed;
    if (got == cell_count) return record_end::complete;
    // Byte 26 is no digit, so read_fields put it back and it arrived as the only cell.
    const bool mark = fields == 0 && got == 1 && cells[0] == end_of_file_mark;
    return mark ? record_end::end_of_file_mark : record_end::cut_short;
}

// Negative counts must go first: converted to unsigned, -1 would keep all cells.
std::size_t kept_bytes(std::int64_t count, std::size_t cell_count) {
    if (count <= 0) return 0;
    return static_cast<std::uint64_t>(count) < cell_count ? static_cast<std::size_t>(count) : cell_count;
}

std::uint64_t most_records(std::int64_t file_size, std::size_t cell_count) {
    return file_size > 0 ? static_cast<std::uint64_t>(file_size) / (cell_count + 2) : 0;
}

}  // namespace format
