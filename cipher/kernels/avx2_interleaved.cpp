// AVX2 kernels across pages: one vector holds one cell of 32 pages. Built with -mavx2 and
// entered only after a run-time check.
#include "kernels/avx2_ops.h"
#include "kernels/interleaved.h"
#include "kernels/x86_features.h"

namespace cipher::detail {

// Groups of 32 at every geometry, never of 16: 32 pages cost less per page at every
// geometry. A rest under 16 costs less page by page (docs/performance.md).
const path_entry avx2_interleaved_path =
    across_pages<avx2_ops>("avx2-interleaved", &cpu_has_avx2, 16, &avx2_path);

}  // namespace cipher::detail
