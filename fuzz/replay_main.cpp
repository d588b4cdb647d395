// Runs a fuzz target over files and directories without libFuzzer, so that a finding can
// be replayed under gdb or valgrind, and the corpus checked with any compiler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // A heap copy of the exact size, so that a read past the input is caught.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file-or-directory...\n", argv[0]);
        return 2;
    }
    std::size_t inputs = 0;
    bool all_read = true;
    for (int n = 1; n < argc; ++n) {
        const std::filesystem::path path(argv[n]);
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            all_read = replay_file(path) && all_read;
            ++inputs;
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            all_read = replay_file(file) && all_read;
            ++inputs;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs, no invariant broken\n", inputs);
    return all_read ? 0 : 1;
}
