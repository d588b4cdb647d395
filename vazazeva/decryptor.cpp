#include "vazazeva/decryptor.h"

#include "cipher/layout.h"
#include "run/block_loop.h"
#include "vazazeva/messages.h"

namespace vazazeva {

using run::loop_end;
using run::loop_result;

namespace {

// How the loop ends where the records end: a file cut inside a block is refused; a
// lone end-of-file mark in place of the next record is accepted, with the same notice.
loop_result loop_end_at(format::record_end end, int error, std::int64_t blocks) {
    switch (end) {
    case format::record_end::complete:
    case format::record_end::input_used_up:
        break;
    case format::record_end::end_of_file_mark:
        return {loop_end::done, 0, blocks, messages::unexpected_end};
    case format::record_end::cut_short:
        return {loop_end::refused, 0, blocks, messages::unexpected_end};
    case format::record_end::read_failed:
        return {loop_end::read_failed, error, blocks};
    }
    return {loop_end::done, 0, blocks};
}

}  // namespace

loop_result decrypt_file(format::byte_reader& in, const format::header& h, run::record_output& out,
                         const cipher::block_cipher& page_cipher, run::batch_pipeline& pipeline) noexcept {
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
    // A block is complete once all its cells are read, even when it keeps no byte.
    auto write = [&out, cell_count](const std::uint8_t* cells, std::int64_t record_count) {
        const std::size_t kept = format::kept_bytes(record_count, cell_count);
        return kept == 0 || out.write(cells, kept);
    };
    const loop_result written = run::run_block_loop(pipeline, cell_count, {fill, transform, write}, out);
    // A write failure comes first: in order, the reads behind it would not have happened.
    if (written.end == loop_end::write_failed) return written;
    return loop_end_at(end, in.error(), written.blocks);
}

}  // namespace vazazeva
