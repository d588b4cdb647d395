// The hand-overs both block loops make on the pipeline, around each program's own
// steps: how a batch is filled, transformed and its blocks written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/batch_pipeline.h"
#include "run/ends.h"
#include "run/record_output.h"
#include "run/step_ref.h"

namespace run {

struct block_loop_steps {
    // Fills a batch from the input, on the caller's thread; false when no batch follows.
    step_ref<bool(block_batch& batch)> fill;
    // On a worker, as the pipeline's transform step.
    batch_pipeline::transform_step transform;
    // Writes one block's record to the run's output from its transformed cells and its
    // count, in order; false once a write has failed.
    step_ref<bool(const std::uint8_t* cells, std::int64_t count)> write;
};

// Fills the batches the pipeline hands out until no batch follows or the output stops,
// writes their blocks in order, tells `out` of each record once written, and waits for
// the pipeline to finish. The result counts the records handed over; it ends in
// write_failed, with the output's error, when a write failed, and otherwise in done, for
// the caller to say how its input ended.
loop_result run_block_loop(batch_pipeline& pipeline, std::size_t cell_count, const block_loop_steps& steps,
                           record_output& out) noexcept;

}  // namespace run
