#include "platform/file_streams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "wipe/wipe.h"

namespace platform {

std::size_t file_input::read(std::uint8_t* buffer, std::size_t size) {
    if (status_ != read_status::ok || size == 0) return 0;
    int error = 0;
    const std::size_t got = file_.read(buffer, size, error);
    if (got < size) {
        status_ = error != 0 ? read_status::failed : read_status::end;
        error_ = error;
    }
    return got;
}

namespace {
// Written data is sent on its way in ranges of this size, one range behind what the
// stream has been given (so well past its buffer), but only into a file the run has
// emptied: ext4 writes such a file out at close, all at once and on this process's
// time. Into any other file the hints would only put the system's own writeback on
// the run's time.
constexpr std::uint64_t writeback_range = std::uint64_t{8} << 20;
}  // namespace

void file_output::write_behind() {
    while (emptied_ && delivered_ - written_behind_ >= 2 * writeback_range) {
        file_.start_writeback(static_cast<std::int64_t>(written_behind_), static_cast<std::int64_t>(writeback_range));
        written_behind_ += writeback_range;
    }
}

bool file_output::replace_content() {
    error_ = file_.replace(emptied_);
    return error_ == 0;
}

bool file_output::deliver(const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    error_ = file_.write(data, size, written);
    delivered_ += written;
    write_behind();
    return error_ == 0;
}

file_output::file_output(output_file& file, std::size_t capacity)
    : file_(file), own_buffer_(new (std::nothrow) std::uint8_t[capacity]), buffer_(own_buffer_.get()),
      capacity_(capacity) {}

file_output::file_output(output_file& file, std::span<std::uint8_t> room)
    : file_(file), buffer_(room.data()), capacity_(room.size()) {}

file_output::~file_output() {
    if (buffer_ != nullptr) wipe::secure_fill(buffer_, std::max(most_held_, held_), 0);
}

bool file_output::flush() {
    if (error_ != 0) return false;
    const std::size_t held = held_;
    most_held_ = std::max(most_held_, held);
    held_ = 0;
    return held == 0 || deliver(buffer_, held);
}

bool file_output::finish() {
    if (!flush()) return false;
    if (begun()) error_ = file_.check_named();
    return error_ == 0;
}

bool file_output::write(const std::uint8_t* data, std::size_t size) {
    if (error_ != 0) return false;
    // The buffer goes out only when full, so that every write but the last covers whole
    // pages of the file: a write that ends inside a page costs the system far more.
    while (size != 0) {
        if (held_ == 0 && size >= capacity_) {
            const std::size_t whole = size - size % capacity_;
            if (!deliver(data, whole)) return false;
            data += whole;
            size -= whole;
            continue;
        }
        const std::size_t taken = std::min(size, capacity_ - held_);
        std::memcpy(buffer_ + held_, data, taken);
        held_ += taken;
        data += taken;
        size -= taken;
        if (held_ == capacity_ && !flush()) return false;
    }
    return true;
}

}  // namespace platform
