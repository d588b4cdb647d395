#include "wipe/wipe.h"

#include <cstring>

namespace wipe {

void secure_fill(void* memory, std::size_t size, unsigned char value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    // A memset before the memory dies may be dropped as a dead store; an empty asm that
    // may read the memory keeps it, at memset's speed.
    std::memset(memory, value, size);
    __asm__ __volatile__("" : : "r"(memory) : "memory");
#else
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = value;
#endif
}

namespace {
constexpr std::size_t scrubbed_stack = std::size_t{16} << 10;
}  // namespace

// Not inlined, so that its frame lies where the caller's callees had theirs.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::noinline]]
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
void scrub_stack() noexcept {
    unsigned char area[scrubbed_stack];
    secure_fill(area, sizeof area, 0);
}

}  // namespace wipe
