// AVX2 kernels page by page: one vector holds 32 rows of a column. Built with -mavx2 and
// entered only after a run-time check.
#include "kernels/avx2_ops.h"
#include "kernels/core.h"
#include "kernels/entry_points.h"
#include "kernels/x86_features.h"

namespace cipher::detail {

const path_entry avx2_path = page_by_page<page_kernel<avx2_ops>>("avx2", &cpu_has_avx2);

}  // namespace cipher::detail
