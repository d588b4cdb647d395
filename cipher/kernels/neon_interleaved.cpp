// NEON kernels across pages: one vector holds one cell of 16 pages.
#include "kernels/interleaved.h"
#include "kernels/neon_ops.h"

namespace cipher::detail {

// Not measured on an AArch64 processor: the 16-page rule of SSE2, whose passes are
// the same, a rest under 5 page by page.
const path_entry neon_interleaved_path =
    across_pages<neon_ops>("neon-interleaved", &runs_everywhere, 5, &neon_path);

}  // namespace cipher::detail
