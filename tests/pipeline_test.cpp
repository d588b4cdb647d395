// The programs' loops, on any number of processors, must be indistinguishable from the
// tests' plain loops: same bytes, the same records handed over at the same points, same
// outcome, whatever the size and wherever the input ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "format/format.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "support/keyed_cipher.h"
#include "support/plain_loops.h"
#include "support/random_data.h"
#include "support/streams.h"
#include "vazazeva/decryptor.h"

namespace {

using test_data::random_bytes;
using test_data::random_key;

constexpr std::uint32_t seed = 20261222;

struct encrypted {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> handed_at;  // the output's size as each record was handed over
    run::loop_result result;
};

template <typename Loop>
encrypted encrypt_with(Loop loop, const std::vector<std::uint8_t>& plain, const cipher::block_cipher& page_cipher) {
    test_support::memory_input in(plain);
    test_support::memory_run_output out;
    duradu::filler_engine fillers(4242);
    encrypted e{};
    e.result = out.records().ended(loop(in, out.records(), page_cipher, fillers));
    e.handed_at = out.handed_at();
    // The records behind the header, which goes out with the first of them.
    EXPECT_TRUE(test_support::records_behind_header(out.bytes(), page_cipher.wide(), page_cipher.high(), e.bytes));
    return e;
}

encrypted encrypt_sequentially(const std::vector<std::uint8_t>& plain, const cipher::block_cipher& page_cipher) {
    return encrypt_with(
        [](platform::input_stream& in, run::record_output& out, const cipher::block_cipher& b,
           duradu::filler_source f) { return test_support::encrypt_plainly(in, out, b, f); },
        plain, page_cipher);
}

// With `told`, the size is known, as the program knows it from src, and the batches
// and threads follow it; without, as from a pipe. `processors` is what the run may use.
encrypted encrypt_pipelined(const std::vector<std::uint8_t>& plain, const cipher::block_cipher& page_cipher,
                            bool told, unsigned processors) {
    const std::size_t cells = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    const std::uint64_t records = told ? (plain.size() + cells - 1) / cells : 0;
    return encrypt_with(
        [records, processors](platform::input_stream& in, run::record_output& out, const cipher::block_cipher& b,
                              duradu::filler_source f) {
            run::batch_pipeline pipeline(cipher::cells_per_block(b.wide(), b.high()), records, processors);
            return duradu::encrypt_file(in, out, b, f, pipeline);
        },
        plain, page_cipher);
}

struct decrypted {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> handed_at;
    run::loop_result result;
    bool started = false;
};

// The pipelined loop is told `expected_blocks` records (0: nothing), as vazazeva tells
// it the most the size of src allows, and may use `processors`.
decrypted decrypt(bool pipelined, const std::vector<std::uint8_t>& records, const cipher::block_cipher& page_cipher,
                  std::uint64_t expected_blocks = 0, unsigned processors = 1) {
    test_support::memory_input in(records);
    format::byte_reader reader(in);
    test_support::memory_run_output out;
    decrypted d{};
    if (pipelined) {
        run::batch_pipeline pipeline(cipher::cells_per_block(page_cipher.wide(), page_cipher.high()), expected_blocks,
                                     processors);
        d.result = vazazeva::decrypt_file(reader, test_support::accepted_header(page_cipher.wide(), page_cipher.high()),
                                          out.records(), page_cipher, pipeline);
    } else {
        d.result = test_support::decrypt_plainly(reader, out.records(), page_cipher);
    }
    d.result = out.records().ended(d.result);
    d.bytes = out.bytes();
    d.handed_at = out.handed_at();
    d.started = out.started();
    return d;
}

// Sizes around the boundaries of batches of `batch_blocks` blocks, where the last
// block's fillers depend on a block that may sit in the batch before.
std::vector<std::size_t> sizes_for(std::size_t cell_count, std::size_t batch_blocks) {
    const std::size_t batch = cell_count * batch_blocks;
    return {0, 1, cell_count - 1, cell_count, cell_count + 1, batch - 1, batch, batch + 1,
            batch + cell_count / 2, 2 * batch, 3 * batch + 7, 5 * batch + cell_count + 1};
}

// Processors a run may use, whatever the machine has: one (no thread), two (a writer
// alone), several, and more than any file here has batches.
constexpr unsigned processor_counts[] = {1, 2, 4, 64};

// Batch sizes the pipeline picks for the path the programs take: the largest when it is
// told nothing, the smallest for a file of a few batches.
const std::size_t untold_batch = run::batch_pipeline::most_blocks_for(cipher::best_path());
std::size_t batch_for(std::uint64_t expected_blocks) {
    return run::batch_pipeline::batch_blocks_for(expected_blocks, cipher::best_path());
}
const std::size_t told_batch = batch_for(1);

// The most blocks a batch holds (a group of 64 across pages, else 32) when the size is
// not known or gives a dozen batches of the most; else as few as still give a dozen
// batches, never fewer than 8, and whole groups of the path from its fewest pages
// across on: for groups of 32 from 16 on (a dozen of 16: 192 blocks), of 16 from 5 on,
// and none on a path page by page. Groups of 64 below a dozen of them (768 blocks) are
// cut as their narrower path of groups of 32 has them. Each path of this build meets
// the cases of its batch sizes, which the table must have.
TEST(batch_pipeline, batch_sizes_give_a_dozen_batches_of_whole_groups) {
    const struct {
        cipher::batch_sizes sizes;
        std::uint64_t expected_blocks;
        std::size_t batch_blocks;
    } cases[] = {
        {{32, 16}, 0, 32},   {{32, 16}, 1, 8},    {{32, 16}, 96, 8},     {{32, 16}, 97, 9},
        {{32, 16}, 180, 15}, {{32, 16}, 181, 32}, {{32, 16}, 1'000'000, 32},
        {{16, 5}, 0, 32},    {{16, 5}, 1, 16},    {{16, 5}, 192, 16},    {{16, 5}, 193, 32},
        {{0, 0}, 0, 32},     {{0, 0}, 1, 8},      {{0, 0}, 181, 16},     {{0, 0}, 1'000'000, 32},
        {{64, 16}, 0, 64},   {{64, 16}, 1, 8},    {{64, 16}, 180, 15},   {{64, 16}, 181, 32},
        {{64, 16}, 756, 32}, {{64, 16}, 757, 64}, {{64, 16}, 1'000'000, 64},
    };
    for (const cipher::cipher_path path : cipher::available_paths()) {
        const cipher::batch_sizes sizes = path.sizes();
        int met = 0;
        for (const auto& c : cases) {
            if (c.sizes.group != sizes.group || c.sizes.fewest_across != sizes.fewest_across) continue;
            ++met;
            EXPECT_EQ(run::batch_pipeline::batch_blocks_for(c.expected_blocks, path), c.batch_blocks)
                << path.name() << ", " << c.expected_blocks << " blocks";
        }
        EXPECT_GT(met, 0) << "no case for the batch sizes of " << path.name() << ": groups of " << sizes.group
                          << " from " << sizes.fewest_across;
    }
}

TEST(batch_pipeline, encrypts_exactly_as_the_plain_loop) {
    std::printf("seed %u\n", seed);
    std::mt19937 engine(seed);
    const cipher::line key = random_key(engine);
    const std::int16_t geometries[][2] = {{32, 15}, {100, 100}, {49, 49}, {2, 1}, {97, 3}};
    for (const auto& g : geometries) {
        const test_support::keyed_cipher page_cipher(key, g[0], g[1]);
        const std::size_t cell_count = cipher::cells_per_block(g[0], g[1]);
        for (const bool told : {true, false}) {
            for (const std::size_t size : sizes_for(cell_count, told ? told_batch : untold_batch)) {
                SCOPED_TRACE(testing::Message() << g[0] << "x" << g[1] << ", " << size << " bytes, size "
                                                << (told ? "told" : "not told"));
                const std::uint64_t records = (size + cell_count - 1) / cell_count;
                // Told, every size here gives the smallest batches, so the sizes are at their
                // edges (no record: told nothing).
                if (told && records != 0) {
                    ASSERT_EQ(batch_for(records), told_batch);
                }
                const auto plain = random_bytes(size, engine);
                const encrypted expected = encrypt_sequentially(plain, page_cipher);
                for (const unsigned processors : processor_counts) {
                    SCOPED_TRACE(testing::Message() << processors << " processors");
                    const encrypted actual = encrypt_pipelined(plain, page_cipher, told, processors);
                    EXPECT_EQ(actual.bytes, expected.bytes);
                    EXPECT_EQ(actual.handed_at, expected.handed_at);
                    EXPECT_EQ(actual.result.end, expected.result.end);
                    EXPECT_EQ(actual.result.blocks, expected.result.blocks);

                    const decrypted back = decrypt(true, actual.bytes, page_cipher, told ? records : 0, processors);
                    EXPECT_EQ(back.bytes, plain);
                    EXPECT_EQ(back.result.end, run::loop_end::done);
                    EXPECT_EQ(back.handed_at.size(), expected.handed_at.size());
                }
            }
        }
    }
}

// One pipeline for any geometry, cut for file after file (as a run of many files cuts
// it), across geometries and sizes: each file encrypts as the plain loop.
TEST(batch_pipeline, cut_for_file_after_file_encrypts_exactly_as_the_plain_loop) {
    std::mt19937 engine(seed);
    const cipher::line key = random_key(engine);
    const std::int16_t geometries[][2] = {{100, 100}, {2, 1}, {49, 49}, {100, 100}, {32, 15}};
    for (const unsigned processors : processor_counts) {
        run::batch_pipeline pipeline(run::any_geometry, processors);
        for (const auto& g : geometries) {
            const test_support::keyed_cipher page_cipher(key, g[0], g[1]);
            const std::size_t cell_count = cipher::cells_per_block(g[0], g[1]);
            for (const std::size_t size : {cell_count * 40 + 3, std::size_t{1}, cell_count * 9}) {
                SCOPED_TRACE(testing::Message() << processors << " processors, " << g[0] << "x" << g[1] << ", "
                                                << size << " bytes");
                const auto plain = random_bytes(size, engine);
                const encrypted expected = encrypt_sequentially(plain, page_cipher);
                const std::uint64_t records = (size + cell_count - 1) / cell_count;
                const encrypted actual = encrypt_with(
                    [&pipeline, records](platform::input_stream& in, run::record_output& out,
                                         const cipher::block_cipher& b, duradu::filler_source f) {
                        pipeline.cut_for(cipher::cells_per_block(b.wide(), b.high()), records);
                        return duradu::encrypt_file(in, out, b, f, pipeline);
                    },
                    plain, page_cipher);
                EXPECT_EQ(actual.bytes, expected.bytes);
                EXPECT_EQ(actual.handed_at, expected.handed_at);
                EXPECT_EQ(actual.result.blocks, expected.result.blocks);
            }
        }
    }
}

TEST(batch_pipeline, decrypts_every_ending_exactly_as_the_plain_loop) {
    std::mt19937 engine(seed + 1);
    const cipher::line key = random_key(engine);
    const test_support::keyed_cipher page_cipher(key, 32, 15);
    const auto plain = random_bytes(std::size_t{480} * 70 + 5, engine);
    const std::vector<std::uint8_t> records = encrypt_sequentially(plain, page_cipher).bytes;

    std::vector<std::vector<std::uint8_t>> inputs;
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{484}, std::size_t{485},
                                  records.size() / 2, records.size() - 1})
        inputs.emplace_back(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(cut));
    for (const char* tail : {"\n", "\x1a", "\x1ax", "7,", "-3,"}) {
        inputs.push_back(records);
        inputs.back().insert(inputs.back().end(), tail, tail + std::char_traits<char>::length(tail));
    }
    // Told nothing, the batches are of the most blocks; told the 71 records, smaller.
    for (const std::uint64_t told : {std::uint64_t{0}, std::uint64_t{71}}) {
        for (const auto& input : inputs) {
            const decrypted expected = decrypt(false, input, page_cipher);
            for (const unsigned processors : processor_counts) {
                SCOPED_TRACE(testing::Message() << input.size() << " bytes of records, told " << told << ", "
                                                << processors << " processors");
                const decrypted actual = decrypt(true, input, page_cipher, told, processors);
                EXPECT_EQ(actual.bytes, expected.bytes);
                EXPECT_EQ(actual.handed_at, expected.handed_at);
                EXPECT_EQ(actual.result.end, expected.result.end);
                EXPECT_STREQ(actual.result.notice, expected.result.notice);
                EXPECT_EQ(actual.result.blocks, expected.result.blocks);
                EXPECT_EQ(actual.started, expected.started);
            }
        }
    }
}

TEST(batch_pipeline, stops_at_the_first_failed_write_and_reports_nothing_behind_it) {
    std::mt19937 engine(seed + 2);
    const cipher::line key = random_key(engine);
    const test_support::keyed_cipher page_cipher(key, 32, 15);
    const auto plain = random_bytes(std::size_t{480} * 200, engine);
    for (const std::size_t good : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{101}, std::size_t{250}}) {
        for (const unsigned processors : processor_counts) {
            SCOPED_TRACE(testing::Message() << good << " good writes, " << processors << " processors");
            test_support::memory_input in(plain);
            // Fails its n-th write, as a full disk does.
            test_support::memory_run_output out(test_support::never, good);
            duradu::filler_engine fillers(1);
            run::batch_pipeline pipeline(480, 0, processors);
            const auto result = out.records().ended(duradu::encrypt_file(in, out.records(), page_cipher, fillers, pipeline));
            EXPECT_EQ(result.end, run::loop_end::write_failed);
            EXPECT_EQ(result.error, ENOSPC);
            // The header "3,32,15," is one write, then each record two: count field "480,",
            // then cells.
            const std::size_t records = good == 0 ? 0 : (good - 1) / 2;
            EXPECT_EQ(result.blocks, static_cast<std::int64_t>(records));
            EXPECT_EQ(out.handed_at(), test_support::record_ends(8, std::vector<std::size_t>(records, 4 + 480)));
        }
    }
}

TEST(batch_pipeline, keeps_the_blocks_read_before_a_failed_read_and_loses_the_one_it_was_filling) {
    std::mt19937 engine(seed + 3);
    const cipher::line key = random_key(engine);
    const test_support::keyed_cipher page_cipher(key, 32, 15);
    const auto plain = random_bytes(std::size_t{480} * 100, engine);
    for (const std::size_t good : {std::size_t{0}, std::size_t{479}, std::size_t{480}, std::size_t{480 * 32 + 1},
                                   std::size_t{480 * 70 - 1}}) {
        // 0 processors stands for the plain loop.
        std::vector<unsigned> runs{0};
        runs.insert(runs.end(), std::begin(processor_counts), std::end(processor_counts));
        for (const unsigned processors : runs) {
            SCOPED_TRACE(testing::Message() << good << " good bytes, " << processors << " processors");
            const bool pipelined = processors != 0;
            test_support::memory_input in(plain, good);
            test_support::memory_run_output out;
            duradu::filler_engine fillers(1);
            run::batch_pipeline pipeline(480, 0, pipelined ? processors : 1);
            const auto result =
                out.records().ended(pipelined ? duradu::encrypt_file(in, out.records(), page_cipher, fillers, pipeline)
                                              : test_support::encrypt_plainly(in, out.records(), page_cipher, fillers));
            EXPECT_EQ(result.end, run::loop_end::read_failed);
            EXPECT_EQ(result.error, EIO);
            const auto whole = static_cast<std::int64_t>(good / 480);
            EXPECT_EQ(result.blocks, whole);
            EXPECT_EQ(out.handed_at(),
                      test_support::record_ends(8, std::vector<std::size_t>(static_cast<std::size_t>(whole), 4 + 480)));
            // The header "3,32,15," only with a record: a failure before it leaves nothing.
            EXPECT_EQ(out.bytes().size(), (whole != 0 ? 8U : 0U) + static_cast<std::size_t>(whole) * (4 + 480));
            EXPECT_EQ(out.started(), whole != 0);
        }
    }
}

}  // namespace
