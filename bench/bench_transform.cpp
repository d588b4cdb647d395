// Page transform throughput: the reference (scatter, shuffle, gather on a cell buffer,
// the same work a block record needs) against block_cipher on each available path, in
// a full batch of the pipeline's (the counter "pages" says how many pages an iteration
// transforms), and on one page alone (".../one page", which a path across pages hands
// to its kernel page by page). For a path across pages, also its kernel straight on a
// short group (".../across N"): one page, and one fewer than the fewest it takes
// across, what the hand-off saves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/path_kernels.h"
#include "cipher/transform.h"
#include "run/batch_pipeline.h"
#include "tests/support/keyed_cipher.h"

namespace {

using cipher::cipher_path;

struct geometry {
    std::int16_t wide;
    std::int16_t high;
};

constexpr geometry geometries[] = {{100, 100}, {58, 58}, {81, 62}, {32, 15}};

cipher::line make_key() {
    std::mt19937 rng(20240611);
    cipher::line key;
    for (auto& k : key) k = static_cast<std::uint8_t>(rng());
    return key;
}

std::vector<std::uint8_t> make_cells(geometry g, std::size_t pages = 1) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> cells(cipher::cells_per_block(g.wide, g.high) * pages);
    for (auto& c : cells) c = static_cast<std::uint8_t>(rng());
    return cells;
}

void set_bytes(benchmark::State& state, geometry g, std::size_t pages = 1) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(cipher::cells_per_block(g.wide, g.high) * pages));
    state.counters["pages"] = static_cast<double>(pages);
}

void reference(benchmark::State& state, geometry g, bool forward) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g);
    for ([[maybe_unused]] auto _ : state) {
        cipher::page p;
        cipher::scatter_cells(cells.data(), p, g.wide, g.high);
        if (forward)
            cipher::shuffle(p, key, g.wide, g.high);
        else
            cipher::unshuffle(p, key, g.wide, g.high);
        cipher::gather_cells(p, cells.data(), g.wide, g.high);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, g);
}

void fast(benchmark::State& state, geometry g, bool forward, cipher_path path, std::size_t pages) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g, pages);
    const test_support::keyed_cipher bc(key, g.wide, g.high, path);
    if (bc.path() != path) {
        state.SkipWithError("path not available");
        return;
    }
    // One work area for the whole run, as a worker has.
    cipher::work_area work(cells.size() / pages);
    for ([[maybe_unused]] auto _ : state) {
        if (forward)
            bc.encrypt_batch(cells.data(), pages, work);
        else
            bc.decrypt_batch(cells.data(), pages, work);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, g, pages);
}

// The kernel across pages of `path` straight on `pages` pages, past the hand-off.
void straight_across(benchmark::State& state, geometry g, bool forward, cipher_path path, std::size_t pages) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g, pages);
    const test_support::keyed_cipher bc(key, g.wide, g.high, path);
    const cipher::detail::cipher_tables& tables = cipher::kernel_tables(bc.tables());
    const std::size_t cell_count = cipher::cells_per_block(g.wide, g.high);
    cipher::work_area room(cell_count);
    std::uint8_t* const work = room.use(cipher::work_bytes(path, cell_count, pages));
    for ([[maybe_unused]] auto _ : state) {
        if (forward)
            path->encrypt(tables, key, g.wide, g.high, cells.data(), pages, work);
        else
            path->decrypt(tables, key, g.wide, g.high, cells.data(), pages, work);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, g, pages);
}

}  // namespace

int main(int argc, char** argv) {
    for (const bool forward : {true, false}) {
        const std::string dir = forward ? "encrypt" : "decrypt";
        for (const geometry g : geometries) {
            std::string size = "/";
            size += std::to_string(g.wide);
            size += 'x';
            size += std::to_string(g.high);
            benchmark::RegisterBenchmark((dir + "/reference").append(size).c_str(),
                                         [=](benchmark::State& s) { reference(s, g, forward); });
            for (const cipher_path p : cipher::available_paths()) {
                if (p == cipher::reference_path()) continue;
                std::string name = dir;
                name += '/';
                name += cipher::path_name(p);
                name += size;
                constexpr std::size_t batch = run::batch_pipeline::most_blocks_per_batch;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) { fast(s, g, forward, p, batch); });
                benchmark::RegisterBenchmark((name + "/one page").c_str(),
                                             [=](benchmark::State& s) { fast(s, g, forward, p, 1); });
                if (cipher::batch_sizes_of(p).group == 0) continue;
                for (const std::size_t short_group : {std::size_t{1}, cipher::batch_sizes_of(p).fewest_across - 1}) {
                    if (short_group == 0) continue;
                    benchmark::RegisterBenchmark((name + "/across " + std::to_string(short_group)).c_str(),
                                                 [=](benchmark::State& s) {
                                                     straight_across(s, g, forward, p, short_group);
                                                 });
                }
            }
        }
    }
    // The path the programs take on this processor.
    benchmark::AddCustomContext("picked_path", cipher::path_name(cipher::best_path()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
