// AVX-512 kernels across pages: one vector holds one cell of 64 pages, two rounds a
// pass. Built with AVX-512F, BW and VL and entered only after a run-time check.
#include "kernels/avx512_ops.h"
#include "kernels/interleaved.h"
#include "kernels/x86_features.h"

namespace cipher::detail {

// Groups of 64 at every geometry; a rest under 16 costs less page by page. A run of
// batches under 64 pages, a file of fewer than a dozen of them, takes the AVX2 path:
// there the first touch of a batch and a work area twice as large costs more than 64
// across saves (docs/performance.md).
const path_entry avx512_interleaved_path =
    across_pages<avx512_ops, true>("avx512-interleaved", &cpu_has_avx512, 16, &avx512_path, &avx2_interleaved_path);

}  // namespace cipher::detail
