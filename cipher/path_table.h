// Internal to the cipher and its tests: the entry of the table of paths behind a path,
// and the room its kernels work in.
#pragma once

#include <cstddef>

#include "cipher/paths.h"

#include "kernels/path_entry.h"

namespace cipher {

namespace detail {
struct path_access {
    static const path_entry& entry(cipher_path p) { return *p.entry_; }
    static cipher_path path(const path_entry& entry) { return cipher_path(entry); }
};
}  // namespace detail

// The entry of the table behind `p`.
inline const detail::path_entry& entry_of(cipher_path p) { return detail::path_access::entry(p); }
// The kernel page by page a path across pages hands short rests to; `p` itself for a
// path page by page.
cipher_path page_by_page_of(cipher_path p);

// Whether a run of `p` may read the tables of the widest vectors (its kernel page by
// page, or the one it hands short rests to, does), or the fused rounds.
bool reads_widest_tables(cipher_path p);
bool reads_fused_rounds(cipher_path p);

// The bytes of work area the kernel of `p` uses for `pages` pages of `cell_count` cells,
// and the most it uses for any count.
std::size_t work_bytes(cipher_path p, std::size_t cell_count, std::size_t pages);
std::size_t most_work_bytes(cipher_path p, std::size_t cell_count);

}  // namespace cipher
