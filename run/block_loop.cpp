#include "run/block_loop.h"

namespace run {

loop_result run_block_loop(batch_pipeline& pipeline, std::size_t cell_count, const block_loop_steps& steps,
                           record_output& out) noexcept {
    loop_result written{loop_end::done, 0, 0};
    auto output = [&steps, &out, &written, cell_count](block_batch& batch) {
        for (std::size_t n = 0; n < batch.blocks; ++n) {
            if (!steps.write(batch.cells.get() + n * cell_count, batch.counts[n]) || !out.record_handed()) {
                written.end = loop_end::write_failed;
                written.error = out.error();
                return false;
            }
            ++written.blocks;
        }
        return true;
    };
    pipeline.begin(steps.transform, batch_pipeline::output_step(output));
    for (;;) {
        block_batch* batch = pipeline.acquire();
        if (batch == nullptr) break;
        const bool more = steps.fill(*batch);
        pipeline.submit(batch, !more);
        if (!more) break;
    }
    pipeline.finish();
    return written;
}

}  // namespace run
