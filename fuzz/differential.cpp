// block_cipher, the transform the programs run, against the straightforward transform
// (scatter, shuffle or unshuffle, gather) on arbitrary geometry, key and page, in the
// direction the input's hash picks, on every implementation this build and this CPU
// can run; and a batch of pages through each path across pages, against that
// instruction set's kernel page by page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "support/keyed_cipher.h"

#include "check.h"
#include "path_kernels.h"

namespace {

enum class direction { forward, back };

constexpr std::size_t guard = 64;
constexpr std::uint8_t canary = 0xC5;

// Whether every byte in [from, to) holds `value`. One memcmp against a row of it: a
// loop here would have the fuzzer trace a compare for every byte.
bool all_are(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t value) {
    std::uint8_t row[256];
    std::memset(row, value, sizeof row);
    for (; to - from > 0; from += sizeof row) {
        const auto length = std::min<std::size_t>(sizeof row, static_cast<std::size_t>(to - from));
        if (std::memcmp(from, row, length) != 0) return false;
    }
    return true;
}

bool intact(const std::uint8_t* from, const std::uint8_t* to) { return all_are(from, to, canary); }

// The page and the key side by side, between guard bytes. The transform only reads
// the key: it could change only by a write past the page, which would change a guard
// first.
struct guarded_page_and_key {
    std::uint8_t before[guard];
    cipher::page page;
    std::uint8_t between[guard];
    cipher::line key;
    std::uint8_t after[guard];
};

// The reference, on a page whose unused cells hold a marker that must survive.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& cells, const cipher::line& key, std::int16_t wide,
                                    std::int16_t high, direction d) {
    constexpr std::uint8_t marker = 0xE7;
    guarded_page_and_key area;
    std::memset(area.before, canary, guard);
    std::memset(area.between, canary, guard);
    std::memset(area.after, canary, guard);
    area.key = key;
    cipher::page& p = area.page;
    for (cipher::line& column : p) column.fill(marker);
    cipher::scatter_cells(cells.data(), p, wide, high);
    if (d == direction::forward) cipher::shuffle(p, area.key, wide, high);
    else cipher::unshuffle(p, area.key, wide, high);
    for (std::size_t c = 0; c < cipher::line_size; ++c) {
        const std::size_t used = c < static_cast<std::size_t>(wide) ? static_cast<std::size_t>(high) : 0;
        FUZZ_CHECK(all_are(p[c].data() + used, p[c].data() + p[c].size(), marker));
    }
    FUZZ_CHECK(intact(area.before, area.before + guard) && intact(area.between, area.between + guard) &&
               intact(area.after, area.after + guard));
    FUZZ_CHECK(area.key == key);
    std::vector<std::uint8_t> out(cells.size());
    cipher::gather_cells(p, out.data(), wide, high);
    return out;
}

// One heap block: guard bytes, the key the cipher reads, guard bytes, then the cells at
// the given misalignment, ending exactly at the end of the allocation so that a vector
// load or store past them is caught. The cipher only reads the key: it could change
// only by a write before the cells, which would change the guard next to them first.
class guarded_cells {
public:
    guarded_cells(const cipher::line& key, std::size_t cell_count, std::size_t misalignment)
        : cell_count_(cell_count),
          cells_at_((guard + sizeof(cipher::line) + guard + 63) / 64 * 64 + misalignment),
          storage_(std::make_unique<std::uint8_t[]>(cells_at_ + cell_count)) {
        std::memset(storage_.get(), canary, cells_at_);
        key_ = new (storage_.get() + guard) cipher::line(key);
    }

    const cipher::line& key() const { return *key_; }

    std::vector<std::uint8_t> run(const cipher::block_cipher& under_test, const std::vector<std::uint8_t>& cells,
                                  direction d) {
        std::uint8_t* const block = storage_.get() + cells_at_;
        std::memcpy(block, cells.data(), cell_count_);
        // One work area for the whole run, as a worker has.
        static cipher::work_area work = test_support::any_path_work_area(cipher::page_cells);
        if (d == direction::forward) under_test.encrypt(block, work);
        else under_test.decrypt(block, work);
        return {block, block + cell_count_};
    }

    bool guards_intact() const {
        const std::uint8_t* const start = storage_.get();
        return intact(start, start + guard) && intact(start + guard + sizeof(cipher::line), start + cells_at_);
    }

private:
    std::size_t cell_count_;
    std::size_t cells_at_;
    std::unique_ptr<std::uint8_t[]> storage_;
    const cipher::line* key_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_source source(std::span<const std::uint8_t>(data, size));
    const std::int16_t wide = fuzz::width_from(source.take());
    const std::int16_t high = fuzz::height_from(source.take());
    const std::size_t misalignment = source.take() % 64;
    const auto key = std::make_unique<cipher::line>();
    for (std::uint8_t& b : *key) b = source.take();

    // The page repeats the rest of the input; an empty rest gives an all-zero page.
    const std::span<const std::uint8_t> rest = source.rest();
    std::vector<std::uint8_t> cells(cipher::cells_per_block(wide, high));
    for (std::size_t n = 0; n < cells.size() && !rest.empty(); ++n) cells[n] = rest[n % rest.size()];

    // One direction per input, chosen by its hash, on every path: the fuzzer's time goes
    // to more pages and geometries rather than to the same one twice. The reference
    // path is the straightforward transform itself, as slow as the oracle: one input in
    // 8 runs it too.
    const std::uint64_t h = fuzz::input_hash(std::span<const std::uint8_t>(data, size));
    const direction d = (h & 1) == 0 ? direction::forward : direction::back;
    const bool with_reference_path = ((h >> 1) & 7) == 0;
    const std::vector<std::uint8_t> expected = reference(cells, *key, wide, high, d);
    // A path across pages takes one page to its kernel page by page, checked here too.
    for (const cipher::cipher_path path : cipher::available_paths()) {
        if (path == cipher::reference_path() && !with_reference_path) continue;
        if (path.sizes().group != 0) continue;
        guarded_cells area(*key, cells.size(), misalignment);
        test_support::keyed_cipher under_test(area.key(), wide, high, path);
        FUZZ_CHECK(under_test.path() == path);
        FUZZ_CHECK(under_test.wide() == wide && under_test.high() == high);
        FUZZ_CHECK(area.run(under_test, cells, d) == expected);
        under_test.wipe();
        FUZZ_CHECK(area.guards_intact());
        FUZZ_CHECK(area.key() == *key);
    }

    // A batch of 1 to 40 pages (80 where a group has 64), all different (page k is the
    // page turned by k cells, its first cell XOR k), straight through one path across
    // pages, whatever the count: each page must come out as the same instruction set's
    // kernel page by page gives it, which this input has just checked against the
    // reference. The batch ends where its allocation does.
    std::vector<cipher::cipher_path> across;
    std::size_t widest_group = 0;
    for (const cipher::cipher_path path : cipher::available_paths()) {
        if (path.sizes().group == 0) continue;
        across.push_back(path);
        widest_group = std::max(widest_group, path.sizes().group);
    }
    if (across.empty()) return 0;
    const cipher::cipher_path path = across[(h >> 4) % across.size()];
    test_support::keyed_cipher under_test(*key, wide, high, path);
    // Mostly one to three pages; one input in eight up to past the widest group.
    const std::size_t most_pages = widest_group + widest_group / 4;
    const std::size_t pages = 1 + (h >> 11) % (((h >> 8) & 7) == 0 ? most_pages : 3);
    const std::size_t cell_count = cells.size();
    static cipher::work_area room = test_support::any_path_work_area(cipher::page_cells);
    const test_support::keyed_cipher page_by_page(*key, wide, high, cipher::page_by_page_of(path));
    const auto batch = std::make_unique<std::uint8_t[]>(pages * cell_count);
    std::vector<std::uint8_t> expected_batch(pages * cell_count);
    // Copies, not a loop over the cells: the fuzzer would trace a compare for each.
    for (std::size_t k = 0; k < pages; ++k) {
        std::uint8_t* const page = batch.get() + k * cell_count;
        const std::size_t turn = k % cell_count;
        std::memcpy(page, cells.data() + turn, cell_count - turn);
        std::memcpy(page + cell_count - turn, cells.data(), turn);
        page[0] = static_cast<std::uint8_t>(page[0] ^ k);
        std::memcpy(expected_batch.data() + k * cell_count, page, cell_count);
    }
    const cipher::detail::cipher_tables& tables = cipher::kernel_tables(under_test.tables());
    std::uint8_t* const work = room.use(cipher::work_bytes(path, cell_count, pages));
    if (d == direction::forward) {
        page_by_page.encrypt_batch(expected_batch.data(), pages, room);
        cipher::entry_of(path).encrypt(tables, *key, wide, high, batch.get(), pages, work);
    } else {
        page_by_page.decrypt_batch(expected_batch.data(), pages, room);
        cipher::entry_of(path).decrypt(tables, *key, wide, high, batch.get(), pages, work);
    }
    FUZZ_CHECK(std::memcmp(batch.get(), expected_batch.data(), pages * cell_count) == 0);

    // Nothing derived from the key outlives the wipe.
    const auto parts = test_support::built_parts(under_test.tables(), true);
    under_test.wipe();
    for (const std::span<const std::uint8_t> part : parts) FUZZ_CHECK(all_are(part.data(), part.data() + part.size(), 0));
    return 0;
}
