#include "cipher/paths.h"

#include <algorithm>
#include <cstdint>

#include "cipher/layout.h"
#include "cipher/transform.h"
#include "wipe/wipe.h"

#include "kernels/entry_points.h"
#include "path_table.h"

namespace cipher {

namespace detail {
bool runs_everywhere() { return true; }
}  // namespace detail

namespace {

template <void (*Transform)(page&, const line&, std::int16_t, std::int16_t)>
void each_page_plainly(const detail::cipher_tables&, const line& code, int wide, int high, std::uint8_t* cells,
                       std::size_t pages, std::uint8_t*) {
    const auto w = static_cast<std::int16_t>(wide);
    const auto h = static_cast<std::int16_t>(high);
    const std::size_t cell_count = cells_per_block(w, h);
    page p{};
    for (std::size_t n = 0; n < pages; ++n) {
        scatter_cells(cells + n * cell_count, p, w, h);
        Transform(p, code, w, h);
        gather_cells(p, cells + n * cell_count, w, h);
    }
    wipe::secure_fill(&p, sizeof p, 0);
}

const detail::path_entry reference_entry{"reference", &detail::runs_everywhere, &each_page_plainly<shuffle>,
                                         &each_page_plainly<unshuffle>};

// The table: the reference, then this build's paths, fastest first.
const detail::path_entry* const all_paths[] = {
    &reference_entry,
#define CIPHER_PATH(name) &detail::name##_path,
#include "kernels/paths.inc"
#undef CIPHER_PATH
};

cipher_path path_of(const detail::path_entry& entry) { return detail::path_access::path(entry); }

}  // namespace

const char* cipher_path::name() const { return entry_->name; }

batch_sizes cipher_path::sizes() const { return {entry_->group, entry_->fewest_across}; }

cipher_path reference_path() { return path_of(reference_entry); }

std::vector<cipher_path> available_paths() {
    std::vector<cipher_path> out;
    for (const detail::path_entry* p : all_paths)
        if (p->runs_here()) out.push_back(path_of(*p));
    return out;
}

std::optional<cipher_path> find_path(std::string_view name) {
    for (const detail::path_entry* p : all_paths)
        if (name == p->name && p->runs_here()) return path_of(*p);
    return std::nullopt;
}

cipher_path best_path() {
    static const cipher_path best = [] {
        for (const detail::path_entry* p : all_paths)
            if (p != &reference_entry && p->runs_here()) return path_of(*p);
        return reference_path();
    }();
    return best;
}

// The hand-off between a path's two kernels. This and batch_pages_for are the rules that
// read a path's batch sizes.
std::size_t pages_across(cipher_path p, std::size_t pages) {
    const detail::path_entry& e = entry_of(p);
    if (e.group == 0) return 0;
    const std::size_t rest = pages % e.group;
    return rest >= e.fewest_across ? pages : pages - rest;
}

std::size_t batch_pages_for(cipher_path p, std::size_t wanted) {
    const detail::path_entry& e = entry_of(p);
    if (e.group == 0 || wanted < e.fewest_across) return wanted;
    return (wanted + e.group - 1) / e.group * e.group;
}

cipher_path narrower_path(cipher_path p) {
    const detail::path_entry& e = entry_of(p);
    return e.narrower == nullptr ? p : path_of(*e.narrower);
}

cipher_path page_by_page_of(cipher_path p) {
    const detail::path_entry& e = entry_of(p);
    return e.small_batches == nullptr ? p : path_of(*e.small_batches);
}

bool reads_widest_tables(cipher_path p) {
    const detail::path_entry& e = entry_of(p);
    return e.widest_tables || (e.small_batches != nullptr && e.small_batches->widest_tables);
}

bool reads_fused_rounds(cipher_path p) { return entry_of(p).fused_rounds; }

// Across pages, one interleaved copy of a group, and a second for a group short of
// pages (a whole group's own cells are its second) or for fused rounds (whose odd count
// of passes ends in the second), so that the work area is wiped, and so faulted in,
// only as far as it was used.
std::size_t work_bytes(cipher_path p, std::size_t cell_count, std::size_t pages) {
    const detail::path_entry& e = entry_of(p);
    if (e.group == 0) return e.page_work;
    return (e.fused_rounds || pages % e.group != 0 ? 2 : 1) * cell_count * e.group;
}

std::size_t most_work_bytes(cipher_path p, std::size_t cell_count) {
    const detail::path_entry& e = entry_of(p);
    if (e.group == 0) return e.page_work;
    return std::max(work_bytes(p, cell_count, 1), e.small_batches->page_work);
}

}  // namespace cipher
