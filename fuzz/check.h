// Invariant checks of the fuzz targets: a broken invariant aborts, which libFuzzer
// records as a crash and a debugger stops at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "cipher/transform.h"

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

// Places a fault by the input (FNV-1a): the same input always puts it in the same place.
inline std::uint64_t input_hash(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
    return h;
}

// Takes the fuzzer's bytes from the front; past the end it yields zeros, so that every
// input, however short, is a complete test case.
class byte_source {
public:
    explicit byte_source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t take() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }

    std::span<const std::uint8_t> take(std::size_t count) {
        const std::size_t got = count < remaining() ? count : remaining();
        const std::span<const std::uint8_t> piece = bytes_.subspan(position_, got);
        position_ += got;
        return piece;
    }

    std::span<const std::uint8_t> rest() { return take(remaining()); }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The geometries the transform is defined for.
inline std::int16_t width_from(std::uint8_t byte) {
    return static_cast<std::int16_t>(cipher::least_wide + byte % (cipher::most_wide - cipher::least_wide + 1));
}
inline std::int16_t height_from(std::uint8_t byte) {
    return static_cast<std::int16_t>(cipher::least_high + byte % (cipher::most_high - cipher::least_high + 1));
}

}  // namespace fuzz
