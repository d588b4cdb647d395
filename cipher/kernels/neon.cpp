// NEON kernels page by page: one vector holds 16 rows of a column.
#include "cipher/kernels/neon_ops.h"
#include "cipher/kernels/core.h"
#include "cipher/kernels/entry_points.h"

namespace cipher::detail {

const path_entry neon_path = page_by_page<page_kernel<neon_ops>>("neon", &runs_everywhere);

}  // namespace cipher::detail
