// The byte streams the block loops and the file format read and write, behind
// interfaces so that the loops also run over memory (the tests' and fuzz targets'
// streams); the files' streams are in platform/file_streams.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// restarted and not_foreground only from the password read on a terminal: what was
// typed of the line was discarded on a stop and continue; the read failed because
// another job has the terminal and the run cannot take it (its caller ignores SIGTTOU,
// or its process group is orphaned).
enum class read_status { ok, end, failed, restarted, not_foreground };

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

// What the block loops and the file format write to.
class output_stream {
public:
    virtual ~output_stream() = default;
    // False once a write has failed; error() then holds its error number.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    int error() const { return error_; }

protected:
    int error_ = 0;
};

// The stream of a destination whose content the output replaces once it begins, and the
// one record of whether it has. Its owner begins it, with start(), before the first
// write; the first call that succeeds replaces what the destination held, later ones do
// nothing. False when the replacement has failed, then or before; error() then holds
// the error number.
class destination_stream : public output_stream {
public:
    bool start() {
        if (begun_) return true;
        if (error_ != 0 || !replace_content()) return false;
        begun_ = true;
        return true;
    }
    bool begun() const { return begun_; }

protected:
    // What the destination held is replaced by the output to come; false, with error_
    // set, when it cannot be.
    virtual bool replace_content() = 0;

private:
    bool begun_ = false;
};

}  // namespace platform
