// The decryptor's block loop, over streams the caller owns.
#pragma once

#include <cstdint>

#include "cipher/block_cipher.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "run/ends.h"
#include "run/record_output.h"

namespace vazazeva {

// Reads the records behind the header `h`, read from `in` and accepted, a batch at a
// time; transforms them in the header's geometry, which is page_cipher's, on the
// pipeline's threads (or the caller's) and writes the bytes each keeps to `out` in
// order, each complete block handed over, even one that keeps nothing. The end is done
// where the records end (a lone end-of-file mark in place of the next one included),
// refused when the file is cut inside a block; both of the last are said in the
// result's notice. Throws nothing.
run::loop_result decrypt_file(format::byte_reader& in, const format::header& h, run::record_output& out,
                              const cipher::block_cipher& page_cipher, run::batch_pipeline& pipeline) noexcept;

}  // namespace vazazeva
