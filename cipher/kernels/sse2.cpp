// SSE2 kernels page by page: one vector holds 16 rows of a column.
#include "kernels/core.h"
#include "kernels/entry_points.h"
#include "kernels/sse2_ops.h"

namespace cipher::detail {

const path_entry sse2_path = page_by_page<page_kernel<sse2_ops>>("sse2", &runs_everywhere);

}  // namespace cipher::detail
