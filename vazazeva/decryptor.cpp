#include "vazazeva/decryptor.h"

#include "cipher/layout.h"
#include "run/block_loop.h"

namespace vazazeva {

using run::loop_end;
using run::loop_result;

namespace {

// A block is complete once all its cells are read; from the first one on, the output
// has begun, even when the block keeps no byte.
bool write_kept(platform::output_stream& out, const std::uint8_t* cells, std::size_t kept) {
    return out.start() && (kept == 0 || out.write(cells, kept));
}

loop_end loop_end_of(format::record_end end) {
    switch (end) {
    case format::record_end::complete:
    case format::record_end::input_used_up:
        return loop_end::input_used_up;
    case format::record_end::end_of_file_mark:
        return loop_end::end_of_file_mark;
    case format::record_end::cut_short:
        return loop_end::cut_short;
    case format::record_end::read_failed:
        return loop_end::read_failed;
    }
    return loop_end::read_failed;
}

// A run that ends well without a block (a header alone, or one end-of-file mark) has
// still produced its output: an empty file.
loop_result finish_loop(platform::output_stream& out, format::record_end record_end, int error, std::int64_t blocks) {
    const loop_end end = loop_end_of(record_end);
    const bool ended_well = end == loop_end::input_used_up || end == loop_end::end_of_file_mark;
    if (ended_well && !out.start()) return {loop_end::write_failed, out.error(), blocks};
    return {end, end == loop_end::read_failed ? error : 0, blocks};
}

}  // namespace

loop_result decrypt_file(format::byte_reader& in, const format::header& h, platform::output_stream& out,
                         const cipher::block_cipher& page_cipher, run::progress_report progress,
                         run::batch_pipeline& pipeline) noexcept {
    const std::size_t cell_count =
        cipher::cells_per_block(static_cast<std::int16_t>(h.wide), static_cast<std::int16_t>(h.high));
    // A first count field without a number keeps nothing of its block.
    std::int64_t count = 0;
    format::record_end end = format::record_end::input_used_up;
    auto fill = [&in, &count, &end, &pipeline, cell_count](run::block_batch& batch) {
        while (batch.blocks < pipeline.batch_blocks()) {
            end = format::read_record(in, count, batch.cells.get() + batch.blocks * cell_count, cell_count);
            if (end != format::record_end::complete) return false;
            batch.counts[batch.blocks++] = count;
        }
        return true;
    };
    auto transform = [&page_cipher](run::block_batch& batch, cipher::work_area& work) {
        page_cipher.decrypt_batch(batch.cells.get(), batch.blocks, work);
    };
    auto write = [&out, cell_count](const std::uint8_t* cells, std::int64_t record_count) {
        return write_kept(out, cells, format::kept_bytes(record_count, cell_count));
    };
    const loop_result written = run::run_batches(pipeline, cell_count, {fill, transform, write}, out, progress);
    // A write failure comes first: in order, the reads behind it would not have happened.
    if (written.end == loop_end::write_failed) return written;
    return finish_loop(out, end, in.error(), written.blocks);
}

}  // namespace vazazeva
