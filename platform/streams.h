// Byte streams of the programs' files, behind interfaces so that the block loops also
// run over memory (tests, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace platform {

enum class read_status { ok, end, failed };

class input_stream {
public:
    virtual ~input_stream() = default;
    // Fills the buffer; fewer bytes only at the end of the input or on a failure, which
    // status() then tells, with error() the error number of the failed call.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
    read_status status() const { return status_; }
    int error() const { return error_; }

protected:
    read_status status_ = read_status::ok;
    int error_ = 0;
};

class output_stream {
public:
    virtual ~output_stream() = default;
    // The run's output begins: the first call replaces what the destination held.
    // Writes begin it themselves; a record that writes nothing calls it alone. False
    // once it or a write has failed; error() then holds the error number.
    virtual bool start() = 0;
    // False once a write has failed; error() then holds its error number.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    virtual bool flush() = 0;
    int error() const { return error_; }

protected:
    int error_ = 0;
};

class file_input final : public input_stream {
public:
    explicit file_input(std::FILE* file) : file_(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::FILE* file_;
};

class file_output final : public output_stream {
public:
    explicit file_output(std::FILE* file) : file_(file) {}
    bool start() override;
    bool write(const std::uint8_t* data, std::size_t size) override;
    bool flush() override;

private:
    void write_behind();

    std::FILE* file_;
    bool started_ = false;
    std::uint64_t handed_ = 0;         // bytes given to the stream so far
    std::uint64_t written_behind_ = 0;  // where the next writeback range starts
};

class memory_input final : public input_stream {
public:
    explicit memory_input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

class memory_output final : public output_stream {
public:
    bool start() override {
        started_ = true;
        return true;
    }
    bool write(const std::uint8_t* data, std::size_t size) override;
    bool flush() override { return true; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Whether the output has begun: before that, the destination is as it was.
    bool started() const { return started_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool started_ = false;
};

}  // namespace platform
