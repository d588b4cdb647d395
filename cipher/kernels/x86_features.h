// Internal: what the x86-64 processor and its operating system offer beyond the
// baseline, for the run-time checks of the paths that need it. Built for the baseline
// (x86_features.cpp), as the checks run before any code of those paths does.
#pragma once

namespace cipher::detail {

// AVX2, with the system saving the 256-bit registers.
bool cpu_has_avx2();
// AVX-512F, BW and VL, with the system saving the mask registers and all 512 bits of
// the 32 vector registers; and AVX2.
bool cpu_has_avx512();

}  // namespace cipher::detail
