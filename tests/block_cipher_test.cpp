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
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher/layout.h"
#include "cipher/transform.h"
#include "support/keyed_cipher.h"
#include "support/random_data.h"

#include "kernels/tables.h"
#include "path_kernels.h"

namespace {

using test_data::random_bytes;
using test_data::random_key;

using cipher::cipher_path;
using cipher::line;
using test_support::keyed_cipher;

constexpr std::uint32_t seed = 0x5eed'b10c;
using cipher::least_high;
using cipher::least_wide;
using cipher::most_high;
using cipher::most_wide;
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

// One heap block: cells flush against its start, guard bytes, the key the cipher is
// built on, guard bytes, and cells again flush against its end. ASan sees any access
// before the front cells or past the back ones; a stray write past their other ends
// changes a guard before it can reach the key, which the cipher only reads.
class guarded_block {
public:
    guarded_block(const bytes& cells, const line& key)
        : size_(cells.size()), block_(new std::uint8_t[2 * size_ + 2 * guard + sizeof(line)]) {
        std::memset(block_.get(), canary, 2 * size_ + 2 * guard + sizeof(line));
        std::memcpy(front_cells(), cells.data(), size_);
        std::memcpy(back_cells(), cells.data(), size_);
        key_ = new (block_.get() + size_ + guard) line(key);
    }
    std::uint8_t* front_cells() { return block_.get(); }
    std::uint8_t* back_cells() { return block_.get() + size_ + 2 * guard + sizeof(line); }
    bytes front_contents() { return bytes(front_cells(), front_cells() + size_); }
    bytes back_contents() { return bytes(back_cells(), back_cells() + size_); }
    const line& key() const { return *key_; }
    // Between the front cells and the key, and between the key and the back cells.
    bool guard_after_front_intact() const { return intact(block_.get() + size_); }
    bool guard_before_back_intact() const { return intact(block_.get() + size_ + guard + sizeof(line)); }

private:
    static bool intact(const std::uint8_t* g) {
        return std::all_of(g, g + guard, [](std::uint8_t b) { return b == canary; });
    }

    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> block_;
    const line* key_;
};

std::vector<cipher_path> vector_paths() {
    std::vector<cipher_path> out;
    for (cipher_path p : cipher::available_paths())
        if (p != cipher::reference_path()) out.push_back(p);
    return out;
}

std::string describe(cipher_path p, int wide, int high, const char* what) {
    std::ostringstream s;
    s << p.name() << " " << wide << "x" << high << ": " << what;
    return s.str();
}

// One geometry, every vector path: encryption and decryption equal the reference,
// each inverts the other, and nothing outside the cells changes.
void check_geometry(int wide, int high, std::uint32_t geometry_seed, const std::vector<cipher_path>& paths,
                    std::vector<std::string>& failures, std::atomic<std::size_t>& checked) {
    std::mt19937 rng(geometry_seed);
    const line key = random_key(rng);
    const bytes plain = random_bytes(cipher::cells_per_block(static_cast<std::int16_t>(wide),
                                                                 static_cast<std::int16_t>(high)),
                                     rng);
    const bytes enc = reference(plain, key, wide, high, true);
    const bytes dec = reference(plain, key, wide, high, false);

    for (cipher_path p : paths) {
        ++checked;
        guarded_block block(plain, key);
        const keyed_cipher bc(block.key(), static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high), p);
        if (bc.path() != p) {
            failures.push_back(describe(p, wide, high, "path not available"));
            continue;
        }
        std::uint8_t* const encrypted_first = block.back_cells();
        test_support::encrypt_block(bc, encrypted_first);
        if (block.back_contents() != enc) failures.push_back(describe(p, wide, high, "encrypt differs from shuffle"));
        test_support::decrypt_block(bc, encrypted_first);
        if (block.back_contents() != plain) failures.push_back(describe(p, wide, high, "decrypt(encrypt(x)) != x"));

        std::uint8_t* const decrypted_first = block.front_cells();
        test_support::decrypt_block(bc, decrypted_first);
        if (block.front_contents() != dec) failures.push_back(describe(p, wide, high, "decrypt differs from unshuffle"));
        test_support::encrypt_block(bc, decrypted_first);
        if (block.front_contents() != plain) failures.push_back(describe(p, wide, high, "encrypt(decrypt(x)) != x"));

        if (!block.guard_before_back_intact()) failures.push_back(describe(p, wide, high, "wrote before the cells"));
        if (!block.guard_after_front_intact()) failures.push_back(describe(p, wide, high, "wrote after the cells"));
        if (block.key() != key) failures.push_back(describe(p, wide, high, "key changed"));
    }
}

// Sanitizer builds sweep every seventh geometry where a test asks: their reference is
// too slow for all (docs/performance.md).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int sanitized_stride = 7;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int sanitized_stride = 7;
#else
constexpr int sanitized_stride = 1;
#endif
#else
constexpr int sanitized_stride = 1;
#endif

struct sweep_result {
    std::vector<std::string> failures;
    std::size_t geometries = 0;
};

// Every `stride`th geometry (all at 1), largest first so that the threads finish
// together, each given to `check(wide, high, failures)` on as many threads as the
// machine has (at most 16): the reference is slow in sanitizer builds, and the
// geometries are independent. Prints the seed the checks derive theirs from.
template <class Check>
sweep_result sweep_geometries(int stride, Check check) {
    std::cout << "seed " << seed << ", every " << stride << " geometry\n";
    struct geometry {
        int wide;
        int high;
    };
    std::vector<geometry> all;
    int n = 0;
    for (int w = least_wide; w <= most_wide; ++w)
        for (int h = least_high; h <= most_high; ++h)
            if (n++ % stride == 0) all.push_back({w, h});
    std::stable_sort(all.begin(), all.end(),
                     [](geometry a, geometry b) { return a.wide * a.high > b.wide * b.high; });
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    sweep_result result;
    auto work = [&] {
        std::vector<std::string> mine;
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) check(all[i].wide, all[i].high, mine);
        const std::lock_guard<std::mutex> hold(lock);
        result.failures.insert(result.failures.end(), mine.begin(), mine.end());
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    result.geometries = all.size();
    return result;
}

void expect_no_failures(const sweep_result& r) {
    EXPECT_EQ(r.failures.size(), 0u);
    for (std::size_t i = 0; i < r.failures.size() && i < 20; ++i) ADD_FAILURE() << r.failures[i];
}

std::uint32_t geometry_seed(int wide, int high) { return seed ^ static_cast<std::uint32_t>(wide * 1000 + high); }

TEST(block_cipher_paths, lists_reference_and_a_vector_path_on_this_build) {
    const auto paths = cipher::available_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), cipher::reference_path()), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), cipher::best_path()), paths.end());
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_NE(cipher::find_path("sse2"), std::nullopt);
#endif
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    EXPECT_EQ(cipher::best_path(), cipher::find_path("neon-interleaved"));
#endif
#if defined(__GNUC__) || defined(__clang__)
    EXPECT_NE(cipher::find_path("generic"), std::nullopt);
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
    // Such builds carry the AVX-512 and AVX2 units; the widest set the processor has,
    // and its system saves the registers of, is the default (__builtin_cpu_supports
    // asks that of the system too: libgcc and compiler-rt read XCR0).
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    if (avx512) {
        EXPECT_NE(cipher::find_path("avx512"), std::nullopt);
        EXPECT_EQ(cipher::best_path(), cipher::find_path("avx512-interleaved"));
    } else {
        EXPECT_EQ(cipher::find_path("avx512"), std::nullopt);
        EXPECT_EQ(cipher::find_path("avx512-interleaved"), std::nullopt);
        std::cout << "path skipped: avx512-interleaved and avx512, for want of AVX-512F, BW or VL here\n";
    }
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_NE(cipher::find_path("avx2"), std::nullopt);
        if (!avx512) {
            EXPECT_EQ(cipher::best_path(), cipher::find_path("avx2-interleaved"));
        }
    }
#endif
    for (cipher_path p : paths) std::cout << "path available: " << p.name() << "\n";
}

TEST(block_cipher_paths, a_cipher_runs_the_path_it_is_given) {
    const line key{};
    for (const cipher_path p : cipher::available_paths()) {
        const keyed_cipher bc(key, 10, 10, p);
        EXPECT_EQ(bc.path(), p) << p.name();
    }
    // Every path is found by its name; a name this build or processor lacks finds none.
    for (const cipher_path p : cipher::available_paths()) EXPECT_EQ(cipher::find_path(p.name()), p);
    EXPECT_EQ(cipher::find_path("reference"), cipher::reference_path());
    EXPECT_EQ(cipher::find_path("no such path"), std::nullopt);
    EXPECT_EQ(cipher::find_path("avx2-interleave"), std::nullopt);
    const keyed_cipher bc(key, 10, 10);
    EXPECT_EQ(bc.path(), cipher::best_path());
}

TEST(block_cipher, matches_reference_on_every_geometry_and_path) {
    RecordProperty("seed", std::to_string(seed));
    const std::vector<cipher_path> paths = vector_paths();
    ASSERT_FALSE(paths.empty());
    std::atomic<std::size_t> checked{0};
    const sweep_result r = sweep_geometries(1, [&](int wide, int high, std::vector<std::string>& mine) {
        check_geometry(wide, high, geometry_seed(wide, high), paths, mine, checked);
    });
    EXPECT_EQ(checked.load(), r.geometries * paths.size());
    EXPECT_EQ(r.geometries, static_cast<std::size_t>((most_wide - least_wide + 1) * (most_high - least_high + 1)));
    expect_no_failures(r);
}

// Pages x0, x1 = shuffle(x0), ..., each the reference's encryption of the one before:
// a batch of all but the last encrypts to the batch of all but the first, and every
// page of a batch is different.
bytes reference_chain(const line& key, int wide, int high, std::size_t pages, std::mt19937& rng) {
    const std::size_t cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    bytes chain = random_bytes(cell_count, rng);
    chain.resize(cell_count * (pages + 1));
    for (std::size_t n = 0; n < pages; ++n) {
        const bytes page(chain.begin() + static_cast<std::ptrdiff_t>(n * cell_count),
                         chain.begin() + static_cast<std::ptrdiff_t>((n + 1) * cell_count));
        const bytes next = reference(page, key, wide, high, true);
        std::copy(next.begin(), next.end(), chain.begin() + static_cast<std::ptrdiff_t>((n + 1) * cell_count));
    }
    return chain;
}

// The most pages a path takes across at once.
std::size_t widest_batch() {
    std::size_t most = 1;
    for (cipher_path p : cipher::available_paths()) most = std::max(most, p.sizes().group);
    return most;
}

// The pages the cipher has a batch of about so many take: as many below the fewest pages
// across, else the fewest whole groups that hold them, so that such a batch goes wholly
// across pages or wholly page by page.
TEST(block_cipher_paths, batch_pages_go_wholly_across_or_wholly_page_by_page) {
    for (const cipher_path p : cipher::available_paths()) {
        const cipher::batch_sizes sizes = p.sizes();
        for (std::size_t wanted = 1; wanted <= 3 * widest_batch(); ++wanted) {
            SCOPED_TRACE(testing::Message() << p.name() << ", " << wanted << " pages wanted");
            const std::size_t pages = cipher::batch_pages_for(p, wanted);
            const std::size_t across = cipher::pages_across(p, pages);
            if (sizes.group == 0 || wanted < sizes.fewest_across) {
                EXPECT_EQ(pages, wanted);
                EXPECT_EQ(across, 0u);
            } else {
                EXPECT_EQ(pages % sizes.group, 0u);
                EXPECT_GE(pages, wanted);
                EXPECT_LT(pages - wanted, sizes.group);
                EXPECT_EQ(across, pages);
            }
        }
    }
}

// A full batch of the widest path, a different page in every slot, on every geometry and
// every vector path: encryption gives the reference's pages, decryption undoes it, and
// nothing past the batch changes.
TEST(block_cipher, batches_match_reference_on_every_geometry_and_path) {
    RecordProperty("seed", std::to_string(seed));
    const std::vector<cipher_path> paths = vector_paths();
    const std::size_t pages = widest_batch();
    std::atomic<std::size_t> checked{0};
    const sweep_result r = sweep_geometries(sanitized_stride, [&](int wide, int high, std::vector<std::string>& mine) {
        cipher::work_area room = test_support::any_path_work_area(cipher::page_cells);
        std::mt19937 rng(geometry_seed(wide, high));
        const line key = random_key(rng);
        const std::size_t cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
        const bytes chain = reference_chain(key, wide, high, pages, rng);
        const auto first = chain.begin();
        const bytes plain(first, first + static_cast<std::ptrdiff_t>(pages * cell_count));
        const bytes encrypted(first + static_cast<std::ptrdiff_t>(cell_count), chain.end());
        for (cipher_path p : paths) {
            ++checked;
            const keyed_cipher bc(key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high), p);
            bytes x = plain;
            x.resize(plain.size() + guard, canary);
            bc.encrypt_batch(x.data(), pages, room);
            if (!std::equal(encrypted.begin(), encrypted.end(), x.begin()))
                mine.push_back(describe(p, wide, high, "batch encrypt differs from shuffle"));
            bc.decrypt_batch(x.data(), pages, room);
            if (!std::equal(plain.begin(), plain.end(), x.begin()))
                mine.push_back(describe(p, wide, high, "batch decrypt(encrypt(x)) != x"));
            if (!std::all_of(x.end() - guard, x.end(), [](std::uint8_t b) { return b == canary; }))
                mine.push_back(describe(p, wide, high, "wrote past the batch"));
        }
    });
    EXPECT_EQ(checked.load(), r.geometries * paths.size());
    expect_no_failures(r);
}

// Every count of pages from one to a whole group and one more, straight through each
// path across pages (no page-by-page kernel for the small ones), on the smallest and
// largest geometries, one odd one and one of fewer cells than a transpose tile.
TEST(block_cipher, every_batch_count_across_pages) {
    const int geometries[][2] = {{2, 1}, {100, 100}, {57, 43}, {5, 3}};
    std::mt19937 rng(seed);
    cipher::work_area room = test_support::any_path_work_area(cipher::page_cells);
    bool any = false;
    for (const auto& g : geometries) {
        const int wide = g[0];
        const int high = g[1];
        const std::size_t cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
        const line key = random_key(rng);
        const std::size_t most = widest_batch() + 1;
        const bytes chain = reference_chain(key, wide, high, most, rng);
        for (cipher_path p : cipher::available_paths()) {
            if (p.sizes().group == 0) continue;
            any = true;
            const keyed_cipher bc(key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high), p);
            const cipher::detail::cipher_tables& tables = cipher::kernel_tables(bc.tables());
            for (std::size_t count = 1; count <= p.sizes().group + 1; ++count) {
                const auto first = chain.begin();
                const bytes plain(first, first + static_cast<std::ptrdiff_t>(count * cell_count));
                const bytes encrypted(first + static_cast<std::ptrdiff_t>(cell_count),
                                      first + static_cast<std::ptrdiff_t>((count + 1) * cell_count));
                bytes x = plain;
                x.resize(plain.size() + cell_count, canary);
                cipher::entry_of(p).encrypt(tables, key, wide, high, x.data(), count,
                           room.use(cipher::work_bytes(p, cell_count, count)));
                EXPECT_TRUE(std::equal(encrypted.begin(), encrypted.end(), x.begin()))
                    << describe(p, wide, high, "encrypt, pages ") << count;
                cipher::entry_of(p).decrypt(tables, key, wide, high, x.data(), count,
                           room.use(cipher::work_bytes(p, cell_count, count)));
                EXPECT_TRUE(std::equal(plain.begin(), plain.end(), x.begin()))
                    << describe(p, wide, high, "decrypt, pages ") << count;
                EXPECT_TRUE(std::all_of(x.end() - static_cast<std::ptrdiff_t>(cell_count), x.end(),
                                        [](std::uint8_t b) { return b == canary; }))
                    << describe(p, wide, high, "wrote past the pages, ") << count;
            }
        }
    }
    EXPECT_TRUE(any) << "no path across pages on this build";
}

// Key bytes above 127 and the extremes, on the edge geometries, every path.
TEST(block_cipher, matches_reference_for_edge_keys) {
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
            for (cipher_path p : cipher::available_paths()) {
                const keyed_cipher bc(key, static_cast<std::int16_t>(wide), static_cast<std::int16_t>(high), p);
                ASSERT_EQ(bc.path(), p);
                bytes x = plain;
                test_support::encrypt_block(bc, x.data());
                EXPECT_EQ(x, enc) << describe(p, wide, high, "encrypt, key byte 0 = ") << int{key[0]};
                x = plain;
                test_support::decrypt_block(bc, x.data());
                EXPECT_EQ(x, dec) << describe(p, wide, high, "decrypt, key byte 0 = ") << int{key[0]};
            }
        }
    }
}

std::uint64_t fnv1a(const bytes& data) {
    std::uint64_t h = 14695981039346656037ULL;
    for (std::uint8_t b : data) h = (h ^ b) * 1099511628211ULL;
    return h;
}

// Fixed pages under a fixed key, every path, against digests of what the model of the
// file format in tests/e2e/harness.py gives: unlike the comparison with the reference,
// this fails too where every path of a build goes wrong alike on some processor (the
// byte order of a big-endian one, say).
TEST(block_cipher, known_answers_on_every_path) {
    struct known {
        int wide;
        int high;
        std::uint64_t encrypted;
        std::uint64_t decrypted;
    };
    const known answers[] = {
        {2, 1, 0x086f6207b51edd79, 0x086f6207b51edd79},    {5, 3, 0xe3bf694f6e163ebf, 0x8dfc18b82916108b},
        {17, 16, 0x6e11c4c6e80a3e70, 0xf2568d7e07c04d69},  {32, 15, 0x0d9ea4d976a0d852, 0xd78c1a0a69bfb40b},
        {33, 32, 0xe98866f5c600d5c1, 0x14187a55436bc191},  {57, 43, 0x0b5b2e30c2f2d09c, 0x5ac04ffdce9aee62},
        {81, 62, 0xe3fd2af262e1a82c, 0xac05309e2b38ae15},  {100, 100, 0x0e38f67a3c806d8b, 0x6ee04fa5b839ff78},
    };
    line key{};
    for (int i = 0; i < cipher::line_size; ++i) key[i] = static_cast<std::uint8_t>(i * 73 + 41);
    for (const known& k : answers) {
        bytes plain(static_cast<std::size_t>(k.wide) * static_cast<std::size_t>(k.high));
        for (std::size_t n = 0; n < plain.size(); ++n) plain[n] = static_cast<std::uint8_t>(n * 167 + 13);
        for (cipher_path p : cipher::available_paths()) {
            const keyed_cipher bc(key, static_cast<std::int16_t>(k.wide), static_cast<std::int16_t>(k.high), p);
            bytes x = plain;
            test_support::encrypt_block(bc, x.data());
            EXPECT_EQ(fnv1a(x), k.encrypted) << describe(p, k.wide, k.high, "encrypt");
            x = plain;
            test_support::decrypt_block(bc, x.data());
            EXPECT_EQ(fnv1a(x), k.decrypted) << describe(p, k.wide, k.high, "decrypt");
            // A full batch of the page, so that a path across pages runs its own kernel.
            const std::size_t pages = widest_batch();
            for (const bool forward : {true, false}) {
                bytes batch;
                for (std::size_t n = 0; n < pages; ++n) batch.insert(batch.end(), plain.begin(), plain.end());
                cipher::work_area room = test_support::any_path_work_area(plain.size());
                if (forward)
                    bc.encrypt_batch(batch.data(), pages, room);
                else
                    bc.decrypt_batch(batch.data(), pages, room);
                for (std::size_t n = 0; n < pages; ++n) {
                    const auto page = batch.begin() + static_cast<std::ptrdiff_t>(n * plain.size());
                    EXPECT_EQ(fnv1a(bytes(page, page + static_cast<std::ptrdiff_t>(plain.size()))),
                              forward ? k.encrypted : k.decrypted)
                        << describe(p, k.wide, k.high, forward ? "batch encrypt, page " : "batch decrypt, page ") << n;
                }
            }
        }
    }
}

bool all_zero(const std::vector<std::span<const std::uint8_t>>& parts) {
    return std::all_of(parts.begin(), parts.end(), [](std::span<const std::uint8_t> p) {
        return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; });
    });
}

TEST(key_tables, wipe_zeroes_everything_derived_from_the_key) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    for (const cipher_path p : cipher::available_paths()) {
        keyed_cipher bc(key, 57, 43, p);
        const bool across = p.sizes().group != 0;
        const auto parts = test_support::built_parts(bc.tables(), across);
        for (const std::span<const std::uint8_t> part : parts)
            EXPECT_FALSE(all_zero({part})) << p.name() << ", " << part.size() << " bytes";
        bc.wipe();
        EXPECT_TRUE(all_zero(parts)) << p.name();
    }
}

TEST(key_tables, the_ciphers_destructor_wipes) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    cipher::key_tables tables(cipher::batch_plan{cipher::best_path(), test_support::across_pages_batch(cipher::best_path())});
    std::vector<std::span<const std::uint8_t>> parts;
    {
        const cipher::block_cipher bc(key, 100, 100, tables);
        parts = test_support::built_parts(tables, cipher::best_path().sizes().group != 0);
        EXPECT_FALSE(all_zero(parts));
    }
    EXPECT_TRUE(all_zero(parts));
}

// Where no batch of a run goes across pages, its cipher runs the same instruction set's
// kernel page by page, on tables of its own: whatever batch it is given then, the
// tables across pages, never built, are never read.
TEST(key_tables, a_plan_page_by_page_runs_the_kernel_page_by_page) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    const int wide = 57;
    const int high = 43;
    const std::size_t pages = widest_batch();
    const bytes chain = reference_chain(key, wide, high, pages, rng);
    const std::size_t cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    const bytes plain(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(pages * cell_count));
    const bytes encrypted(chain.begin() + static_cast<std::ptrdiff_t>(cell_count), chain.end());
    for (const cipher_path p : cipher::available_paths()) {
        if (p.sizes().group == 0) continue;
        const cipher::batch_plan plan{p, p.sizes().fewest_across - 1};
        ASSERT_EQ(cipher::pages_across(p, plan.most_pages), 0u) << p.name();
        const keyed_cipher bc(key, wide, high, plan);
        EXPECT_EQ(bc.path(), cipher::page_by_page_of(p)) << p.name();
        cipher::work_area room(cell_count, plan);
        bytes x = plain;
        bc.encrypt_batch(x.data(), pages, room);
        EXPECT_EQ(x, encrypted) << p.name();
        bc.decrypt_batch(x.data(), pages, room);
        EXPECT_EQ(x, plain) << p.name();
    }
}

// A run whose batches are smaller than a group of a path that names a narrower one takes
// that (its tables and work area), and builds none of the tables only the wider reads.
TEST(key_tables, a_plan_of_batches_under_a_group_runs_the_narrower_path) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    const int wide = 57;
    const int high = 43;
    const std::size_t cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    std::vector<cipher_path> naming;
    for (const cipher_path p : cipher::available_paths())
        if (cipher::narrower_path(p) != p) naming.push_back(p);
    if (naming.empty()) GTEST_SKIP() << "no path this processor runs names a narrower one";
    for (const cipher_path p : naming) {
        const cipher_path narrower = cipher::narrower_path(p);
        const std::size_t pages = narrower.sizes().group;
        ASSERT_LT(pages, p.sizes().group) << p.name();
        const cipher::batch_plan plan{p, pages};
        const keyed_cipher bc(key, wide, high, plan);
        EXPECT_EQ(bc.path(), narrower) << p.name();
        EXPECT_EQ(cipher::path_for(plan), narrower) << p.name();
        const cipher::detail::cipher_tables& k = cipher::kernel_tables(bc.tables());
        EXPECT_EQ(k.fused, nullptr) << p.name();
        EXPECT_EQ(k.widest == nullptr, !cipher::reads_widest_tables(narrower)) << p.name();
        const bytes chain = reference_chain(key, wide, high, pages, rng);
        const bytes plain(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(pages * cell_count));
        const bytes encrypted(chain.begin() + static_cast<std::ptrdiff_t>(cell_count), chain.end());
        cipher::work_area room(cell_count, plan);
        bytes x = plain;
        bc.encrypt_batch(x.data(), pages, room);
        EXPECT_EQ(x, encrypted) << p.name();
        bc.decrypt_batch(x.data(), pages, room);
        EXPECT_EQ(x, plain) << p.name();
        // A whole group runs the path itself.
        EXPECT_EQ(cipher::path_for(cipher::batch_plan{p, p.sizes().group}), p) << p.name();
    }
}

TEST(block_cipher, wipe_keeps_the_geometry) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    keyed_cipher bc(key, 57, 43);
    bc.wipe();
    EXPECT_EQ(bc.wide(), 57);
    EXPECT_EQ(bc.high(), 43);
}

// wipe() and the destructor write: what they clear is the cipher's own, never the
// caller's key.
TEST(block_cipher, wipe_and_destructor_leave_the_key) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    const line copy = key;
    {
        keyed_cipher bc(key, 64, 64);
        bytes cells = random_bytes(std::size_t{64} * 64, rng);
        test_support::encrypt_block(bc, cells.data());
        test_support::decrypt_block(bc, cells.data());
        bc.wipe();
    }
    EXPECT_EQ(key, copy);
}

TEST(block_cipher, concurrent_calls_on_distinct_buffers_agree) {
    std::mt19937 rng(seed);
    const line key = random_key(rng);
    for (cipher_path p : vector_paths()) {
        const keyed_cipher bc(key, 81, 62, p);
        ASSERT_EQ(bc.path(), p);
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
                    test_support::encrypt_block(bc, x.data());
                    got[t] = x;
                    test_support::decrypt_block(bc, x.data());
                    round_trips[t] += x == plain[t];
                }
            });
        for (auto& t : pool) t.join();
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(got[t], expected[t]) << p.name() << " thread " << t;
            EXPECT_EQ(round_trips[t], 20) << p.name() << " thread " << t;
        }
    }
}

}  // namespace
