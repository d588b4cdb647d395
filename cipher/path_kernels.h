// Each path's kernels called straight, past block_cipher's hand-off of short rests to
// the kernels page by page, on the tables a block_cipher filled: for the tests, the
// differential fuzz target and the benchmark, not the programs. A path's kernels are
// its entry's (entry_of, cipher/path_table.h).
#pragma once

#include "cipher/block_cipher.h"

#include "kernels/path_entry.h"
#include "kernels/tables.h"
#include "path_table.h"

namespace cipher {

// The tables as the kernels read them (path_entry::encrypt and decrypt).
const detail::cipher_tables& kernel_tables(const key_tables& tables);

}  // namespace cipher
