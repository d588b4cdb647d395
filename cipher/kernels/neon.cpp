// NEON kernels page by page: one vector holds 16 rows of a column.
#include "cipher/kernels/neon_ops.h"
#include "cipher/kernels/entry_points.h"

namespace cipher::detail {
namespace {

using neon_kernel = page_kernel<neon_ops>;

}  // namespace

const path_entry neon_path = page_by_page<neon_kernel>("neon", &always);

}  // namespace cipher::detail
