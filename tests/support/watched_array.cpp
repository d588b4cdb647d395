#include "support/watched_array.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Array new and delete of the whole program come here, from any thread; they allocate
// with malloc and free with free, so that every array is given back as it was had.
struct watch {
    std::atomic<std::size_t> size{0};  // 0: no watch
    std::atomic<void*> block{nullptr};
    std::atomic<bool> freed{false};
    std::uint8_t* copy = nullptr;  // size bytes, the watcher's own
};
watch watched;

void* allocate(std::size_t size) noexcept {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr || size == 0 || watched.size.load() != size) return block;
    void* none = nullptr;
    if (!watched.freed.load() && watched.block.compare_exchange_strong(none, block)) std::memset(block, 0, size);
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr && watched.block.load() == block) {
        std::memcpy(watched.copy, block, watched.size.load());
        watched.freed.store(true);
        watched.block.store(nullptr);
    }
    std::free(block);
}

}  // namespace

void* operator new[](std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return allocate(size); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept { release(block); }

namespace test_support {

watched_array::watched_array(std::size_t size) : when_freed_(size) {
    watched.copy = when_freed_.data();
    watched.freed.store(false);
    watched.block.store(nullptr);
    watched.size.store(size);
}

watched_array::~watched_array() {
    watched.size.store(0);
    watched.block.store(nullptr);
    watched.copy = nullptr;
}

const std::uint8_t* watched_array::held() const { return static_cast<const std::uint8_t*>(watched.block.load()); }

bool watched_array::freed() const { return watched.freed.load(); }

}  // namespace test_support
