// Random test inputs from a fixed seed, printed so that a failing run can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "cipher/transform.h"

namespace test_data {

inline std::uint32_t announce_seed(std::uint32_t seed) {
    std::cout << "[   seed   ] " << seed << '\n';
    return seed;
}

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::mt19937& engine) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

inline cipher::line random_key(std::mt19937& engine) {
    cipher::line key{};
    for (auto& b : key) b = static_cast<std::uint8_t>(engine());
    return key;
}

inline cipher::page random_page(std::mt19937& engine) {
    cipher::page p{};
    for (auto& column : p)
        for (auto& cell : column) cell = static_cast<std::uint8_t>(engine());
    return p;
}

}  // namespace test_data
