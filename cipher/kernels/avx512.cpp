// AVX-512 kernels page by page: one vector holds 64 rows of a column, for pages where
// that pays; the AVX2 kernel, 32 rows a vector, has the others. Built with AVX-512F, BW
// and VL and entered only after a run-time check.
#include "kernels/avx512_ops.h"
#include "kernels/core.h"
#include "kernels/entry_points.h"
#include "kernels/x86_features.h"

namespace cipher::detail {
namespace {

using kernel = page_kernel<avx512_ops>;

// 64 rows a vector cost less than 32 where a page has more than 32 rows and more than 8
// columns; elsewhere they are mostly rows past the page, or columns past it in the
// tiles of the interleave (docs/performance.md).
bool widest_pays(int wide, int high) { return high > wide_lanes && wide > 8; }

template <bool Forward>
void each_page(const cipher_tables& t, const line& code, int wide, int high, std::uint8_t* cells, std::size_t pages,
               std::uint8_t* work) {
    if (widest_pays(wide, high)) {
        const auto cell_count = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
        for (std::size_t n = 0; n < pages; ++n) {
            if constexpr (Forward)
                kernel::encrypt(t, wide, high, cells + n * cell_count, work);
            else
                kernel::decrypt(t, wide, high, cells + n * cell_count, work);
        }
    } else {
        (Forward ? avx2_path.encrypt : avx2_path.decrypt)(t, code, wide, high, cells, pages, work);
    }
    clear_registers<avx512_ops>();
}

constexpr path_entry entry() {
    // The AVX2 kernel works in less.
    static_assert(kernel_work_bytes(wide_lanes) <= kernel_work_bytes(widest_lanes));
    path_entry e{"avx512", &cpu_has_avx512, &each_page<true>, &each_page<false>};
    e.page_work = static_cast<std::size_t>(kernel_work_bytes(widest_lanes));
    e.widest_tables = true;
    return e;
}

}  // namespace

const path_entry avx512_path = entry();

}  // namespace cipher::detail
