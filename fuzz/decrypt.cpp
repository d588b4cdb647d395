// The decryptor's whole path over the bytes of an encrypted file: header, password,
// count fields, block reads, inverse transform and the write of the counted cells. The
// oracle is a model of the record format written apart from format/reader.cpp, so that
// the two have to agree on every outcome, every count and every restored byte.
//
// Input: one byte L, then L bytes typed as the password (none: a fixed key), then the
// file. With libFuzzer a custom mutator keeps most inputs a well-formed file under
// their password, and varies its fields, white space, signs, digits, end mark and cut.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/keyentry.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "support/keyed_cipher.h"
#include "support/streams.h"
#include "vazazeva/decryptor.h"
#include "vazazeva/messages.h"

#include "check.h"
#include "typed_password.h"

namespace {

using format::header_status;
using format::record_end;
using run::loop_end;

// Bytes of 128 and more turn columns by their unsigned value.
cipher::line fixed_key() {
    cipher::line key{};
    for (std::size_t n = 0; n < key.size(); ++n) key[n] = static_cast<std::uint8_t>(n * 73 + 41);
    return key;
}


// The key vazazeva makes of this password for a file of this width; a refused one
// leaves the wiped key, which decrypts as well as any.
cipher::line key_for(std::span<const std::uint8_t> password, std::int16_t wide) {
    if (password.empty()) return fixed_key();
    cipher::line code{};
    fuzz::typed_password con(password);
    cipher::getcode(code, wide, con);
    return code;
}

struct fuzz_input {
    std::span<const std::uint8_t> password;
    std::span<const std::uint8_t> file;
};

fuzz_input split_input(std::span<const std::uint8_t> raw) {
    fuzz::byte_source source(raw);
    const std::span<const std::uint8_t> password = source.take(source.take());
    return {password, source.rest()};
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
    record_end end = record_end::input_used_up;  // how the records end
    std::vector<model_block> blocks;
    std::size_t cell_count = 0;
    std::size_t header_end = 0;
};

model_run run_model(std::span<const std::uint8_t> file) {
    model_run m;
    model_input in(file);
    const int stored = scan_fields(in, m.fields, 3);
    m.header_end = in.position();
    // The input ended inside the header: right behind the height, before its comma.
    const bool cut_before_last_comma = stored == 3 && in.at_end() && file[m.header_end - 1] != ',';
    if (stored < 1 || m.fields[0] != format::version_written) m.status = header_status::other_version;
    else if (stored < 3 || cut_before_last_comma) m.status = header_status::incomplete;
    else if (m.fields[1] < format::least_wide || m.fields[1] > format::most_wide || m.fields[2] < format::least_high ||
             m.fields[2] > format::most_high)
        m.status = header_status::bad_geometry;
    if (m.status != header_status::accepted) return m;

    m.cell_count = static_cast<std::size_t>(m.fields[1] * m.fields[2]);
    std::int64_t count = 0;
    for (;;) {
        const int got = scan_fields(in, &count, 1);
        if (got == -1) {
            m.end = record_end::input_used_up;
            return m;
        }
        if (in.remaining() < m.cell_count) {
            const bool mark = got == 0 && in.remaining() == 1 && in.peek() == 26;
            m.end = mark ? record_end::end_of_file_mark : record_end::cut_short;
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

// The restored bytes the model expects. The page transform is block_cipher's, which
// the differential target holds equal to the straightforward one; this target is about
// the records around it, so past the first blocks and the last only lengths are
// checked (nullopt holds the place of a block not restored here).
constexpr std::size_t restored_blocks_checked = 4;

std::vector<std::optional<std::vector<std::uint8_t>>> model_output(std::span<const std::uint8_t> file,
                                                                   const model_run& m, const cipher::line& key) {
    std::vector<std::optional<std::vector<std::uint8_t>>> restored(m.blocks.size());
    if (m.blocks.empty()) return restored;
    // One page at a time: the tables across pages are not built.
    const test_support::keyed_cipher blocks(key, static_cast<std::int16_t>(m.fields[1]),
                                            static_cast<std::int16_t>(m.fields[2]),
                                            cipher::batch_plan{cipher::best_path(), 1});
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        if (n + 1 >= restored_blocks_checked && n + 1 != m.blocks.size()) continue;
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(m.blocks[n].offset);
        std::vector<std::uint8_t> cells(first, first + static_cast<std::ptrdiff_t>(m.cell_count));
        test_support::decrypt_block(blocks, cells.data());
        cells.resize(model_kept(m.blocks[n].count, m.cell_count));
        restored[n] = std::move(cells);
    }
    return restored;
}

struct library_run {
    format::header h{};
    run::loop_result result{};
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> written_per_block;
    bool started = false;  // whether dst would have been replaced
};

// The program's loop, told to expect `expected_blocks` records and to use `processors`,
// its end taken as the run takes it: on one processor it runs on the caller's thread
// alone, on more with threads, and both must give the same records, hand-overs and
// outcome.
library_run run_library(platform::input_stream& in, test_support::memory_run_output& out, const cipher::line& key,
                        std::uint64_t expected_blocks, unsigned processors, std::uint64_t most_records) {
    library_run run;
    format::byte_reader reader(in);
    run.h = format::read_header(reader);
    if (run.h.status != header_status::accepted) return run;
    FUZZ_CHECK(run.h.wide >= format::least_wide && run.h.wide <= format::most_wide &&
               run.h.high >= format::least_high && run.h.high <= format::most_high);
    const auto wide = static_cast<std::int16_t>(run.h.wide);
    const auto high = static_cast<std::int16_t>(run.h.high);
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    run::batch_pipeline pipeline(cell_count, expected_blocks, processors);
    // The tables across pages only where a batch of this file can go across pages.
    const cipher::batch_plan plan{pipeline.plan().path,
                                  static_cast<std::size_t>(std::min<std::uint64_t>(pipeline.batch_blocks(), most_records))};
    const test_support::keyed_cipher blocks(key, wide, high, plan);
    run.result = out.records().ended(vazazeva::decrypt_file(reader, run.h, out.records(), blocks, pipeline));
    std::size_t handed = 0;
    for (const std::size_t at : out.handed_at()) {
        FUZZ_CHECK(at - handed <= cell_count);
        run.written_per_block.push_back(at - handed);
        handed = at;
    }
    run.output = out.bytes();
    run.started = out.started();
    return run;
}

// Two notices, either of them null: the same text, wherever each is kept.
bool same_notice(const char* one, const char* other) {
    if (one == nullptr || other == nullptr) return one == other;
    return std::strcmp(one, other) == 0;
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
    // A file cut inside a block is refused; a lone end-of-file mark is accepted; both
    // are said.
    FUZZ_CHECK(run.result.end == (m.end == record_end::cut_short ? loop_end::refused : loop_end::done));
    FUZZ_CHECK(same_notice(run.result.notice,
                           m.end == record_end::input_used_up ? nullptr : vazazeva::messages::unexpected_end));
    FUZZ_CHECK(run.result.error == 0);
    FUZZ_CHECK(run.result.blocks == static_cast<std::int64_t>(m.blocks.size()));
    FUZZ_CHECK(run.written_per_block.size() == m.blocks.size());
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        FUZZ_CHECK(format::kept_bytes(m.blocks[n].count, m.cell_count) == model_kept(m.blocks[n].count, m.cell_count));
        FUZZ_CHECK(run.written_per_block[n] == model_kept(m.blocks[n].count, m.cell_count));
    }
    const auto restored = model_output(file, m, key);
    std::size_t at = 0;
    for (std::size_t n = 0; n < m.blocks.size(); ++n) {
        if (restored[n].has_value())
            FUZZ_CHECK(std::equal(restored[n]->begin(), restored[n]->end(), run.output.begin() + static_cast<std::ptrdiff_t>(at)));
        at += run.written_per_block[n];
    }
    FUZZ_CHECK(run.output.size() == at);
    // dst is replaced by the first complete block or by an end that is no failure.
    FUZZ_CHECK(run.started == (!m.blocks.empty() || m.end != record_end::cut_short));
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

void check_same(const library_run& alone, const library_run& pipelined) {
    FUZZ_CHECK(alone.h.status == pipelined.h.status);
    FUZZ_CHECK(alone.result.end == pipelined.result.end);
    FUZZ_CHECK(alone.result.error == pipelined.result.error);
    FUZZ_CHECK(same_notice(alone.result.notice, pipelined.result.notice));
    FUZZ_CHECK(alone.result.blocks == pipelined.result.blocks);
    FUZZ_CHECK(alone.written_per_block == pipelined.written_per_block);
    FUZZ_CHECK(alone.output == pipelined.output);
    FUZZ_CHECK(alone.started == pipelined.started);
}

// Runs the loop on one processor, and when `processors` is not 0 on that many too, over
// the same input and output conditions.
struct pipelined_run {
    unsigned processors;  // 0: no run with threads
    std::uint64_t expected_blocks;
    std::uint64_t most_records;  // as many as the size of the file allows
};

template <typename Input, typename... Arguments>
library_run run_loops(pipelined_run pipelined, std::size_t room, const cipher::line& key, Arguments... arguments) {
    Input alone_in(arguments...);
    test_support::memory_run_output alone_out(room);
    library_run alone = run_library(alone_in, alone_out, key, 0, 1, pipelined.most_records);
    if (pipelined.processors != 0) {
        Input pipelined_in(arguments...);
        test_support::memory_run_output pipelined_out(room);
        check_same(alone, run_library(pipelined_in, pipelined_out, key, pipelined.expected_blocks,
                                      pipelined.processors, pipelined.most_records));
    }
    return alone;
}

// The size of byte_reader's buffer: the input is read in pieces of this size.
constexpr std::size_t reader_buffer = format::byte_reader::buffer_size;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> raw(data, size);
    const fuzz_input input = split_input(raw);
    // Choices made by the input's hash, so that a finding replays alike.
    const std::uint64_t h = fuzz::input_hash(raw);
    // One input in 64 is read from behind white space, which the header read skips,
    // that puts the reader's refill between two of its first bytes: small inputs reach
    // the buffer boundary inside a number, a count field or a block. Skipping 64 KiB a
    // byte at a time costs more than a dozen other runs, hence so few, and on one processor.
    const bool moved_input = ((h >> 2) & 63) == 0;
    // The loop with threads for one input in 8, on 2 to 5 processors: starting threads
    // costs more than the rest of a run.
    const unsigned processors = !moved_input && ((h >> 8) & 7) == 0 ? 2 + static_cast<unsigned>((h >> 11) & 3) : 0;
    std::vector<std::uint8_t> moved;
    std::span<const std::uint8_t> file = input.file;
    if (moved_input) {
        const std::size_t shift = static_cast<std::size_t>((h >> 13) % (std::min<std::size_t>(file.size(), 4096) + 1));
        moved.assign(reader_buffer - shift, ' ');
        moved.insert(moved.end(), file.begin(), file.end());
        file = moved;
    }

    // White space before the header only moves what the model finds behind it.
    model_run m = run_model(input.file);
    for (model_block& block : m.blocks) block.offset += file.size() - input.file.size();
    // The password is asked for once the header is accepted, for its width.
    const cipher::line key =
        m.status == header_status::accepted ? key_for(input.password, static_cast<std::int16_t>(m.fields[1])) : fixed_key();
    const cipher::line key_before = key;
    // What vazazeva tells the pipeline of the records to come: the bound from the size of
    // the file, nothing (no size to be had), or fewer (a file that grew since). It only
    // bounds the threads started.
    std::uint64_t expected_blocks = 0;
    std::uint64_t bound = 0;
    if (m.status == header_status::accepted) {
        bound = format::most_records(static_cast<std::int64_t>(file.size()), m.cell_count);
        const std::uint64_t pick = (h >> 20) % 3;
        expected_blocks = pick == 0 ? bound : pick == 1 || bound == 0 ? 0 : 1 + (h >> 40) % bound;
    }
    const pipelined_run pipelined{processors, expected_blocks, bound};
    const library_run clean = run_loops<test_support::memory_input>(pipelined, test_support::never, key, file);
    check_clean_run(file, m, key, clean);

    // One fault per input.
    const std::uint64_t place = h >> 24;
    if ((h & 1) == 0 && !file.empty()) {
        const std::size_t fail_at = static_cast<std::size_t>(place % file.size());
        check_read_failure(m, clean, run_loops<test_support::memory_input>(pipelined, test_support::never, key, file, fail_at),
                           fail_at);
    } else if ((h & 1) == 1 && !clean.output.empty()) {
        const std::size_t room = static_cast<std::size_t>(place % clean.output.size());
        check_write_failure(m, clean, run_loops<test_support::memory_input>(pipelined, room, key, file), room);
    }
    FUZZ_CHECK(key == key_before);
    return 0;
}

#ifdef DURADU_FUZZ_MUTATOR
// libFuzzer only: the replay program runs the inputs as they are.

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

class chooser {
public:
    explicit chooser(unsigned seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(engine_() % n); }
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine_()); }

private:
    std::minstd_rand engine_;
};

void append_text(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A field as the reader takes it, now and then dressed as it also takes it: white space
// before the number, a sign, leading zeros.
void append_field(std::vector<std::uint8_t>& out, std::int64_t value, chooser& c, std::vector<std::size_t>& fields) {
    static constexpr std::string_view white = " \t\n\v\f\r";
    fields.push_back(out.size());
    if (c.one_in(6))
        for (std::uint32_t n = 1 + c.below(3); n > 0; --n) out.push_back(static_cast<std::uint8_t>(white[c.below(6)]));
    if (value < 0) out.push_back('-');
    else if (c.one_in(8)) out.push_back('+');
    if (c.one_in(10))
        for (std::uint32_t n = 1 + c.below(3); n > 0; --n) out.push_back('0');
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    append_text(out, std::to_string(magnitude));
    out.push_back(',');
}

// What a count field says: mostly the truth, now and then what no encryptor writes.
std::int64_t count_for(std::size_t genuine, std::size_t cell_count, bool odd, chooser& c) {
    if (!odd || !c.one_in(3)) return static_cast<std::int64_t>(genuine);
    switch (c.below(6)) {
    case 0: return 0;
    case 1: return -static_cast<std::int64_t>(1 + c.below(1000));
    case 2: return static_cast<std::int64_t>(cell_count + 1 + c.below(3));
    case 3: return std::numeric_limits<std::int64_t>::max();
    case 4: return std::numeric_limits<std::int64_t>::min() + 1;
    default: return static_cast<std::int64_t>(c.below(static_cast<std::uint32_t>(cell_count) + 1));
    }
}

std::size_t blocks_wanted(std::size_t room, chooser& c) {
    if (room == 0 || c.one_in(16)) return 0;
    // Around the largest batch, which the pipeline takes when told nothing: one, just
    // over one, two (told the records, it takes smaller ones, which these span too).
    static const std::size_t batch = run::batch_pipeline::most_blocks_for(cipher::best_path());
    const std::size_t edges[] = {batch - 1, batch, batch + 1, 2 * batch, 2 * batch + 1};
    if (c.one_in(5)) return std::min(room, edges[c.below(5)]);
    if (c.one_in(2)) return std::min<std::size_t>(room, 1 + c.below(4));
    return 1 + c.below(static_cast<std::uint32_t>(std::min<std::size_t>(room, 2 * batch + 2)));
}

// Damage that stops the reader where the format has edges.
void damage(std::vector<std::uint8_t>& file, const std::vector<std::size_t>& fields, std::size_t header_end, chooser& c) {
    static constexpr std::string_view odd_bytes = " \t\n+-,0123456789\x1a";
    // Where a field began, or the end of a file cut before it.
    const std::size_t field_at = std::min(file.size(), fields[c.below(static_cast<std::uint32_t>(fields.size()))]);
    const auto odd_byte = [&c] { return static_cast<std::uint8_t>(odd_bytes[c.below(static_cast<std::uint32_t>(odd_bytes.size()))]); };
    switch (c.below(6)) {
    case 0:  // cut anywhere behind the header, the block being read then incomplete
        if (file.size() > header_end) file.resize(header_end + c.below(static_cast<std::uint32_t>(file.size() - header_end)));
        break;
    case 1:  // the copying tools' end-of-file mark, now and then with more behind it
        file.push_back(26);
        if (c.one_in(4)) file.push_back(c.byte());
        break;
    case 2:  // a count field and no block, or part of one
        append_text(file, std::to_string(c.below(20000)));
        if (!c.one_in(3)) file.push_back(',');
        for (std::uint32_t n = c.below(3) == 0 ? c.below(200) : 0; n > 0; --n) file.push_back(c.byte());
        break;
    case 3:  // a byte inserted where a field begins
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(field_at), odd_byte());
        break;
    case 4: {  // the byte a field ends with, changed
        const auto comma = std::find(file.begin() + static_cast<std::ptrdiff_t>(field_at), file.end(), ',');
        if (comma != file.end()) *comma = odd_byte();
        break;
    }
    default:  // a cut just behind where a field begins
        file.resize(std::min(file.size(), field_at + c.below(4)));
        break;
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    chooser c(seed);
    if (max_size < 16 || c.one_in(5)) return LLVMFuzzerMutate(data, size, max_size);

    const fuzz_input now = split_input(std::span<const std::uint8_t>(data, size));
    const model_run m = run_model(now.file);
    std::int64_t wide = m.fields[1];
    std::int64_t high = m.fields[2];
    if (m.status != header_status::accepted || c.one_in(8)) {
        const bool small = !c.one_in(3);  // small pages fill several batches within max_len
        wide = small ? 2 + c.below(11) : 2 + c.below(99);
        high = small ? 1 + c.below(8) : 1 + c.below(100);
    }

    std::vector<std::uint8_t> password(now.password.begin(), now.password.end());
    if (c.one_in(6)) {
        const std::size_t most = 120;
        password.resize(most);
        password.resize(LLVMFuzzerMutate(password.data(), std::min(now.password.size(), most), most));
    }
    if (c.one_in(16)) password.clear();
    if (password.size() > 255) password.resize(255);

    std::vector<std::uint8_t> file;
    std::vector<std::size_t> fields;
    const bool odd_header = c.one_in(16);
    const std::int64_t version = format::version_written;
    append_field(file, odd_header && c.one_in(2) ? version + 1 - 2 * static_cast<std::int64_t>(c.below(2)) : version, c, fields);
    append_field(file, odd_header && c.one_in(2) ? static_cast<std::int64_t>(c.below(103)) - 1 : wide, c, fields);
    append_field(file, odd_header && c.one_in(2) ? static_cast<std::int64_t>(c.below(103)) - 1 : high, c, fields);
    const std::size_t header_end = file.size();

    const auto page_wide = static_cast<std::int16_t>(std::clamp<std::int64_t>(wide, format::least_wide, format::most_wide));
    const auto page_high = static_cast<std::int16_t>(std::clamp<std::int64_t>(high, format::least_high, format::most_high));
    const std::size_t cell_count = cipher::cells_per_block(page_wide, page_high);
    const std::size_t used = 1 + password.size() + header_end;
    const std::size_t room = max_size > used ? (max_size - used) / (cell_count + 8) : 0;
    const std::size_t wanted = blocks_wanted(room, c);

    // The transform is a permutation of the page: any W x H bytes are the encryption of
    // some page under any key, so the cells are the old file's bytes behind its header.
    const std::span<const std::uint8_t> source = now.file.size() > m.header_end ? now.file.subspan(m.header_end) : now.file;
    const bool odd_counts = c.one_in(4);
    std::size_t taken = c.below(static_cast<std::uint32_t>(source.size()) + 1);
    for (std::size_t n = 0; n < wanted; ++n) {
        const std::size_t genuine = n + 1 < wanted ? cell_count : 1 + c.below(static_cast<std::uint32_t>(cell_count));
        append_field(file, count_for(genuine, cell_count, odd_counts, c), c, fields);
        for (std::size_t cell = 0; cell < cell_count; ++cell)
            file.push_back(!source.empty() && !c.one_in(64) ? source[taken++ % source.size()] : c.byte());
    }
    for (std::uint32_t n = c.one_in(2) ? 1 + c.below(2) : 0; n > 0; --n) damage(file, fields, header_end, c);

    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(password.size())};
    out.insert(out.end(), password.begin(), password.end());
    out.insert(out.end(), file.begin(), file.end());
    out.resize(std::min(out.size(), max_size));
    std::copy(out.begin(), out.end(), data);
    return out.size();
}
#endif
