// Generic-vector kernels across pages: one vector holds one cell of 16 pages.
#include "kernels/generic_ops.h"
#include "kernels/interleaved.h"

namespace cipher::detail {

// As SSE2, whose code it compiles to on x86-64: a rest under 5 goes page by page.
const path_entry generic_interleaved_path =
    across_pages<generic_ops>("generic-interleaved", &runs_everywhere, 5, &generic_path);

}  // namespace cipher::detail
