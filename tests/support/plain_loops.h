// The tests' own block loops: one block at a time on the calling thread, the records
// written and read with nothing of the programs' but the page transform, the fillers'
// rule and the count field read, and handed to the run's output as the programs' are.
// The programs' loops, batched and threaded, must give exactly what these give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/ends.h"
#include "run/record_output.h"
#include "support/keyed_cipher.h"
#include "vazazeva/messages.h"

namespace test_support {

// Header with the first record, or alone for an empty input; each record its count and
// cells, the last block's fillers copied from the page as the block before left it.
inline run::loop_result encrypt_plainly(platform::input_stream& in, run::record_output& out,
                                        const cipher::block_cipher& page_cipher, duradu::filler_source fillers) {
    const std::int16_t wide = page_cipher.wide();
    const std::int16_t high = page_cipher.high();
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    std::vector<std::uint8_t> cells(cell_count, 0);
    auto put = [&out](const char* text) {
        return out.write(reinterpret_cast<const std::uint8_t*>(text), std::char_traits<char>::length(text));
    };
    char text[32];
    std::snprintf(text, sizeof text, "3,%d,%d,", wide, high);
    std::int64_t records = 0;
    for (;;) {
        const std::size_t genuine = in.read(cells.data(), cell_count);
        if (in.status() == platform::read_status::failed) return {run::loop_end::read_failed, in.error(), records};
        if (genuine == 0) {
            if (records == 0 && !put(text)) return {run::loop_end::write_failed, out.error(), records};
            return {run::loop_end::done, 0, records};
        }
        duradu::add_fillers(cells.data(), genuine, wide, high, fillers);
        encrypt_block(page_cipher, cells.data());
        if (records == 0 && !put(text)) return {run::loop_end::write_failed, out.error(), records};
        std::snprintf(text, sizeof text, "%zu,", genuine);
        if (!put(text) || !out.write(cells.data(), cell_count) || !out.record_handed())
            return {run::loop_end::write_failed, out.error(), records};
        ++records;
        if (genuine < cell_count) return {run::loop_end::done, 0, records};
    }
}

// The records behind a header already read: each block restored, its kept bytes written.
inline run::loop_result decrypt_plainly(format::byte_reader& in, run::record_output& out,
                                        const cipher::block_cipher& page_cipher) {
    const std::size_t cell_count = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    std::vector<std::uint8_t> cells(cell_count, 0);
    std::int64_t count = 0;
    std::int64_t blocks = 0;
    for (;;) {
        const int fields = format::read_fields(in, &count, 1);
        if (in.failed()) return {run::loop_end::read_failed, in.error(), blocks};
        if (fields == -1) return {run::loop_end::done, 0, blocks};
        const std::size_t got = in.read(cells.data(), cell_count);
        if (in.failed()) return {run::loop_end::read_failed, in.error(), blocks};
        if (got < cell_count) {
            const bool mark = fields == 0 && got == 1 && cells[0] == 26;
            return {mark ? run::loop_end::done : run::loop_end::refused, 0, blocks, vazazeva::messages::unexpected_end};
        }
        decrypt_block(page_cipher, cells.data());
        const std::size_t kept = count <= 0 ? 0 : count < static_cast<std::int64_t>(cell_count)
                                                      ? static_cast<std::size_t>(count)
                                                      : cell_count;
        if ((kept != 0 && !out.write(cells.data(), kept)) || !out.record_handed())
            return {run::loop_end::write_failed, out.error(), blocks};
        ++blocks;
    }
}

}  // namespace test_support
