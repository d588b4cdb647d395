// The one way secrets leave memory: the key, everything derived from it, cell states
// and plain text.
//
// The rule: whoever owns a buffer that held any of these wipes it once, when it is done
// with it (a worker its work page when the worker ends, the pipeline its batches when
// it ends, a loop its page when the loop ends), not after every block.
#pragma once

#include <cstddef>

namespace wipe {

// Overwrites memory with value through writes the optimiser cannot drop, even when the
// memory is never read again.
void secure_fill(void* memory, std::size_t size, unsigned char value) noexcept;

// Overwrites the stack below the caller's frame, where the functions it has called kept
// their locals: call it once those are done with cell states (the vector kernels spill
// some). Covers the deepest call of the page transform with room to spare.
void scrub_stack() noexcept;

}  // namespace wipe
