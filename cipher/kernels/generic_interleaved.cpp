// Generic-vector kernels across pages: one vector holds one cell of 16 pages.
#include "cipher/kernels/generic_ops.h"
#include "cipher/kernels/interleaved.h"

namespace cipher::detail {

const path_entry generic_interleaved_path =
    across_pages<generic_ops>("generic-interleaved", &always, 5, &generic_path);

}  // namespace cipher::detail
