// Page transform throughput: the reference (scatter, shuffle, gather on a cell buffer,
// the same work a block record needs) against block_cipher on each available path, in
// a full batch of the pipeline's (the counter "pages" says how many pages an iteration
// transforms), and on one page alone (".../one page", which a path across pages hands
// to its kernel page by page). For a path across pages, also its kernel straight on a
// short group (".../across N"): one page, and one fewer than the fewest it takes
// across, what the hand-off saves.
// --file-size=N, given any number of times, replaces all these with the run's own case
// for a file of N bytes ("file N/encrypt/WxH", "file N/decrypt/WxH"): the geometry
// duradu picks for N, the path the programs pick, the batches their pipeline cuts for
// such a file; the label names the path taken, the counter "file pages" the file's pages.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "duradu/geometry.h"
#include "format/format.h"
#include "run/batch_pipeline.h"
#include "support/keyed_cipher.h"

#include "path_kernels.h"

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

// Batches of `pages` pages through `bc`, with one work area for the whole run, as a
// worker has.
void transform_batches(benchmark::State& state, geometry g, bool forward, const cipher::block_cipher& bc,
                       std::vector<std::uint8_t>& cells, std::size_t pages) {
    cipher::work_area work = test_support::any_path_work_area(cells.size() / pages);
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

void fast(benchmark::State& state, geometry g, bool forward, cipher_path path, std::size_t pages) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g, pages);
    const test_support::keyed_cipher bc(key, g.wide, g.high, path);
    if (bc.path() != path) {
        state.SkipWithError("path not available");
        return;
    }
    transform_batches(state, g, forward, bc, cells, pages);
}

// A full batch of the run for a file of `file_pages` pages: its plan's batches, its path.
void file_batches(benchmark::State& state, geometry g, bool forward, cipher::batch_plan plan,
                  std::uint64_t file_pages) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g, plan.most_pages);
    const test_support::keyed_cipher bc(key, g.wide, g.high, plan);
    transform_batches(state, g, forward, bc, cells, plan.most_pages);
    state.SetLabel(bc.path().name());
    state.counters["file pages"] = static_cast<double>(file_pages);
}

void register_file(std::int64_t size) {
    const duradu::geometry picked = duradu::choose_geometry(size);
    const geometry g{picked.wide, picked.high};
    const auto pages = static_cast<std::uint64_t>(format::records_for(size, cipher::cells_per_block(g.wide, g.high)));
    const cipher_path path = cipher::best_path();
    const cipher::batch_plan plan{path, run::batch_pipeline::batch_blocks_for(pages, path)};
    for (const bool forward : {true, false}) {
        std::string name = "file ";
        name += std::to_string(size);
        name += forward ? "/encrypt/" : "/decrypt/";
        name += std::to_string(g.wide);
        name += 'x';
        name += std::to_string(g.high);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& s) { file_batches(s, g, forward, plan, pages); });
    }
}

// The kernel across pages of `path` straight on `pages` pages, past the hand-off.
void straight_across(benchmark::State& state, geometry g, bool forward, cipher_path path, std::size_t pages) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g, pages);
    const test_support::keyed_cipher bc(key, g.wide, g.high, path);
    const cipher::detail::cipher_tables& tables = cipher::kernel_tables(bc.tables());
    const std::size_t cell_count = cipher::cells_per_block(g.wide, g.high);
    cipher::work_area room = test_support::any_path_work_area(cell_count);
    std::uint8_t* const work = room.use(cipher::work_bytes(path, cell_count, pages));
    for ([[maybe_unused]] auto _ : state) {
        if (forward)
            cipher::entry_of(path).encrypt(tables, key, g.wide, g.high, cells.data(), pages, work);
        else
            cipher::entry_of(path).decrypt(tables, key, g.wide, g.high, cells.data(), pages, work);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, g, pages);
}

// Registers the run's case for each --file-size=N and takes those arguments out of argv;
// false when there was none.
bool register_files(int& argc, char** argv) {
    constexpr const char* option = "--file-size=";
    const std::size_t option_length = std::strlen(option);
    bool any = false;
    int kept = 1;
    for (int n = 1; n < argc; ++n) {
        if (std::strncmp(argv[n], option, option_length) != 0) {
            argv[kept++] = argv[n];
            continue;
        }
        char* end = nullptr;
        const long long size = std::strtoll(argv[n] + option_length, &end, 10);
        if (end == argv[n] + option_length || *end != '\0' || size < 0) {
            argv[kept++] = argv[n];  // reported as unrecognised
            continue;
        }
        register_file(size);
        any = true;
    }
    argc = kept;
    return any;
}

void register_all() {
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
                name += p.name();
                name += size;
                const std::size_t batch = run::batch_pipeline::most_blocks_for(p);
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) { fast(s, g, forward, p, batch); });
                benchmark::RegisterBenchmark((name + "/one page").c_str(),
                                             [=](benchmark::State& s) { fast(s, g, forward, p, 1); });
                if (p.sizes().group == 0) continue;
                for (const std::size_t short_group : {std::size_t{1}, p.sizes().fewest_across - 1}) {
                    if (short_group == 0) continue;
                    benchmark::RegisterBenchmark((name + "/across " + std::to_string(short_group)).c_str(),
                                                 [=](benchmark::State& s) {
                                                     straight_across(s, g, forward, p, short_group);
                                                 });
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!register_files(argc, argv)) register_all();
    // The path the programs take on this processor.
    benchmark::AddCustomContext("picked_path", cipher::best_path().name());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
