// The implementations of the page transform a build has, and the batches that suit each.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace cipher {

namespace detail {
struct path_entry;
struct path_access;
}  // namespace detail

// The batch sizes that suit a path: it transforms `group` pages at a time across pages
// (0: one page at a time), and sends the rest of a batch past whole groups to its kernel
// page by page when that rest is fewer than `fewest_across` pages.
struct batch_sizes {
    std::size_t group;
    std::size_t fewest_across;
};

// One implementation of the page transform, from the table of paths
// (cipher/CMakeLists.txt); all give the same bytes. Only the functions below make one,
// so every path is one of the table's.
class cipher_path {
public:
    const char* name() const;
    batch_sizes sizes() const;
    bool operator==(const cipher_path&) const = default;

private:
    friend struct detail::path_access;
    explicit constexpr cipher_path(const detail::path_entry& entry) : entry_(&entry) {}
    const detail::path_entry* entry_;
};

// The straightforward transform, on every build.
cipher_path reference_path();
// Paths this build contains and this CPU can run: the reference first.
std::vector<cipher_path> available_paths();
// The available path of that name; none when this build or this CPU has none of it.
std::optional<cipher_path> find_path(std::string_view name);
// The fastest available path.
cipher_path best_path();

// How many of a batch of `pages` the path takes across pages; the rest go page by page.
std::size_t pages_across(cipher_path p, std::size_t pages);
// The pages a batch of about `wanted` should have on the path: `wanted` where that goes
// page by page, else rounded up to whole groups, so that every page goes across.
std::size_t batch_pages_for(cipher_path p, std::size_t wanted);
// The path across fewer pages that runs of batches smaller than a group of `p` take
// instead; `p` itself where there is none.
cipher_path narrower_path(cipher_path p);

}  // namespace cipher
