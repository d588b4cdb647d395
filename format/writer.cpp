#include <cstdio>

#include "format/format.h"

namespace format {

namespace {

bool write_text(platform::output_stream& out, const char* text, int length) {
    return length > 0 && out.write(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length));
}

}  // namespace

bool write_header(platform::output_stream& out, std::int16_t wide, std::int16_t high) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld,%d,%d,", static_cast<long long>(version), wide, high);
    return write_text(out, text, length);
}

bool write_count(platform::output_stream& out, std::size_t genuine) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%zu,", genuine);
    return write_text(out, text, length);
}

}  // namespace format
