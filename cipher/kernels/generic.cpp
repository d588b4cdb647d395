// Kernels page by page in generic vectors: one vector holds 16 rows of a column.
#include "kernels/core.h"
#include "kernels/entry_points.h"
#include "kernels/generic_ops.h"

namespace cipher::detail {

const path_entry generic_path = page_by_page<page_kernel<generic_ops>>("generic", &runs_everywhere);

}  // namespace cipher::detail
