// The floor of any program that transforms a file in user space: reads it and writes a
// new file of the same size with `threads` threads, each taking the next MiB, reading it
// at its place, changing every byte trivially and writing it at the same place.
//     bench_floor SRC DST THREADS
// Measures what the machine gives, not a program: it uses the standard library's
// streams, one unbuffered pair per thread, so each MiB is one read and one write.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t chunk = std::size_t{1} << 20;

struct job {
    const char* src;
    const char* dst;
    std::uintmax_t size;
    std::atomic<std::uintmax_t> next{0};
    std::atomic<bool> failed{false};
};

void copy_chunks(job& j) {
    std::ifstream in;
    std::fstream out;
    in.rdbuf()->pubsetbuf(nullptr, 0);
    out.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(j.src, std::ios::binary);
    out.open(j.dst, std::ios::binary | std::ios::in | std::ios::out);
    const auto buffer = std::make_unique<char[]>(chunk);
    if (!in || !out) {
        j.failed = true;
        return;
    }
    for (std::uintmax_t at; (at = j.next.fetch_add(chunk)) < j.size;) {
        const auto length = static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk, j.size - at));
        in.seekg(static_cast<std::streamoff>(at));
        in.read(buffer.get(), length);
        for (std::streamsize n = 0; n < length; ++n) buffer[n] = static_cast<char>(buffer[n] ^ 0x5A);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(buffer.get(), length);
        if (!in || !out) {
            j.failed = true;
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: bench_floor SRC DST THREADS\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const long threads = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || threads < 1 || threads > 1024) {
        std::fprintf(stderr, "bench_floor: %s: not a thread count\n", argv[3]);
        return 2;
    }
    std::error_code error;
    job j;
    j.src = argv[1];
    j.dst = argv[2];
    j.size = std::filesystem::file_size(argv[1], error);
    if (error) {
        std::fprintf(stderr, "bench_floor: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // Created (or emptied) first, so that every thread's stream writes into it in place.
    if (!std::ofstream(argv[2], std::ios::binary | std::ios::trunc)) {
        std::fprintf(stderr, "bench_floor: cannot create %s\n", argv[2]);
        return 1;
    }
    std::vector<std::thread> pool;
    for (long t = 1; t < threads; ++t) pool.emplace_back(copy_chunks, std::ref(j));
    copy_chunks(j);
    for (auto& t : pool) t.join();
    if (j.failed) {
        std::fprintf(stderr, "bench_floor: a read or write failed\n");
        return 1;
    }
    return 0;
}
