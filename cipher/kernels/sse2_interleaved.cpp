// SSE2 kernels across pages: one vector holds one cell of 16 pages.
#include "cipher/kernels/sse2_ops.h"
#include "cipher/kernels/interleaved.h"

namespace cipher::detail {

// A group of 16 costs what 3 to 6.5 pages one by one do (32 x 15 to 100 x 100;
// bench_transform, fastest of five, 26 December 2026), so a rest under 5 goes page by
// page.
const path_entry sse2_interleaved_path =
    across_pages<sse2_ops>("sse2-interleaved", &always, 5, &sse2_path);

}  // namespace cipher::detail
