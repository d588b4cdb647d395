// SSE2 kernels page by page: one vector holds 16 rows of a column.
#include "cipher/kernels/sse2_ops.h"
#include "cipher/kernels/entry_points.h"

namespace cipher::detail {
namespace {

using sse2_kernel = page_kernel<sse2_ops>;

}  // namespace

const path_entry sse2_path = page_by_page<sse2_kernel>("sse2", &always);

}  // namespace cipher::detail
