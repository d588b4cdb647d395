// The decryptor's block loop, over streams the caller owns.
#pragma once

#include <cstdint>
#include <functional>

#include "cipher/block_cipher.h"
#include "platform/streams.h"
#include "vazazeva/reader.h"

namespace vazazeva {

enum class loop_end {
    input_used_up,  // no further count field
    cut_short,      // the input ended inside a block
    end_of_file_mark,  // the unfinished block was a lone byte 26 at the very end
    read_failed,
    write_failed,
};

struct loop_result {
    loop_end end;
    int error;  // error number of the failed call
    std::int64_t blocks;
};

// How many restored bytes of a block with this count are kept.
std::size_t kept_bytes(std::int64_t count, std::size_t cell_count);

using progress_report = std::function<void(std::int64_t block_number)>;

// The output begins with the first complete block, or at an end that is no failure;
// a run cut short or failing before its first block leaves it as it was.
// cells: room for wide * high bytes, owned by the caller.
loop_result decrypt_blocks(record_reader& in, platform::output_stream& out, const cipher::block_cipher& blocks,
                           std::uint8_t* cells, const progress_report& progress);

// The same loop with reading, transforming and writing overlapped on the processors:
// the same output, progress reports (from another thread, in order) and outcome.
// With fewer threads or buffers than it asks for it goes on with what it gets, down to
// the sequential loop on the caller's thread; it throws nothing.
loop_result decrypt_file(record_reader& in, platform::output_stream& out, const cipher::block_cipher& blocks,
                         const progress_report& progress) noexcept;

}  // namespace vazazeva
