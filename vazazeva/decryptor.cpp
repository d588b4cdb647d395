#include "vazazeva/decryptor.h"

#include "cipher/layout.h"

namespace vazazeva {

using io::loop_end;
using io::loop_result;

namespace {

// The loop's end for the record it stopped at; a complete one means the output stopped
// it, which the caller has seen first.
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
    return loop_end::cut_short;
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

loop_result decrypt_file(format::record_reader& in, platform::output_stream& out,
                         const cipher::block_cipher& page_cipher, const io::progress_report& progress,
                         io::batch_pipeline& pipeline) noexcept {
    const std::size_t cell_count = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    loop_result written{loop_end::input_used_up, 0, 0};
    auto transform = [&page_cipher](io::block_batch& batch, cipher::work_area& work) {
        page_cipher.decrypt_batch(batch.cells.get(), batch.blocks, work);
    };
    auto output = [&out, &progress, &written, cell_count](io::block_batch& batch) {
        for (std::size_t n = 0; n < batch.blocks; ++n) {
            const std::size_t kept = format::kept_bytes(batch.counts[n], cell_count);
            if (!write_kept(out, batch.cells.get() + n * cell_count, kept)) {
                written.end = loop_end::write_failed;
                written.error = out.error();
                return false;
            }
            progress(++written.blocks);
        }
        return true;
    };

    // A first count field without a number keeps nothing of its block.
    std::int64_t count = 0;
    format::record_end end = format::record_end::complete;
    pipeline.begin(io::batch_pipeline::transform_step(transform), io::batch_pipeline::output_step(output));
    while (end == format::record_end::complete) {
        io::block_batch* batch = pipeline.acquire();
        if (batch == nullptr) break;
        while (batch->blocks < pipeline.batch_blocks()) {
            end = format::read_record(in, count, batch->cells.get() + batch->blocks * cell_count, cell_count);
            if (end != format::record_end::complete) break;
            batch->counts[batch->blocks++] = count;
        }
        pipeline.submit(batch, end != format::record_end::complete);
    }
    pipeline.finish();
    // A write failure comes first: in order, the reads behind it would not have happened.
    if (written.end == loop_end::write_failed) return written;
    return finish_loop(out, loop_end_of(end), in.error(), written.blocks);
}

}  // namespace vazazeva
