// Encrypt, then decrypt, arbitrary data under an arbitrary password and geometry: the
// programs' block loops over memory, on one processor and on several, must give the data
// back, in records of the format duradu writes, and the same records as the tests' plain
// loop.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/keyentry.h"
#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "duradu/geometry.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "support/keyed_cipher.h"
#include "support/plain_loops.h"
#include "support/streams.h"
#include "vazazeva/decryptor.h"

#include "check.h"
#include "typed_password.h"

namespace {


// The header, then the count field of each record: the text a file of `size` bytes
// holds between its cells.
std::vector<std::string> expected_fields(std::size_t size, std::size_t cell_count, std::int16_t wide,
                                         std::int16_t high) {
    char text[40];
    const int length = std::snprintf(text, sizeof text, "3,%d,%d,", wide, high);
    std::vector<std::string> fields{std::string(text, static_cast<std::size_t>(length))};
    for (std::size_t done = 0; done < size; done += cell_count) {
        const std::size_t count = size - done < cell_count ? size - done : cell_count;
        const int n = std::snprintf(text, sizeof text, "%zu,", count);
        fields.emplace_back(text, static_cast<std::size_t>(n));
    }
    return fields;
}


struct sealed_file {
    run::loop_result result{};
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> handed_at;  // the output's size as each record was handed over
};

// Header and records of `plain`, read with a failure at fail_at, into room for `room`
// bytes; by the tests' plain loop when processors is 0, else by the program's loop, told
// to expect `expected_blocks` records and to use that many processors.
sealed_file seal(std::span<const std::uint8_t> plain, std::size_t fail_at, std::size_t room,
                 const cipher::block_cipher& blocks, std::int16_t wide, std::int16_t high, std::uint16_t seed,
                 unsigned processors, std::uint64_t expected_blocks) {
    sealed_file sealed;
    test_support::memory_input in(plain, fail_at);
    test_support::memory_run_output out(room);
    duradu::filler_engine fillers(seed);
    if (processors != 0) {
        run::batch_pipeline pipeline(cipher::cells_per_block(wide, high), expected_blocks, processors);
        sealed.result = duradu::encrypt_file(in, out.records(), blocks, fillers, pipeline);
    } else {
        sealed.result = test_support::encrypt_plainly(in, out.records(), blocks, fillers);
    }
    sealed.result = out.records().ended(sealed.result);
    sealed.bytes = out.bytes();
    sealed.handed_at = out.handed_at();
    return sealed;
}

void check_same(const sealed_file& one, const sealed_file& other) {
    FUZZ_CHECK(one.result.end == other.result.end);
    FUZZ_CHECK(one.result.error == other.result.error);
    FUZZ_CHECK(one.result.blocks == other.result.blocks);
    FUZZ_CHECK(one.handed_at == other.handed_at);
}

bool starts_with(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& head, std::size_t length) {
    // memcmp may not be given the null data() of an empty vector, even for no bytes.
    if (length == 0) return true;
    return whole.size() >= length && head.size() >= length && std::memcmp(whole.data(), head.data(), length) == 0;
}

// One fault per input, placed by its hash: a read error loses the block being read and
// keeps the records before it (the header too, when there are none); a full output
// stops at the header or record that does not fit.
// Either way the loops agree, and what they wrote is the start of the clean file.
void check_faults(std::span<const std::uint8_t> plain, const sealed_file& clean, const cipher::block_cipher& blocks,
                  std::int16_t wide, std::int16_t high, std::uint16_t seed, unsigned processors,
                  std::uint64_t expected_blocks) {
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    const std::vector<std::string> fields = expected_fields(plain.size(), cell_count, wide, high);
    std::vector<std::size_t> ends{fields[0].size()};  // where the header and each record end
    for (std::size_t n = 1; n < fields.size(); ++n) ends.push_back(ends.back() + fields[n].size() + cell_count);
    // Each record is handed over where it ends, the first `records` of them.
    auto handed_at_ends = [&ends](const sealed_file& s, std::size_t records) {
        return s.handed_at.size() == records && std::equal(s.handed_at.begin(), s.handed_at.end(), ends.begin() + 1);
    };
    const std::uint64_t h = fuzz::input_hash(plain);
    for (const bool threaded : {false, true}) {
        if (threaded && processors == 0) break;
        const unsigned run_on = threaded ? processors : 1;
        if ((h & 1) == 0 && !plain.empty()) {
            const std::size_t fail_at = static_cast<std::size_t>((h >> 1) % plain.size());
            const sealed_file s = seal(plain, fail_at, test_support::never, blocks, wide, high, seed, run_on, expected_blocks);
            const std::size_t kept = fail_at / cell_count;
            FUZZ_CHECK(s.result.end == run::loop_end::read_failed);
            FUZZ_CHECK(s.result.error == EIO);
            FUZZ_CHECK(s.result.blocks == static_cast<std::int64_t>(kept));
            FUZZ_CHECK(handed_at_ends(s, kept));
            // The header goes out with the first record: without one, nothing at all.
            const std::size_t written = kept == 0 ? 0 : ends[kept];
            FUZZ_CHECK(s.bytes.size() == written);
            FUZZ_CHECK(starts_with(s.bytes, clean.bytes, written));
        } else if ((h & 1) == 1) {
            // Room for less than the clean file, the header alone included.
            const std::size_t room = static_cast<std::size_t>((h >> 1) % ends.back());
            const sealed_file s = seal(plain, test_support::never, room, blocks, wide, high, seed, run_on, expected_blocks);
            std::size_t fitting = 0;
            while (fitting + 1 < ends.size() && ends[fitting + 1] <= room) ++fitting;
            FUZZ_CHECK(s.result.end == run::loop_end::write_failed);
            FUZZ_CHECK(s.result.error == ENOSPC);
            FUZZ_CHECK(s.result.blocks == static_cast<std::int64_t>(fitting));
            FUZZ_CHECK(handed_at_ends(s, fitting));
            // A write that does not fit fails whole: a header without room leaves nothing.
            if (room < ends[0]) FUZZ_CHECK(s.bytes.empty());
            else FUZZ_CHECK(s.bytes.size() >= ends[fitting] && s.bytes.size() < ends[fitting + 1]);
            FUZZ_CHECK(starts_with(s.bytes, clean.bytes, s.bytes.size()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_source source(std::span<const std::uint8_t>(data, size));
    const std::int16_t wide = fuzz::width_from(source.take());
    const std::int16_t high = fuzz::height_from(source.take());
    const auto seed = static_cast<std::uint16_t>(source.take() | source.take() << 8);
    const std::span<const std::uint8_t> password = source.take(source.take());
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    // Two of the largest batches and a few blocks more reach every turn of both loops
    // (smaller batches are more of them); a longer plain text of small pages only
    // repeats them, at a cost that grows with every record.
    const std::size_t most_blocks = 2 * run::batch_pipeline::most_blocks_for(cipher::best_path()) + 3;
    const std::span<const std::uint8_t> rest = source.rest();
    const std::span<const std::uint8_t> plain = rest.first(std::min(rest.size(), most_blocks * cell_count));
    // The loops on 2 to 5 processors for one input in 32, chosen by the hash: their three
    // runs with threads cost four times the rest. On one processor they run for all, and
    // the plain loop seals one input in 4 to compare.
    const std::uint64_t choice = fuzz::input_hash(std::span<const std::uint8_t>(data, size));
    const bool with_pipeline = (choice >> 59) == 0;
    const unsigned processors = with_pipeline ? 2 + static_cast<unsigned>((choice >> 60) & 3) : 0;
    const bool with_plain_loop = ((choice >> 20) & 3) == 0;
    // What each program tells its pipeline of the records to come: the count from the
    // size of the file, nothing (no size to be had), or fewer (a file that grew since).
    // It only bounds the threads started.
    const std::uint64_t pick = (choice >> 40) % 3;
    const auto expected = [pick, choice](std::uint64_t count) -> std::uint64_t {
        return pick == 0 ? count : pick == 1 || count == 0 ? 0 : 1 + (choice >> 42) % count;
    };
    const std::uint64_t expected_sealed = expected(static_cast<std::uint64_t>(
        format::records_for(static_cast<std::int64_t>(plain.size()), cell_count)));

    // A refused password leaves the wiped key, which must round-trip as well as any.
    cipher::line code;
    fuzz::typed_password con(password);
    cipher::getcode(code, wide, con);
    const cipher::line code_before = code;

    // The program's loop on one processor and on several, and the plain loop: the same
    // records, fillers included, from the same seed.
    // One cipher seals every run, as one does a whole file in duradu.
    // The tables across pages only where a batch of this plain text can go across pages.
    const std::size_t records = (plain.size() + cell_count - 1) / cell_count;
    const std::size_t batch = run::batch_pipeline::batch_blocks_for(expected_sealed, cipher::best_path());
    const test_support::keyed_cipher sealing(code, wide, high, cipher::batch_plan{cipher::best_path(), std::min(batch, records)});
    const sealed_file clean =
        seal(plain, test_support::never, test_support::never, sealing, wide, high, seed, 1, expected_sealed);
    if (with_plain_loop) {
        const sealed_file plainly =
            seal(plain, test_support::never, test_support::never, sealing, wide, high, seed, 0, expected_sealed);
        check_same(clean, plainly);
        FUZZ_CHECK(clean.bytes == plainly.bytes);
    }
    if (with_pipeline) {
        const sealed_file clean_threaded =
            seal(plain, test_support::never, test_support::never, sealing, wide, high, seed, processors, expected_sealed);
        check_same(clean, clean_threaded);
        FUZZ_CHECK(clean.bytes == clean_threaded.bytes);
    }
    FUZZ_CHECK(clean.result.end == run::loop_end::done);
    FUZZ_CHECK(clean.result.blocks == static_cast<std::int64_t>(records));
    FUZZ_CHECK(clean.handed_at.size() == records);

    // Header and count fields exactly where the format puts them; cells between them.
    const std::vector<std::string> fields = expected_fields(plain.size(), cell_count, wide, high);
    const std::vector<std::uint8_t>& file = clean.bytes;
    std::size_t at = 0;
    for (std::size_t n = 0; n < fields.size(); ++n) {
        if (n > 1) at += cell_count;
        FUZZ_CHECK(file.size() >= at + fields[n].size());
        FUZZ_CHECK(std::memcmp(file.data() + at, fields[n].data(), fields[n].size()) == 0);
        at += fields[n].size();
    }
    if (fields.size() > 1) at += cell_count;
    FUZZ_CHECK(file.size() == at);

    for (const bool threaded : {false, true}) {
        if (threaded && !with_pipeline) break;
        test_support::memory_input in(file);
        format::byte_reader reader(in);
        const format::header h = format::read_header(reader);
        FUZZ_CHECK(h.status == format::header_status::accepted);
        FUZZ_CHECK(h.wide == wide && h.high == high);
        test_support::memory_run_output restored;
        run::loop_result opened{};
        {
            const std::uint64_t expected_restored =
                expected(format::most_records(static_cast<std::int64_t>(file.size()), cell_count));
            run::batch_pipeline pipeline(cell_count, expected_restored, threaded ? processors : 1);
            const test_support::keyed_cipher blocks(
                code, wide, high, cipher::batch_plan{pipeline.plan().path, std::min(pipeline.batch_blocks(), records)});
            opened = restored.records().ended(vazazeva::decrypt_file(reader, h, restored.records(), blocks, pipeline));
        }
        FUZZ_CHECK(opened.end == run::loop_end::done);
        FUZZ_CHECK(opened.blocks == static_cast<std::int64_t>(records));
        FUZZ_CHECK(restored.bytes().size() == plain.size());
        FUZZ_CHECK(plain.empty() || std::memcmp(restored.bytes().data(), plain.data(), plain.size()) == 0);
    }
    check_faults(plain, clean, sealing, wide, high, seed, processors, expected_sealed);
    FUZZ_CHECK(code == code_before);
    return 0;
}
