// The byte streams of the programs' files, behind the interfaces of platform/streams.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/files.h"
#include "platform/streams.h"

namespace platform {

class file_input final : public input_stream {
public:
    explicit file_input(input_file& file) : file_(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;

private:
    input_file& file_;
};

// Collects the writes in a buffer of its own and hands them to the system when it is
// full and at flush(), so that what has reached the file is known to the byte. The
// buffer holds plain text or records: the stream wipes as much of it as it used when it
// goes.
class file_output final : public destination_stream {
public:
    // Takes a buffer of `capacity` bytes; has_buffer() tells whether the memory could be
    // had. A stream without one takes no write: its owner refuses the run instead.
    file_output(output_file& file, std::size_t capacity);
    // Takes the caller's `room`, which outlives the stream, for its buffer.
    file_output(output_file& file, std::span<std::uint8_t> room);
    ~file_output() override;
    bool has_buffer() const { return buffer_ != nullptr; }
    file_output(const file_output&) = delete;
    file_output& operator=(const file_output&) = delete;
    bool write(const std::uint8_t* data, std::size_t size) override;
    // Hands what the buffer holds to the system; false once a write has failed.
    bool flush();
    // The run's output ends: flush(), then, once the output has begun, a file that has
    // lost its name meanwhile (output_file::check_named) is a failed write.
    bool finish();
    // Bytes written to the stream so far, and how many of them have reached the system.
    std::uint64_t handed() const { return delivered_ + held_; }
    std::uint64_t delivered() const { return delivered_; }

private:
    bool replace_content() override;
    bool deliver(const std::uint8_t* data, std::size_t size);
    void write_behind();

    output_file& file_;
    const std::unique_ptr<std::uint8_t[]> own_buffer_;
    std::uint8_t* const buffer_;
    const std::size_t capacity_;
    std::size_t held_ = 0;
    std::size_t most_held_ = 0;  // untouched memory past it needs no wipe
    bool emptied_ = false;  // the run took what the file held: see write_behind()
    std::uint64_t delivered_ = 0;
    std::uint64_t written_behind_ = 0;  // where the next writeback range starts
};

}  // namespace platform
