// The encryptor's header and block loop, over streams the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>

#include "cipher/block_cipher.h"
#include "io/loop.h"
#include "platform/process.h"
#include "platform/streams.h"

namespace duradu {

// Picks the source cells of fillers; draws are non-negative.
using filler_source = std::function<std::uint32_t()>;
using filler_engine = std::mt19937;

// The seed of a run: minutes, seconds and hundredths of the time of day (the hour
// does not enter).
std::uint16_t filler_seed(const platform::time_of_day& t);
// Draws from the caller's engine; allocates nothing.
filler_source fillers_from(filler_engine& engine);

// Reads the next block into cells (wide * high bytes, cell order) and returns how many
// genuine bytes it got. When the input ends inside the block, the remaining cells are
// filled with copies of randomly chosen cells, as they stand at that moment.
std::size_t read_block(platform::input_stream& in, std::uint8_t* cells, std::int16_t wide, std::int16_t high,
                       filler_source& fillers);

// Count field, then the transformed cells.
bool write_record(platform::output_stream& out, const std::uint8_t* cells, std::size_t cell_count,
                  std::size_t genuine);

// The header goes out with the first record, or alone once an empty input has been
// read, so that the output begins only when the run has something to put there.
// cells: a page of wide * high bytes owned by the caller; it keeps the previous
// block's transformed cells between blocks, which fillers may copy.
io::loop_result encrypt_blocks(platform::input_stream& in, platform::output_stream& out,
                               const cipher::block_cipher& page_cipher, std::uint8_t* cells, filler_source& fillers,
                               const io::progress_report& progress);

// The same loop with reading, transforming and writing overlapped on the processors:
// the same records, progress reports (from another thread, in order) and outcome.
// With fewer threads or buffers than it asks for it goes on with what it gets, down to
// the sequential loop on the caller's thread; it throws nothing. expected_blocks, when
// known (else 0), keeps a short file from starting threads it cannot keep busy;
// processors is how many the run may use.
io::loop_result encrypt_file(platform::input_stream& in, platform::output_stream& out,
                             const cipher::block_cipher& page_cipher, filler_source& fillers,
                             const io::progress_report& progress, std::uint64_t expected_blocks,
                             unsigned processors) noexcept;

}  // namespace duradu
