#include "vazazeva/decryptor.h"

#include "cipher/layout.h"

namespace vazazeva {

namespace {
constexpr std::uint8_t end_of_file_mark = 26;
}

std::size_t kept_bytes(std::int64_t count, std::size_t cell_count) {
    if (count <= 0) return 0;
    return static_cast<std::uint64_t>(count) < cell_count ? static_cast<std::size_t>(count) : cell_count;
}

loop_result decrypt_blocks(record_reader& in, platform::output_stream& out, const cipher::block_cipher& blocks,
                           std::uint8_t* cells, const progress_report& progress) {
    const std::size_t cell_count = cipher::cells_per_block(blocks.wide(), blocks.high());
    // A first count field without a number keeps nothing of its block.
    std::int64_t count = 0;
    std::int64_t finished = 0;
    for (;;) {
        const int fields = read_fields(in, &count, 1);
        if (in.failed()) return {loop_end::read_failed, in.error(), finished};
        if (fields == -1) return {loop_end::input_used_up, 0, finished};
        const std::size_t got = in.read(cells, cell_count);
        if (in.failed()) return {loop_end::read_failed, in.error(), finished};
        if (got < cell_count) {
            // Copying tools may append this mark; the blocks before it are complete.
            const bool mark = fields == 0 && got == 1 && cells[0] == end_of_file_mark;
            return {mark ? loop_end::end_of_file_mark : loop_end::cut_short, 0, finished};
        }
        blocks.decrypt(cells);
        const std::size_t kept = kept_bytes(count, cell_count);
        if (kept != 0 && !out.write(cells, kept)) return {loop_end::write_failed, out.error(), finished};
        progress(++finished);
    }
}

}  // namespace vazazeva
