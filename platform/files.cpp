#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/os.h"

namespace platform {

bool identity_of(std::FILE* file, file_identity& identity) {
    return detail::identity_of_descriptor(detail::descriptor_of(file), identity);
}

std::FILE* open_output(const char* path, const file_identity* input, output_open& outcome, int& error) {
    // Not emptied on opening, so the identity check comes before anything is lost.
    const int fd = detail::open_for_writing(path);
    if (fd == -1) {
        error = errno;
        outcome = output_open::failed;
        return nullptr;
    }
    file_identity output{};
    if (input != nullptr && detail::identity_of_descriptor(fd, output) && output == *input) {
        detail::close_descriptor(fd);
        outcome = output_open::same_as_input;
        return nullptr;
    }
    const int failed = detail::empty_if_regular(fd);
    std::FILE* file = failed == 0 ? detail::stream_for_writing(fd) : nullptr;
    if (file == nullptr) {
        error = failed != 0 ? failed : errno;
        detail::close_descriptor(fd);
        outcome = output_open::failed;
        return nullptr;
    }
    outcome = output_open::opened;
    return file;
}

bool truncate_to_empty(std::FILE* file, int& error) {
    if (std::fflush(file) != 0) {
        error = errno;
        return false;
    }
    const int failed = detail::empty_if_regular(detail::descriptor_of(file));
    if (failed != 0) {
        error = failed;
        return false;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        error = errno;
        return false;
    }
    return true;
}

const char* error_text(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? text : "Unknown error";
}

}  // namespace platform
