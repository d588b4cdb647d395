// The file output stream: what it hands to the file, and the wipe of its buffer, which
// held plain text or records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_streams.h"
#include "platform/files.h"
#include "support/scratch_directory.h"
#include "support/watched_array.h"

namespace {

constexpr std::size_t capacity = 4096;
constexpr std::size_t flush = 0;  // a step that flushes instead of writing

struct held_case {
    const char* what;
    std::vector<std::size_t> steps;  // bytes written, or flush
};

std::vector<std::uint8_t> file_contents(const char* path) {
    std::vector<std::uint8_t> contents;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return contents;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) contents.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return contents;
}

// Whatever the buffer held, at the end or only before an earlier flush, is zero once the
// stream is gone.
TEST(file_output, wipes_all_the_buffer_ever_held) {
    const held_case table[] = {
        {"one write, flushed", {1000, flush}},
        {"one write, never flushed", {1000}},
        {"the buffer filled and handed on by itself, then less, flushed", {3000, 3000, flush}},
        {"more held at the end than before the flush", {100, flush, 1000}},
        {"a write of whole buffers passing it by, and its rest", {2 * capacity + 5, flush}},
    };
    const test_support::scratch_directory scratch;
    for (const held_case& c : table) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.path("output");
        std::remove(path.c_str());
        platform::output_file file;
        int error = 0;
        ASSERT_EQ(file.open(path.c_str(), platform::output_access::owner_only, platform::output_creation::or_existing,
                            nullptr, error),
                  platform::output_open::opened)
            << error;
        // The stream's own buffer, zeroed as it is had and seen as it is freed.
        const test_support::watched_array buffer(capacity);
        std::vector<std::uint8_t> written;
        std::size_t delivered = 0;
        {
            platform::file_output out(file, capacity);
            ASSERT_TRUE(out.has_buffer());
            const std::uint8_t* held = buffer.held();
            ASSERT_NE(held, nullptr);
            // Begun as a run begins its output. A new file that no byte has reached is
            // still the run's to remove, which Windows does at its close.
            ASSERT_TRUE(out.start());
            for (const std::size_t step : c.steps) {
                if (step == flush) {
                    ASSERT_TRUE(out.flush());
                    continue;
                }
                std::vector<std::uint8_t> data(step);
                // Never zero, so that every byte the buffer held shows.
                for (std::size_t n = 0; n < step; ++n)
                    data[n] = static_cast<std::uint8_t>(1 + (written.size() + n) % 255);
                ASSERT_TRUE(out.write(data.data(), data.size()));
                written.insert(written.end(), data.begin(), data.end());
            }
            EXPECT_EQ(out.handed(), written.size());
            delivered = static_cast<std::size_t>(out.delivered());
            ASSERT_TRUE(std::any_of(held, held + capacity, [](std::uint8_t b) { return b != 0; }));
        }
        ASSERT_TRUE(buffer.freed());
        const std::vector<std::uint8_t>& left = buffer.bytes_when_freed();
        const auto unwiped = std::find_if(left.begin(), left.end(), [](std::uint8_t b) { return b != 0; });
        EXPECT_EQ(unwiped - left.begin(), static_cast<std::ptrdiff_t>(capacity)) << "the first byte left unwiped";
        EXPECT_EQ(file.close(), 0);
        written.resize(delivered);
        EXPECT_EQ(file_contents(path.c_str()), written);
        std::remove(path.c_str());
    }
}

}  // namespace
