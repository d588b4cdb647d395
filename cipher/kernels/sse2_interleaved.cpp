// SSE2 kernels across pages: one vector holds one cell of 16 pages.
#include "kernels/interleaved.h"
#include "kernels/sse2_ops.h"

namespace cipher::detail {

// A rest under 5 costs less page by page (docs/performance.md).
const path_entry sse2_interleaved_path =
    across_pages<sse2_ops>("sse2-interleaved", &runs_everywhere, 5, &sse2_path);

}  // namespace cipher::detail
