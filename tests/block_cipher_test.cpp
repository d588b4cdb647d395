// block_cipher against the reference transform, on every geometry and every path this
// build and CPU offer.
#include "cipher/block_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher/block_cipher_paths.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "tests/random_data.h"

namespace {

using test_data::random_bytes;
using test_data::random_key;

using cipher::block_cipher;
using cipher::line;
using cipher::detail::block_cipher_access;
using cipher::detail::cipher_path;

constexpr std::uint32_t seed = 0x5eed'b10c;
constexpr int min_wide = 2;
constexpr int max_wide = 100;
constexpr int min_high = 1;
constexpr int max_high = 100;
constexpr std::size_t guard = 64;
constexpr std::uint8_t canary = 0xC5;

using bytes = std::vector<std::uint8_t>;

bytes reference(const bytes& cells, const line& key, int wide, int high, bool forward) {
    cipher::page p{};
    bytes out(cells.size());
    cipher::scatter_cells(cells.data(), p, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
    if (forward)
        cipher::shuffle(p, key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
    else
        cipher::unshuffle(p, key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
    cipher::gather_cells(p, out.data(), static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
    return out;
}

// A heap block holding the cells flush against one end, so that ASan sees any access
// past that end, and canaries on the other side.
class guarded_cells {
public:
    guarded_cells(const bytes& cells, bool at_end)
        : size_(cells.size()), block_(new std::uint8_t[cells.size() + guard]), cells_(block_.get() + (at_end ? guard : 0)) {
        std::memset(block_.get(), canary, size_ + guard);
        std::memcpy(cells_, cells.data(), size_);
    }
    std::uint8_t* data() { return cells_; }
    bytes contents() const { return bytes(cells_, cells_ + size_); }
    bool guard_intact() const {
        const std::uint8_t* g = cells_ == block_.get() ? cells_ + size_ : block_.get();
        return std::all_of(g, g + guard, [](std::uint8_t b) { return b == canary; });
    }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint8_t* cells_;
};

std::vector<cipher_path> vector_paths() {
    std::vector<cipher_path> out;
    for (cipher_path p : cipher::detail::available_paths())
        if (p != cipher_path::reference) out.push_back(p);
    return out;
}

std::string describe(cipher_path p, int wide, int high, const char* what) {
    std::ostringstream s;
    s << cipher::detail::path_name(p) << " " << wide << "x" << high << ": " << what;
    return s.str();
}

// One geometry, every vector path: encryption and decryption equal the reference,
// each inverts the other, and nothing outside the cells changes.
void check_geometry(int wide, int high, std::uint32_t geometry_seed, const std::vector<cipher_path>& paths,
                    std::vector<std::string>& failures, std::atomic<std::size_t>& checked) {
    std::mt19937 rng(geometry_seed);
    const line key = random_key(rng);
    const line key_before = key;
    const bytes plain = random_bytes(cipher::cells_per_block(static_cast<std::int16_t>(wide),
                                                                 static_cast<std::int16_t>(high)),
                                     rng);
    const bytes enc = reference(plain, key, wide, high, true);
    const bytes dec = reference(plain, key, wide, high, false);

    block_cipher bc(key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
    for (cipher_path p : paths) {
        ++checked;
        if (!block_cipher_access::use_path(bc, p)) {
            failures.push_back(describe(p, wide, high, "path not available"));
            continue;
        }
        guarded_cells a(plain, true);
        bc.encrypt(a.data());
        if (a.contents() != enc) failures.push_back(describe(p, wide, high, "encrypt differs from shuffle"));
        bc.decrypt(a.data());
        if (a.contents() != plain) failures.push_back(describe(p, wide, high, "decrypt(encrypt(x)) != x"));
        if (!a.guard_intact()) failures.push_back(describe(p, wide, high, "wrote before the cells"));

        guarded_cells b(plain, false);
        bc.decrypt(b.data());
        if (b.contents() != dec) failures.push_back(describe(p, wide, high, "decrypt differs from unshuffle"));
        bc.encrypt(b.data());
        if (b.contents() != plain) failures.push_back(describe(p, wide, high, "encrypt(decrypt(x)) != x"));
        if (!b.guard_intact()) failures.push_back(describe(p, wide, high, "wrote after the cells"));
    }
    if (key != key_before) failures.push_back(describe(paths.front(), wide, high, "key changed"));
}

TEST(BlockCipherPaths, ListsReferenceAndAVectorPathOnThisBuild) {
    const auto paths = cipher::detail::available_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), cipher_path::reference), paths.end());
    EXPECT_TRUE(cipher::detail::path_available(cipher::detail::best_path()));
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(cipher::detail::path_available(cipher_path::sse2));
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
    // Such builds carry the AVX2 unit; where the CPU has AVX2 it is the default.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_TRUE(cipher::detail::path_available(cipher_path::avx2));
        EXPECT_EQ(cipher::detail::best_path(), cipher_path::avx2);
    }
#endif
    for (cipher_path p : paths) std::cout << "path available: " << cipher::detail::path_name(p) << "\n";
}

TEST(BlockCipherPaths, ForcedPathGovernsNewCiphers) {
    const line key{};
    for (cipher_path p : cipher::detail::available_paths()) {
        cipher::detail::force_path(p);
        const block_cipher bc(key, 10, 10);
        EXPECT_EQ(block_cipher_access::path(bc), p) << cipher::detail::path_name(p);
    }
    cipher::detail::clear_forced_path();
    const block_cipher bc(key, 10, 10);
    EXPECT_EQ(block_cipher_access::path(bc), cipher::detail::best_path());
}

TEST(BlockCipher, MatchesReferenceOnEveryGeometryAndPath) {
    RecordProperty("seed", std::to_string(seed));
    std::cout << "seed " << seed << "\n";
    const std::vector<cipher_path> paths = vector_paths();
    ASSERT_FALSE(paths.empty());

    struct geometry {
        int wide;
        int high;
    };
    std::vector<geometry> all;
    for (int w = min_wide; w <= max_wide; ++w)
        for (int h = min_high; h <= max_high; ++h) all.push_back({w, h});
    ASSERT_EQ(all.size(), 9900u);
    // Largest first, so the threads finish together.
    std::stable_sort(all.begin(), all.end(),
                     [](geometry a, geometry b) { return a.wide * a.high > b.wide * b.high; });

    // The reference is slow in sanitizer builds; geometries are independent.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> checked{0};
    std::mutex lock;
    std::vector<std::string> failures;
    auto work = [&] {
        std::vector<std::string> mine;
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
            const geometry g = all[i];
            check_geometry(g.wide, g.high, seed ^ static_cast<std::uint32_t>(g.wide * 1000 + g.high), paths, mine,
                           checked);
        }
        const std::lock_guard<std::mutex> hold(lock);
        failures.insert(failures.end(), mine.begin(), mine.end());
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    EXPECT_EQ(checked.load(), all.size() * paths.size());
    EXPECT_EQ(failures.size(), 0u);
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
}

// Key bytes above 127 and the extremes, on the edge geometries, every path.
TEST(BlockCipher, MatchesReferenceForEdgeKeys) {
    std::vector<line> keys(4);
    keys[0].fill(0x00);
    keys[1].fill(0xFF);
    for (int i = 0; i < cipher::line_size; ++i) {
        keys[2][i] = static_cast<std::uint8_t>(0x80 + i);
        keys[3][i] = static_cast<std::uint8_t>(255 - 2 * i);
    }
    const int geometries[][2] = {{2, 1}, {2, 100}, {100, 1}, {100, 100}, {32, 15}, {33, 32}, {17, 16}, {99, 97}};
    std::mt19937 rng(seed);
    for (const line& key : keys) {
        for (const auto& g : geometries) {
            const int wide = g[0];
            const int high = g[1];
            const bytes plain = random_bytes(static_cast<std::size_t>(wide) * static_cast<std::size_t>(high), rng);
            const bytes enc = reference(plain, key, wide, high, true);
            const bytes dec = reference(plain, key, wide, high, false);
            block_cipher bc(key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high));
            for (cipher_path p : cipher::detail::available_paths()) {
                ASSERT_TRUE(block_cipher_access::use_path(bc, p));
                bytes x = plain;
                bc.encrypt(x.data());
                EXPECT_EQ(x, enc) << describe(p, wide, high, "encrypt, key byte 0 = ") << int{key[0]};
                x = plain;
                bc.decrypt(x.data());
                EXPECT_EQ(x, dec) << describe(p, wide, high, "decrypt, key byte 0 = ") << int{key[0]};
            }
        }
    }
}

TEST(BlockCipher, WipeZeroesEverythingDerivedFromTheKey) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    block_cipher bc(key, 57, 43);
    const auto tables = block_cipher_access::table_bytes(bc);
    ASSERT_GT(tables.size(), 0u);
    EXPECT_FALSE(std::all_of(tables.begin(), tables.end(), [](std::uint8_t b) { return b == 0; }));
    bc.wipe();
    EXPECT_TRUE(std::all_of(tables.begin(), tables.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(bc.wide(), 57);
    EXPECT_EQ(bc.high(), 43);
}

TEST(BlockCipher, DestructorWipesTheTables) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    alignas(block_cipher) unsigned char storage[sizeof(block_cipher)];
    auto* bc = new (storage) block_cipher(key, 100, 100);
    const auto tables = block_cipher_access::table_bytes(*bc);
    const std::size_t offset = static_cast<std::size_t>(tables.data() - storage);
    const std::size_t size = tables.size();
    ASSERT_LE(offset + size, sizeof storage);
    EXPECT_FALSE(std::all_of(storage + offset, storage + offset + size, [](unsigned char b) { return b == 0; }));
    bc->~block_cipher();
    EXPECT_TRUE(std::all_of(storage + offset, storage + offset + size, [](unsigned char b) { return b == 0; }));
}

TEST(BlockCipher, LeavesTheKeyAsItWas) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    const line copy = key;
    {
        block_cipher bc(key, 64, 64);
        bytes cells = random_bytes(std::size_t{64} * 64, rng);
        bc.encrypt(cells.data());
        bc.decrypt(cells.data());
        bc.wipe();
    }
    EXPECT_EQ(key, copy);
}

TEST(BlockCipher, ConcurrentCallsOnDistinctBuffersAgree) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    for (cipher_path p : vector_paths()) {
        block_cipher bc(key, 81, 62);
        ASSERT_TRUE(block_cipher_access::use_path(bc, p));
        constexpr int threads = 4;
        std::vector<bytes> plain, expected;
        plain.reserve(threads);
        expected.reserve(threads);
        for (int t = 0; t < threads; ++t) {
            plain.push_back(random_bytes(std::size_t{81} * 62, rng));
            expected.push_back(reference(plain.back(), key, 81, 62, true));
        }
        std::vector<bytes> got = plain;
        std::vector<int> round_trips(threads, 0);
        std::vector<std::thread> pool;
        pool.reserve(threads);
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    bytes x = plain[t];
                    bc.encrypt(x.data());
                    got[t] = x;
                    bc.decrypt(x.data());
                    round_trips[t] += x == plain[t];
                }
            });
        for (auto& t : pool) t.join();
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(got[t], expected[t]) << cipher::detail::path_name(p) << " thread " << t;
            EXPECT_EQ(round_trips[t], 20) << cipher::detail::path_name(p) << " thread " << t;
        }
    }
}

}  // namespace
