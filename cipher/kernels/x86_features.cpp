#include "kernels/x86_features.h"

#include <cpuid.h>

namespace cipher::detail {
namespace {

// The state the system saves on a switch (XCR0), bit by bit: 1 SSE, 2 AVX's upper
// halves, 5 the mask registers, 6 the upper halves of zmm0-15, 7 zmm16-31.
constexpr unsigned saves_avx = 0x06;
constexpr unsigned saves_avx512 = 0xE6;

unsigned long long saved_state() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // Without OSXSAVE the system has not enabled XGETBV.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return 0;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

// GCC's and Clang's __builtin_cpu_supports answer from the runtime library's
// __cpu_indicator_init, libgcc's or compiler-rt's. Both (GCC 12, compiler-rt 14) read
// XCR0 and report AVX2 only with bits 1 and 2, the AVX-512 features only with bits 1, 2,
// 5, 6 and 7; neither document it, so the bits are checked here as well.
bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && (saved_state() & saves_avx) == saves_avx;
    }();
    return has;
}

bool cpu_has_avx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        // The AVX-512 path hands some pages to the AVX2 kernel.
        return cpu_has_avx2() && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 && (saved_state() & saves_avx512) == saves_avx512;
    }();
    return has;
}

}  // namespace cipher::detail
