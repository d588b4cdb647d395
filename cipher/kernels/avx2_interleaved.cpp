// AVX2 kernels across pages: one vector holds one cell of 32 pages. Built with -mavx2 and
// entered only after a run-time check.
#include "cipher/kernels/avx2_ops.h"
#include "cipher/kernels/interleaved.h"

namespace cipher::detail {

// 32 pages at every geometry: the same passes on 16 pages (the SSE2 path) took 1.6 to
// 3.4 times the time per page at 100 x 100, 81 x 62, 58 x 58 and 32 x 15, and a 256 MiB
// file 1.3 times the CPU time. A group of 32 costs what 4 to 17 pages one by one do
// (32 x 15 to 100 x 100; bench_transform, fastest of five, 26 December 2026), so a rest
// under 16 goes page by page.
const path_entry avx2_interleaved_path =
    across_pages<avx2_ops>("avx2-interleaved", &cpu_has_avx2, 16, &avx2_path);

}  // namespace cipher::detail
