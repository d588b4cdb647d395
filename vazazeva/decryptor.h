// The decryptor's block loop, over streams the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/block_cipher.h"
#include "format/format.h"
#include "io/loop.h"
#include "platform/streams.h"

namespace vazazeva {

// How many restored bytes of a block with this count are kept.
std::size_t kept_bytes(std::int64_t count, std::size_t cell_count);

// The output begins with the first complete block, or at an end that is no failure;
// a run cut short or failing before its first block leaves it as it was.
// cells: room for wide * high bytes, owned by the caller.
io::loop_result decrypt_blocks(format::record_reader& in, platform::output_stream& out,
                               const cipher::block_cipher& page_cipher, std::uint8_t* cells,
                               const io::progress_report& progress);

// The same loop with reading, transforming and writing overlapped on the processors:
// the same output, progress reports (from another thread, in order) and outcome.
// With fewer threads or buffers than it asks for it goes on with what it gets, down to
// the sequential loop on the caller's thread; it throws nothing. expected_blocks, when
// known (else 0), keeps a short file from starting threads it cannot keep busy;
// processors is how many the run may use.
io::loop_result decrypt_file(format::record_reader& in, platform::output_stream& out,
                             const cipher::block_cipher& page_cipher, const io::progress_report& progress,
                             std::uint64_t expected_blocks, unsigned processors) noexcept;

// At most how many records an encrypted file of this size holds: each takes its cells
// and a count field of two bytes at least.
std::uint64_t most_records(std::int64_t file_size, std::size_t cell_count);

}  // namespace vazazeva
