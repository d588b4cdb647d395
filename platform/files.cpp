/*
 * Implements the input and output file objects on top of the per-system primitives in detail. An
 * output is opened without being emptied, is emptied by replace(), and is guarded against being
 * left behind until keep() or the first written byte. Errors travel as error numbers, through a
 * parameter or the return value. The primitives take a raw descriptor, so a file must be open
 * before its other methods are used.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

#include "file_primitives.h"

namespace platform {

namespace {

// Reading a directory fails only at its first read, long after the prompt.
bool refused_as_directory(int fd, int& error) {
    if (!detail::is_directory(fd)) return false;
    error = EISDIR;
    return true;
}

}  // namespace

input_file::~input_file() { close(); }

bool input_file::open(const char* path, int& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = errno;
        return false;
    }
    if (refused_as_directory(detail::descriptor_of(file), error)) {
        std::fclose(file);
        return false;
    }
    // Must come before the first read, since setvbuf has to precede other operations on the
    // stream.
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_ = file;
    return true;
}

bool input_file::identity(file_identity& identity) const {
    return detail::identity_of_descriptor(detail::descriptor_of(file_), identity);
}

bool input_file::times(file_times& times) const {
    const int fd = detail::descriptor_of(file_);
    return detail::is_regular_file(fd) && detail::times_of_descriptor(fd, times);
}

// A short count at the end of the input is no error: 60 bytes got of 100 asked gives error 0
// unless the stream's error flag is set.
std::size_t input_file::read(std::uint8_t* buffer, std::size_t size, int& error) {
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file_);
    error = got < size && std::ferror(file_) ? (errno != 0 ? errno : EIO) : 0;
    return got;
}

void input_file::close() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
}

// On failure `opened` is left untouched; on success the caller ends with close_password_input.
bool open_password_input(const char* path, input_descriptor& opened, int& error) {
    const int fd = detail::open_for_reading(path);
    if (fd == -1) {
        error = errno;
        return false;
    }
    if (refused_as_directory(fd, error)) {
        (void)detail::close_descriptor(fd);
        return false;
    }
    opened = input_descriptor(fd);
    return true;
}

void close_password_input(input_descriptor opened) { (void)detail::close_descriptor(opened.number()); }

bool identity_of(input_descriptor source, file_identity& identity) {
    return detail::identity_of_descriptor(source.number(), identity);
}

output_open output_file::open(const char* path, output_access access, output_creation creation,
                              const file_identity* input, int& error) {
    overlap_ = {};
    const int fd = detail::open_for_writing(path, access, creation, guard_);
    if (fd == -1) {
        error = errno;
        return output_open::failed;
    }
    overlap_ = detail::standard_overlap_of(fd);
    file_identity output{};
    // Catches the same file under another name, such as a hard link, because identities are
    // compared and not paths. This outcome leaves `error` unset.
    if (input != nullptr && detail::identity_of_descriptor(fd, output) && output == *input) {
        // A file created here cannot be the input: there is nothing of it to keep.
        (void)detail::remove_output(fd, guard_);
        (void)detail::close_descriptor(fd);
        return output_open::same_as_input;
    }
    // Set only once the file is accepted, so the destructor has nothing to close after a refusal.
    number_ = fd;
    // A file that was already nameless when opened is never reported as lost by check_named.
    had_name_ = !detail::is_nameless_file(fd);
    return output_open::opened;
}

output_file::~output_file() {
    if (!is_open()) return;
    (void)discard();
    (void)close();
}

bool output_file::is_file(const file_identity& other) const {
    file_identity own{};
    return detail::identity_of_descriptor(number_, own) && own == other;
}

int output_file::check_named() const { return had_name_ && detail::is_nameless_file(number_) ? ENOENT : 0; }

int output_file::replace(bool& emptied) {
    emptied = false;
    // Checked before emptying, so a file that has lost its name keeps its content.
    const int gone = check_named();
    if (gone != 0) return gone;
    return detail::empty_if_regular(number_, emptied);
}

void output_file::keep() { detail::keep_output(number_, guard_); }

int output_file::discard() { return detail::remove_output(number_, guard_); }

int output_file::close() {
    const int fd = number_;
    // Cleared before the close, so that a failed one is not tried again on a number the system may
    // have reused.
    number_ = -1;
    return detail::close_descriptor(fd);
}

int output_file::write(const std::uint8_t* data, std::size_t size, std::size_t& written) {
    const int failed = detail::write_fully(number_, data, size, written);
    // Even a failed write can end the guard: if 4096 of 8192 bytes go out before the disk is full,
    // the partial file stays and discard() no longer removes it.
    if (written != 0) keep();
    return failed;
}

int output_file::set_times(const file_times& times) {
    // A device or pipe has no times to set, and that counts as success.
    return detail::is_regular_file(number_) ? detail::set_times_of_descriptor(number_, times) : 0;
}

void output_file::start_writeback(std::int64_t offset, std::int64_t length) const {
    detail::start_writeback(number_, offset, length);
}

const char* error_text(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? text : "Unknown error";
}

}  // namespace platform
