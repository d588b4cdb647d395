// The decryptor's block loop, over streams the caller owns.
#pragma once

#include <cstdint>

#include "cipher/block_cipher.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "run/ends.h"

namespace vazazeva {

// Reads the records behind the header `h`, read from `in` and accepted, a batch at a
// time; transforms them in the header's geometry, which is page_cipher's, on the
// pipeline's threads (or the caller's) and writes the bytes each keeps in order, each
// block reported once handed to `out`. The output begins with the first complete
// block, or at an end that is no failure (a header alone, or one end-of-file mark); a
// run cut short or failing before its first block leaves it as it was. Throws nothing.
run::loop_result decrypt_file(format::byte_reader& in, const format::header& h, platform::output_stream& out,
                              const cipher::block_cipher& page_cipher, run::progress_report progress,
                              run::batch_pipeline& pipeline) noexcept;

}  // namespace vazazeva
