#include "duradu/encryptor.h"

#include <cstdio>
#include <random>

#include "cipher/layout.h"

namespace duradu {

std::uint16_t filler_seed(const platform::time_of_day& t) {
    return static_cast<std::uint16_t>(t.minutes * 400U + t.seconds * 100U + t.hundredths);
}

filler_source seeded_fillers(std::uint16_t seed) {
    return [engine = std::mt19937(seed)]() mutable { return static_cast<std::uint32_t>(engine()); };
}

namespace {

bool write_text(platform::output_stream& out, const char* text, int length) {
    return length > 0 && out.write(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length));
}

}  // namespace

bool write_header(platform::output_stream& out, std::int16_t wide, std::int16_t high) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d,%d,%d,", 3, wide, high);
    return write_text(out, text, length);
}

std::size_t read_block(platform::input_stream& in, std::uint8_t* cells, std::int16_t wide, std::int16_t high,
                       filler_source& fillers) {
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    const std::size_t genuine = in.read(cells, cell_count);
    if (genuine == 0) return 0;
    const auto columns = static_cast<std::uint32_t>(wide);
    const auto rows = static_cast<std::uint32_t>(high);
    for (std::size_t n = genuine; n < cell_count; ++n) {
        const std::uint32_t x = fillers();
        const std::uint32_t y = fillers();
        cells[n] = cells[(y % rows) * columns + x % columns];
    }
    return genuine;
}

bool write_record(platform::output_stream& out, const std::uint8_t* cells, std::size_t cell_count,
                  std::size_t genuine) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%zu,", genuine);
    return write_text(out, text, length) && out.write(cells, cell_count);
}

loop_result encrypt_blocks(platform::input_stream& in, platform::output_stream& out, const cipher::block_cipher& blocks,
                           std::uint8_t* cells, filler_source& fillers, const progress_report& progress) {
    const std::size_t cell_count = cipher::cells_per_block(blocks.wide(), blocks.high());
    std::int64_t records = 0;
    for (;;) {
        const std::size_t genuine = read_block(in, cells, blocks.wide(), blocks.high(), fillers);
        // A failed read loses the block it was filling; the records before it stand.
        if (in.status() == platform::read_status::failed) return {loop_end::read_failed, in.error(), records};
        if (genuine == 0) return {loop_end::input_used_up, 0, records};
        blocks.encrypt(cells);
        if (!write_record(out, cells, cell_count, genuine)) return {loop_end::write_failed, out.error(), records};
        progress(++records);
        if (genuine < cell_count) return {loop_end::input_used_up, 0, records};
    }
}

}  // namespace duradu
