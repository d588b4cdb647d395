#include "vazazeva/decryptor.h"

#include <array>
#include <new>
#include <optional>

#include "cipher/layout.h"
#include "io/pipeline.h"
#include "wipe/wipe.h"

namespace vazazeva {

using io::loop_end;
using io::loop_result;

namespace {
constexpr std::uint8_t copy_tool_end_mark = 26;
}

std::uint64_t most_records(std::int64_t file_size, std::size_t cell_count) {
    return file_size > 0 ? static_cast<std::uint64_t>(file_size) / (cell_count + 2) : 0;
}

std::size_t kept_bytes(std::int64_t count, std::size_t cell_count) {
    if (count <= 0) return 0;
    return static_cast<std::uint64_t>(count) < cell_count ? static_cast<std::size_t>(count) : cell_count;
}

namespace {

// One count field and the block behind it: nothing when the block is complete, else
// how the loop ends. A count field without a number leaves count as it was.
std::optional<loop_end> read_record(format::record_reader& in, std::int64_t& count, std::uint8_t* cells,
                                    std::size_t cell_count) {
    const int fields = format::read_fields(in, &count, 1);
    if (in.failed()) return loop_end::read_failed;
    if (fields == -1) return loop_end::input_used_up;
    const std::size_t got = in.read(cells, cell_count);
    if (in.failed()) return loop_end::read_failed;
    if (got == cell_count) return std::nullopt;
    // Copying tools may append this mark; the blocks before it are complete.
    const bool mark = fields == 0 && got == 1 && cells[0] == copy_tool_end_mark;
    return mark ? loop_end::end_of_file_mark : loop_end::cut_short;
}

// A block is complete once all its cells are read; from the first one on, the output
// has begun, even when the block keeps no byte.
bool write_kept(platform::output_stream& out, const std::uint8_t* cells, std::size_t kept) {
    return out.start() && (kept == 0 || out.write(cells, kept));
}

// A run that ends well without a block (a header alone, or one end-of-file mark) has
// still produced its output: an empty file.
loop_result finish_loop(platform::output_stream& out, loop_end end, int error, std::int64_t blocks) {
    const bool ended_well = end == loop_end::input_used_up || end == loop_end::end_of_file_mark;
    if (ended_well && !out.start()) return {loop_end::write_failed, out.error(), blocks};
    return {end, end == loop_end::read_failed ? error : 0, blocks};
}

}  // namespace

namespace {

loop_result decrypt_each_block(format::record_reader& in, platform::output_stream& out,
                               const cipher::block_cipher& page_cipher, std::uint8_t* cells,
                               const io::progress_report& progress, cipher::work_page& work) {
    const std::size_t cell_count = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    // A first count field without a number keeps nothing of its block.
    std::int64_t count = 0;
    std::int64_t finished = 0;
    for (;;) {
        if (const auto end = read_record(in, count, cells, cell_count))
            return finish_loop(out, *end, in.error(), finished);
        page_cipher.decrypt(cells, work);
        if (!write_kept(out, cells, kept_bytes(count, cell_count)))
            return {loop_end::write_failed, out.error(), finished};
        progress(++finished);
    }
}

}  // namespace

loop_result decrypt_blocks(format::record_reader& in, platform::output_stream& out,
                           const cipher::block_cipher& page_cipher, std::uint8_t* cells,
                           const io::progress_report& progress) {
    cipher::work_page work;
    const loop_result result = decrypt_each_block(in, out, page_cipher, cells, progress, work);
    wipe::secure_fill(&work, sizeof work, 0);
    return result;
}

namespace {

loop_result decrypt_pipelined(format::record_reader& in, platform::output_stream& out,
                              const cipher::block_cipher& page_cipher, const io::progress_report& progress,
                              std::uint64_t expected_blocks, unsigned processors) {
    const std::size_t cell_count = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    loop_result written{loop_end::input_used_up, 0, 0};
    auto transform = [&page_cipher, cell_count](io::block_batch& batch, cipher::work_page& work) {
        for (std::size_t n = 0; n < batch.blocks; ++n) page_cipher.decrypt(batch.cells.get() + n * cell_count, work);
    };
    auto output = [&out, &progress, &written, cell_count](io::block_batch& batch) {
        for (std::size_t n = 0; n < batch.blocks; ++n) {
            if (!write_kept(out, batch.cells.get() + n * cell_count, kept_bytes(batch.counts[n], cell_count))) {
                written.end = loop_end::write_failed;
                written.error = out.error();
                return false;
            }
            progress(++written.blocks);
        }
        return true;
    };

    std::int64_t count = 0;
    std::optional<loop_end> end;
    {
        io::batch_pipeline pipeline(cell_count, transform, output, expected_blocks, processors);
        while (!end) {
            io::block_batch* batch = pipeline.acquire();
            if (batch == nullptr) break;
            while (batch->blocks < pipeline.batch_blocks()) {
                end = read_record(in, count, batch->cells.get() + batch->blocks * cell_count, cell_count);
                if (end) break;
                batch->counts[batch->blocks++] = count;
            }
            pipeline.submit(batch, end.has_value());
        }
        pipeline.finish();
    }
    // A write failure comes first: in order, the reads behind it would not have happened.
    if (written.end == loop_end::write_failed) return written;
    return finish_loop(out, end.value_or(loop_end::input_used_up), in.error(), written.blocks);
}

}  // namespace

loop_result decrypt_file(format::record_reader& in, platform::output_stream& out,
                         const cipher::block_cipher& page_cipher, const io::progress_report& progress,
                         std::uint64_t expected_blocks, unsigned processors) noexcept {
    try {
        return decrypt_pipelined(in, out, page_cipher, progress, expected_blocks, processors);
    } catch (const std::bad_alloc&) {
        // Only the pipeline's set-up throws, before anything is read.
    }
    std::array<std::uint8_t, cipher::page_cells> cells{};
    const loop_result result = decrypt_blocks(in, out, page_cipher, cells.data(), progress);
    wipe::secure_fill(cells.data(), cells.size(), 0);
    return result;
}

}  // namespace vazazeva
