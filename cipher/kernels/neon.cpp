// NEON kernels page by page: one vector holds 16 rows of a column.
#include "kernels/core.h"
#include "kernels/entry_points.h"
#include "kernels/neon_ops.h"

namespace cipher::detail {

const path_entry neon_path = page_by_page<page_kernel<neon_ops>>("neon", &runs_everywhere);

}  // namespace cipher::detail
