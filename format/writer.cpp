/*
 * Formats the header and count fields in small local buffers and sends them out ahead of the raw
 * cells, stopping at the first failed write; finish() must follow the last write(), or an empty
 * input would leave no header.
 */
#include <charconv>
#include <cstdio>

#include "format/format.h"

namespace format {

namespace {

// A length below 1, as snprintf returns on an error, counts as a failed write.
bool write_text(platform::output_stream& out, const char* text, int length) {
    return length > 0 && out.write(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length));
}

}  // namespace

bool write_header(platform::output_stream& out, std::int16_t wide, std::int16_t high) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld,%d,%d,", static_cast<long long>(version_written), wide, high);
    return write_text(out, text, length);
}

// Division rounded up: with 100 cells, 100 bytes give 1 record and 101 give 2.
std::int64_t records_for(std::int64_t plain_size, std::size_t cell_count) {
    return plain_size > 0 ? (plain_size - 1) / static_cast<std::int64_t>(cell_count) + 1 : 0;
}

bool record_writer::write_header_once() {
    if (header_written_) return true;
    // Set only on success, so a failed header is not taken for written.
    header_written_ = write_header(out_, wide_, high_);
    return header_written_;
}

bool record_writer::write(const std::uint8_t* cells, std::size_t genuine) {
    // Once a record, on the one thread that writes them all: to_chars, which knows no
    // locale or format string, in place of snprintf.
    char count[24];
    // The end passed is one short, keeping room for the comma.
    char* const digits_end = std::to_chars(count, count + sizeof count - 1, genuine).ptr;
    *digits_end = ',';
    return write_header_once() && write_text(out_, count, static_cast<int>(digits_end + 1 - count)) &&
           out_.write(cells, static_cast<std::size_t>(wide_) * static_cast<std::size_t>(high_));
}

bool record_writer::finish() { return write_header_once(); }

}  // namespace format
