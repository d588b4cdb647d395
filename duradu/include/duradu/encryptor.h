// The encryptor's block loop, over streams the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "cipher/block_cipher.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "run/ends.h"
#include "run/record_output.h"
#include "run/step_ref.h"

namespace duradu {

// Picks the source cells of fillers; draws are non-negative.
using filler_source = run::step_ref<std::uint32_t()>;

// The run's draws, from its seed; a filler_source over it allocates nothing.
class filler_engine {
public:
    explicit filler_engine(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t operator()() { return static_cast<std::uint32_t>(engine_()); }

private:
    std::mt19937 engine_;
};

// The seed of a run: minutes, seconds and hundredths of the time of day (the hour
// does not enter).
std::uint16_t filler_seed(const platform::time_of_day& t);

// Fills the cells of a block (wide * high bytes, cell order) from `genuine` on with
// copies of randomly chosen cells, as they stand at that moment: for each, the first
// draw picks the column, the second the row.
void add_fillers(std::uint8_t* cells, std::size_t genuine, std::int16_t wide, std::int16_t high,
                 filler_source fillers);

// Reads src a batch of blocks at a time, transforms them on the pipeline's threads (or
// the caller's) and writes their records to `out` in order, each handed over whole. The
// last block's fillers may copy cells it has not filled: those hold the block before it
// as the transform left it (nothing, before the first). The header goes out with the
// first record, or alone once an empty input has been read. Throws nothing.
run::loop_result encrypt_file(platform::input_stream& in, run::record_output& out,
                              const cipher::block_cipher& page_cipher, filler_source fillers,
                              run::batch_pipeline& pipeline) noexcept;

}  // namespace duradu
