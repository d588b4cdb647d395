// The programs' block loops run over memory for one test case, on the caller's thread:
// the case's geometry and page cipher, and what a run of either loop left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "duradu/encryptor.h"
#include "format/format.h"
#include "run/batch_pipeline.h"
#include "run/ends.h"
#include "support/keyed_cipher.h"
#include "support/random_data.h"
#include "support/streams.h"
#include "vazazeva/decryptor.h"

namespace test_support {

// A geometry and a page cipher under a key drawn from the case's engine, with key tables
// of its own.
struct cipher_case {
    cipher_case(int wide_cells, int high_cells, std::mt19937& engine)
        : wide(static_cast<std::int16_t>(wide_cells)), high(static_cast<std::int16_t>(high_cells)),
          cell_count(cipher::cells_per_block(wide, high)), key(test_data::random_key(engine)),
          page_cipher(key, wide, high) {}

    const std::int16_t wide;
    const std::int16_t high;
    const std::size_t cell_count;
    const cipher::line key;
    const keyed_cipher page_cipher;
};

// What a run of a block loop left, its end taken as the run takes it: its result, the
// bytes of its output, how many of them there were as each record was handed over, and
// whether the output began (before that, dst is as it was).
struct loop_run {
    run::loop_result result{};
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> handed_at;
    bool started = false;
};

inline loop_run left_by(const run::loop_result& result, memory_run_output& out) {
    return {out.records().ended(result), out.bytes(), out.handed_at(), out.started()};
}

// encrypt_file over `plain`: header and records.
inline loop_run encrypt_in_memory(const std::vector<std::uint8_t>& plain, const cipher::block_cipher& page_cipher,
                                  duradu::filler_source fillers) {
    memory_input in(plain);
    memory_run_output out;
    run::batch_pipeline pipeline(cipher::cells_per_block(page_cipher.wide(), page_cipher.high()), 0, 1);
    return left_by(duradu::encrypt_file(in, out.records(), page_cipher, fillers, pipeline), out);
}

// decrypt_file over records behind a header already read: the restored bytes.
inline loop_run decrypt_in_memory(const std::vector<std::uint8_t>& records, const cipher::block_cipher& page_cipher) {
    memory_input in(records);
    format::byte_reader reader(in);
    memory_run_output out;
    run::batch_pipeline pipeline(cipher::cells_per_block(page_cipher.wide(), page_cipher.high()), 0, 1);
    return left_by(vazazeva::decrypt_file(reader, accepted_header(page_cipher.wide(), page_cipher.high()),
                                          out.records(), page_cipher, pipeline),
                   out);
}

}  // namespace test_support
