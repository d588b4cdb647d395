// The decryptor's whole path over the bytes of an encrypted file: header, count fields,
// block reads, inverse transform and the write of the counted cells. The oracle is a
// model of the record format written apart from vazazeva/reader.cpp, so that the two
// have to agree on every outcome, every count and every restored byte.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "fuzz/check.h"
#include "tests/support/streams.h"
#include "platform/streams.h"
#include "vazazeva/decryptor.h"
#include "format/format.h"

namespace {

using format::header_status;
using io::loop_end;

// Bytes of 128 and more turn columns by their unsigned value.
cipher::line fixed_key() {
    cipher::line key{};
    for (std::size_t n = 0; n < key.size(); ++n) key[n] = static_cast<std::uint8_t>(n * 73 + 41);
    return key;
}

// ---- The model: the formatted read as the C library documents it. ----

class model_input {
public:
    explicit model_input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool at_end() const { return position_ >= bytes_.size(); }
    int peek() const { return at_end() ? -1 : bytes_[position_]; }
    void skip() { ++position_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    void advance(std::size_t count) { position_ += count; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

bool white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(int c) { return c >= '0' && c <= '9'; }

enum class scan { stored, mismatch, ended };

// The true value of the digits, clamped to the 64-bit range.
scan scan_number(model_input& in, std::int64_t& value) {
    while (white(in.peek())) in.skip();
    if (in.at_end()) return scan::ended;
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.skip();
        if (in.at_end()) return scan::ended;
    }
    if (!digit(in.peek())) return scan::mismatch;
    std::int64_t v = 0;
    bool saturated = false;
    while (digit(in.peek())) {
        const int d = in.peek() - '0';
        saturated = saturated || __builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -d : d, &v);
        in.skip();
    }
    value = !saturated ? v : negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return scan::stored;
}

int scan_fields(model_input& in, std::int64_t* values, int count) {
    int stored = 0;
    for (int n = 0; n < count; ++n) {
        const scan s = scan_number(in, values[n]);
        if (s == scan::ended) return stored == 0 ? -1 : stored;
        if (s == scan::mismatch) return stored;
        ++stored;
        if (in.peek() != ',') return stored;
        in.skip();
    }
    return stored;
}

struct model_block {
    std::size_t offset;  // of its first cell
    std::int64_t count;
};

struct model_run {
    header_status status = header_status::accepted;
    std::int64_t fields[3] = {0, 0, 0};
    loop_end end = loop_end::input_used_up;
    std::vector<model_block> blocks;
    std::size_t cell_count = 0;
};

model_run run_model(std::span<const std::uint8_t> file) {
    model_run m;
    model_input in(file);
    const int stored = scan_fields(in, m.fields, 3);
    if (stored < 1 || m.fields[0] != format::version) m.status = header_status::other_version;
    else if (stored < 3) m.status = header_status::incomplete;
    else if (m.fields[1] < format::least_wide || m.fields[1] > format::most_wide || m.fields[2] < format::least_high ||
             m.fields[2] > format::most_high)
        m.status = header_status::bad_geometry;
    if (m.status != header_status::accepted) return m;

    m.cell_count = static_cast<std::size_t>(m.fields[1] * m.fields[2]);
    std::int64_t count = 0;
    for (;;) {
        const int got = scan_fields(in, &count, 1);
        if (got == -1) {
            m.end = loop_end::input_used_up;
            return m;
        }
        if (in.remaining() < m.cell_count) {
            const bool mark = got == 0 && in.remaining() == 1 && in.peek() == 26;
            m.end = mark ? loop_end::end_of_file_mark : loop_end::cut_short;
            return m;
        }
        m.blocks.push_back({in.position(), count});
        in.advance(m.cell_count);
    }
}

std::size_t model_kept(std::int64_t count, std::size_t cell_count) {
    if (count <= 0) return 0;
    if (static_cast<std::uint64_t>(count) >= cell_count) return cell_count;
    return static_cast<std::size_t>(count);
}

// The restored bytes the model expects, through the reference transform. The
// reference is slow: past the first blocks and the last, only lengths are checked
// (nullopt holds the place of a block not restored here).
constexpr std::size_t restored_blocks_checked = 4;

std::vector<std::optional<std::vector<std::uint8_t>>> model_output(std::span<const std::uint8_t> file,
                                                                   const model_run& m, const cipher::line& key) {
    std::vector<std::optional<std::vector<std::uint8_t>>> restored(m.blocks.size());
    const auto wide = static_cast<std::int16_t>(m.fields[1]);
    const auto high = static_cast<std::int16_t>(m.fields[2]);
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        if (n + 1 >= restored_blocks_checked && n + 1 != m.blocks.size()) continue;
        std::vector<std::uint8_t> cells(m.cell_count);
        cipher::page p{};
        cipher::scatter_cells(file.data() + m.blocks[n].offset, p, wide, high);
        cipher::unshuffle(p, key, wide, high);
        cipher::gather_cells(p, cells.data(), wide, high);
        cells.resize(model_kept(m.blocks[n].count, m.cell_count));
        restored[n] = std::move(cells);
    }
    return restored;
}

struct library_run {
    format::header h{};
    io::loop_result result{};
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> written_per_block;
    bool started = false;  // whether dst would have been replaced
};

// The sequential loop, or the pipelined one that the program runs; both must give the
// same records, progress reports and outcome.
enum class loop_kind { sequential, pipelined };

library_run run_library(platform::input_stream& in, test_support::memory_output& out, const cipher::line& key, loop_kind kind) {
    library_run run;
    format::record_reader reader(in);
    run.h = format::read_header(reader);
    if (run.h.status != header_status::accepted) return run;
    FUZZ_CHECK(run.h.wide >= format::least_wide && run.h.wide <= format::most_wide &&
               run.h.high >= format::least_high && run.h.high <= format::most_high);
    const auto wide = static_cast<std::int16_t>(run.h.wide);
    const auto high = static_cast<std::int16_t>(run.h.high);
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    // Exactly the room the decryptor is promised, on the heap, so that an overrun is caught.
    const auto cells = std::make_unique<std::uint8_t[]>(cell_count);
    const cipher::block_cipher blocks(key, wide, high);
    std::size_t reported = 0;
    const io::progress_report progress = [&](std::int64_t block_number) {
        FUZZ_CHECK(block_number == static_cast<std::int64_t>(run.written_per_block.size()) + 1);
        const std::size_t written = out.bytes().size() - reported;
        FUZZ_CHECK(written <= cell_count);
        run.written_per_block.push_back(written);
        reported = out.bytes().size();
    };
    run.result = kind == loop_kind::sequential ? vazazeva::decrypt_blocks(reader, out, blocks, cells.get(), progress)
                                               : vazazeva::decrypt_file(reader, out, blocks, progress);
    run.output = out.bytes();
    run.started = out.started();
    return run;
}

bool is_prefix(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& whole) {
    return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

std::size_t kept_through(const model_run& m, std::size_t blocks) {
    std::size_t sum = 0;
    for (std::size_t n = 0; n < blocks; ++n) sum += model_kept(m.blocks[n].count, m.cell_count);
    return sum;
}

void check_clean_run(std::span<const std::uint8_t> file, const model_run& m, const cipher::line& key,
                     const library_run& run) {
    FUZZ_CHECK(run.h.status == m.status);
    FUZZ_CHECK(run.h.version == m.fields[0] && run.h.wide == m.fields[1] && run.h.high == m.fields[2]);
    if (m.status != header_status::accepted) return;
    FUZZ_CHECK(run.result.end == m.end);
    FUZZ_CHECK(run.result.error == 0);
    FUZZ_CHECK(run.result.blocks == static_cast<std::int64_t>(m.blocks.size()));
    FUZZ_CHECK(run.written_per_block.size() == m.blocks.size());
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        FUZZ_CHECK(vazazeva::kept_bytes(m.blocks[n].count, m.cell_count) == model_kept(m.blocks[n].count, m.cell_count));
        FUZZ_CHECK(run.written_per_block[n] == model_kept(m.blocks[n].count, m.cell_count));
    }
    const auto restored = model_output(file, m, key);
    std::size_t at = 0;
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        const std::size_t kept = run.written_per_block[n];
        if (restored[n].has_value())
            FUZZ_CHECK(std::equal(restored[n]->begin(), restored[n]->end(), run.output.begin() + static_cast<std::ptrdiff_t>(at)));
        at += kept;
    }
    FUZZ_CHECK(run.output.size() == at);
    // dst is replaced by the first complete block or by an end that is no failure.
    const bool ended_well = m.end == loop_end::input_used_up || m.end == loop_end::end_of_file_mark;
    FUZZ_CHECK(run.started == (!m.blocks.empty() || ended_well));
}

// A read failure is never taken for the end of the input, and what was written is
// whole blocks of what a clean run writes, none of them from behind the failure.
void check_read_failure(const model_run& m, const library_run& clean, const library_run& run, std::size_t fail_at) {
    if (m.status != header_status::accepted) {
        FUZZ_CHECK(run.h.status == m.status || run.h.status == header_status::read_failed);
        return;
    }
    if (run.h.status == header_status::read_failed) return;
    FUZZ_CHECK(run.h.status == header_status::accepted);
    FUZZ_CHECK(run.result.end == loop_end::read_failed);
    FUZZ_CHECK(run.result.error == EIO);
    std::size_t readable = 0;
    while (readable < m.blocks.size() && m.blocks[readable].offset + m.cell_count <= fail_at) ++readable;
    FUZZ_CHECK(run.result.blocks >= 0 && static_cast<std::size_t>(run.result.blocks) <= readable);
    FUZZ_CHECK(run.written_per_block.size() == static_cast<std::size_t>(run.result.blocks));
    FUZZ_CHECK(run.output.size() == kept_through(m, static_cast<std::size_t>(run.result.blocks)));
    FUZZ_CHECK(is_prefix(run.output, clean.output));
    FUZZ_CHECK(run.started == (run.result.blocks > 0));
}

// The loop stops at the first write that fails; the blocks before it are out whole.
void check_write_failure(const model_run& m, const library_run& clean, const library_run& run, std::size_t room) {
    FUZZ_CHECK(run.h.status == header_status::accepted);
    std::size_t fitting = 0;
    std::size_t written = 0;
    while (fitting < m.blocks.size() && written + model_kept(m.blocks[fitting].count, m.cell_count) <= room)
        written += model_kept(m.blocks[fitting++].count, m.cell_count);
    FUZZ_CHECK(fitting < m.blocks.size());  // room is less than a clean run writes
    FUZZ_CHECK(run.result.end == loop_end::write_failed);
    FUZZ_CHECK(run.result.error == ENOSPC);
    FUZZ_CHECK(run.result.blocks == static_cast<std::int64_t>(fitting));
    FUZZ_CHECK(run.output.size() == written);
    FUZZ_CHECK(is_prefix(run.output, clean.output));
}

void check_same(const library_run& sequential, const library_run& pipelined) {
    FUZZ_CHECK(sequential.h.status == pipelined.h.status);
    FUZZ_CHECK(sequential.result.end == pipelined.result.end);
    FUZZ_CHECK(sequential.result.error == pipelined.result.error);
    FUZZ_CHECK(sequential.result.blocks == pipelined.result.blocks);
    FUZZ_CHECK(sequential.written_per_block == pipelined.written_per_block);
    FUZZ_CHECK(sequential.output == pipelined.output);
    FUZZ_CHECK(sequential.started == pipelined.started);
}

// Runs both loops over the same input and output conditions.
template <typename Input, typename... Arguments>
library_run run_both(std::size_t room, const cipher::line& key, Arguments... arguments) {
    Input sequential_in(arguments...);
    test_support::memory_output sequential_out(room);
    library_run sequential = run_library(sequential_in, sequential_out, key, loop_kind::sequential);
    Input pipelined_in(arguments...);
    test_support::memory_output pipelined_out(room);
    check_same(sequential, run_library(pipelined_in, pipelined_out, key, loop_kind::pipelined));
    return sequential;
}

// The size of record_reader's buffer: the input is read in pieces of this size.
constexpr std::size_t reader_buffer = std::size_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> raw(data, size);
    static const cipher::line key = fixed_key();
    const cipher::line key_before = key;
    // Choices made by the input's hash, so that a finding replays alike.
    const std::uint64_t h = fuzz::input_hash(raw);

    // Every other input is read from behind white space, which the header read skips,
    // that puts the reader's refill between two of its first bytes: small inputs reach
    // the buffer boundary inside a number, a count field or a block.
    std::vector<std::uint8_t> moved;
    std::span<const std::uint8_t> file = raw;
    if ((h & 2) != 0) {
        const std::size_t shift = static_cast<std::size_t>((h >> 8) % (std::min<std::size_t>(size, 4096) + 1));
        moved.assign(reader_buffer - shift, ' ');
        moved.insert(moved.end(), raw.begin(), raw.end());
        file = moved;
    }

    const model_run m = run_model(file);
    const library_run clean = run_both<test_support::memory_input>(test_support::never, key, file);
    check_clean_run(file, m, key, clean);

    // One fault per input.
    const std::uint64_t place = h >> 24;
    if ((h & 1) == 0 && !file.empty()) {
        const std::size_t fail_at = static_cast<std::size_t>(place % file.size());
        check_read_failure(m, clean, run_both<test_support::memory_input>(test_support::never, key, file, fail_at), fail_at);
    } else if ((h & 1) == 1 && !clean.output.empty()) {
        const std::size_t room = static_cast<std::size_t>(place % clean.output.size());
        check_write_failure(m, clean, run_both<test_support::memory_input>(room, key, file), room);
    }
    FUZZ_CHECK(key == key_before);
    return 0;
}
