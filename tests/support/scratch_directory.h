// A directory of a test's own under the system's temporary directory, removed with
// everything in it when the test is done: no test writes anywhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

class scratch_directory {
public:
    scratch_directory() {
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                parent / ("duradu-unit-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
            // False when the name is taken: another one is drawn.
            if (std::filesystem::create_directory(candidate)) {
                root_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no scratch directory could be made in " + parent.string());
    }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    // The path of `name` in the directory.
    std::string path(const std::string& name) const { return (root_ / name).string(); }

    bool exists(const std::string& name) const { return std::filesystem::exists(root_ / name); }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream file(root_ / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw std::runtime_error("could not write " + path(name));
    }

    std::vector<std::uint8_t> read(const std::string& name) const {
        std::ifstream file(root_ / name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return bytes;
    }

private:
    std::filesystem::path root_;
};

}  // namespace test_support
