// Page transform throughput: the reference (scatter, shuffle, gather on a cell buffer,
// the same work a block record needs) against block_cipher on each available path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/transform.h"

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

std::vector<std::uint8_t> make_cells(geometry g) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> cells(cipher::cells_per_block(g.wide, g.high));
    for (auto& c : cells) c = static_cast<std::uint8_t>(rng());
    return cells;
}

void set_bytes(benchmark::State& state, geometry g) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(cipher::cells_per_block(g.wide, g.high)));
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

void fast(benchmark::State& state, geometry g, bool forward, cipher_path path) {
    const cipher::line key = make_key();
    std::vector<std::uint8_t> cells = make_cells(g);
    const cipher::block_cipher bc(key, g.wide, g.high, path);
    if (bc.path() != path) {
        state.SkipWithError("path not available");
        return;
    }
    // One work page for the whole run, as a worker has.
    auto work = std::make_unique<cipher::work_page>();
    for ([[maybe_unused]] auto _ : state) {
        if (forward)
            bc.encrypt(cells.data(), *work);
        else
            bc.decrypt(cells.data(), *work);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, g);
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
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) { fast(s, g, forward, p); });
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
