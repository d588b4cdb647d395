// SSE2 kernels page by page: one vector holds 16 rows of a column.
#include "cipher/kernels/sse2_ops.h"
#include "cipher/kernels/core.h"
#include "cipher/kernels/entry_points.h"

namespace cipher::detail {

const path_entry sse2_path = page_by_page<page_kernel<sse2_ops>>("sse2", &runs_everywhere);

}  // namespace cipher::detail
