// A block of memory that the code under test allocates and frees on its own (a stream's
// buffer), seen by a test while it is held and as it is given back: the unit tests'
// array new and delete are replaced (watched_array.cpp, linked into them alone) so that
// the first array of the watched size is handed out zeroed and copied as it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Watches the first array of exactly `size` bytes allocated while it exists. One at a time.
class watched_array {
public:
    explicit watched_array(std::size_t size);
    ~watched_array();
    watched_array(const watched_array&) = delete;
    watched_array& operator=(const watched_array&) = delete;

    // The array while it is held; null before it is allocated and once it is freed.
    const std::uint8_t* held() const;
    bool freed() const;
    // Its bytes as they were when it was freed; zero where nothing was written since.
    const std::vector<std::uint8_t>& bytes_when_freed() const { return when_freed_; }

private:
    std::vector<std::uint8_t> when_freed_;
};

}  // namespace test_support
