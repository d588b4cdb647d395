// block_cipher, the transform the programs run, against the straightforward transform
// (scatter, shuffle or unshuffle, gather) on arbitrary geometry, key and page, in both
// directions, on every implementation this build and this CPU can run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/block_cipher_paths.h"
#include "cipher/layout.h"
#include "cipher/transform.h"
#include "fuzz/check.h"

namespace {

enum class direction { forward, back };

// The reference, on a page whose unused cells hold a marker that must survive.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& cells, const cipher::line& key, std::int16_t wide,
                                    std::int16_t high, direction d) {
    constexpr std::uint8_t marker = 0xE7;
    cipher::page p;
    for (cipher::line& column : p) column.fill(marker);
    cipher::scatter_cells(cells.data(), p, wide, high);
    if (d == direction::forward) cipher::shuffle(p, key, wide, high);
    else cipher::unshuffle(p, key, wide, high);
    for (std::size_t c = 0; c < cipher::line_size; ++c)
        for (std::size_t r = 0; r < cipher::line_size; ++r)
            if (c >= static_cast<std::size_t>(wide) || r >= static_cast<std::size_t>(high)) FUZZ_CHECK(p[c][r] == marker);
    std::vector<std::uint8_t> out(cells.size());
    cipher::gather_cells(p, out.data(), wide, high);
    return out;
}

// On the heap at the given misalignment, ending exactly at the end of its allocation,
// so that a vector load or store past the block is caught.
std::vector<std::uint8_t> fast(const cipher::block_cipher& blocks, const std::vector<std::uint8_t>& cells,
                               std::size_t misalignment, direction d) {
    const auto storage = std::make_unique<std::uint8_t[]>(misalignment + cells.size());
    std::uint8_t* const block = storage.get() + misalignment;
    std::memcpy(block, cells.data(), cells.size());
    if (d == direction::forward) blocks.encrypt(block);
    else blocks.decrypt(block);
    return {block, block + cells.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_source source(std::span<const std::uint8_t>(data, size));
    const std::int16_t wide = fuzz::width_from(source.take());
    const std::int16_t high = fuzz::height_from(source.take());
    const std::size_t misalignment = source.take() % 64;
    const auto key = std::make_unique<cipher::line>();
    for (std::uint8_t& b : *key) b = source.take();
    const cipher::line key_before = *key;

    // The page repeats the rest of the input; an empty rest gives an all-zero page.
    const std::span<const std::uint8_t> rest = source.rest();
    std::vector<std::uint8_t> cells(cipher::cells_per_block(wide, high));
    for (std::size_t n = 0; n < cells.size() && !rest.empty(); ++n) cells[n] = rest[n % rest.size()];

    const std::vector<std::uint8_t> forward = reference(cells, *key, wide, high, direction::forward);
    const std::vector<std::uint8_t> back = reference(cells, *key, wide, high, direction::back);
    for (const cipher::detail::cipher_path path : cipher::detail::available_paths()) {
        cipher::detail::force_path(path);
        cipher::block_cipher blocks(*key, wide, high);
        cipher::detail::clear_forced_path();
        FUZZ_CHECK(cipher::detail::block_cipher_access::path(blocks) == path);
        FUZZ_CHECK(blocks.wide() == wide && blocks.high() == high);
        const std::vector<std::uint8_t> sealed = fast(blocks, cells, misalignment, direction::forward);
        FUZZ_CHECK(sealed == forward);
        FUZZ_CHECK(fast(blocks, cells, misalignment, direction::back) == back);
        FUZZ_CHECK(fast(blocks, sealed, misalignment, direction::back) == cells);
        // Nothing derived from the key outlives the wipe.
        blocks.wipe();
        for (const std::uint8_t b : cipher::detail::block_cipher_access::table_bytes(blocks)) FUZZ_CHECK(b == 0);
        FUZZ_CHECK(*key == key_before);
    }
    return 0;
}
