/*
 * Applies the run's rules for its input and output files on top of the descriptor primitives,
 * turning errno into returned error numbers. open_output records in one process-wide flag whether
 * the output had a name, and replace_output consults it before emptying anything, so the opening
 * must come first and only one output can be tracked at a time.
 */
#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/files.h"

namespace platform {

namespace {
// Whether the output file had a name when the run opened it: one reached only through
// /proc/self/fd, removed before the run, has none to lose.
bool output_had_name = false;
}  // namespace

bool identity_of(std::FILE* file, file_identity& identity) {
    return detail::identity_of_descriptor(detail::descriptor_of(file), identity);
}

std::FILE* open_input(const char* path, int& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = errno;
        return nullptr;
    }
    // Reading a directory fails only at its first read, long after the prompt.
    if (detail::is_directory(detail::descriptor_of(file))) {
        std::fclose(file);
        error = EISDIR;
        return nullptr;
    }
    return file;
}

output_descriptor open_output(const char* path, output_access access, const file_identity* input,
                              output_open& outcome, int& error) {
    const int fd = detail::open_for_writing(path, access);
    if (fd == -1) {
        error = errno;
        outcome = output_open::failed;
        return {};
    }
    file_identity output{};
    // Compared on the open descriptor, so another path or a link to the input matches too. When
    // either identity is unknown, the output is accepted as a different file.
    if (input != nullptr && detail::identity_of_descriptor(fd, output) && output == *input) {
        (void)detail::close_descriptor(fd);
        outcome = output_open::same_as_input;
        return {};
    }
    output_had_name = !detail::is_nameless_file(fd);
    outcome = output_open::opened;
    return output_descriptor(fd);
}

int check_output_named(output_descriptor file) {
    // A link count of 1 at opening and 0 now gives ENOENT; 0 at both times gives 0.
    return output_had_name && detail::is_nameless_file(file.number()) ? ENOENT : 0;
}

int replace_output(output_descriptor file, bool& emptied) {
    emptied = false;
    const int gone = check_output_named(file);
    if (gone != 0) return gone;
    const int failed = detail::empty_if_regular(file.number(), emptied);
    // Only after success: if emptying fails, the guard stays and discard_output can still remove a
    // file the run created.
    if (failed == 0) detail::keep_output();
    return failed;
}

// Ends the guard even when removal fails, so a second call returns 0.
int discard_output() { return detail::remove_pending_output(); }

int close_output(output_descriptor file) { return detail::close_descriptor(file.number()); }

const char* error_text(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? text : "Unknown error";
}

}  // namespace platform
