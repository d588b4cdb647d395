// What each system provides under the file services of files.h, whose policy (check
// the identity before anything is emptied, empty only at replace(), a name lost is a
// failed write) is written once, in files.cpp. files_posix.cpp and files_windows.cpp
// define these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace platform::detail {

// Opens for writing as raw bytes without emptying: creates the file exclusively, or
// opens the existing one unless `creation` is new_only (then EEXIST). A file created
// here gets the mode `access` names, from the creating call itself, and is guarded
// (`guard` armed) until keep_output(). Under new_only a name that exists is refused with
// EEXIST whatever else its open would fail with (a directory named with a final slash).
// -1 with errno set on failure.
int open_for_writing(const char* path, output_access access, output_creation creation, removal_guard& guard);
// Opens an existing file, device or pipe for reading, unbuffered, as raw bytes; never as
// the controlling terminal. -1 with errno set on failure.
int open_for_reading(const char* path);
// Ends the guard over a file open_for_writing created: it stays whatever happens next.
void keep_output(int fd, removal_guard& guard);
// Removes a guarded file (once its descriptor is closed, on Windows) and ends the
// guard: 0, or the error number of a failed removal.
int remove_output(int fd, removal_guard& guard);
// False with errno set when the identity cannot be learnt.
bool identity_of_descriptor(int fd, file_identity& identity);
// False with errno set when the times cannot be learnt.
bool times_of_descriptor(int fd, file_times& times);
// 0, or the error number of a failed setting.
int set_times_of_descriptor(int fd, const file_times& times);
// A file on disk: not a directory, a device, a pipe, a FIFO, a socket or the console.
// False also when that cannot be learnt.
bool is_regular_file(int fd);
// What else an open output file is (standard_overlap); neither when that cannot be learnt.
standard_overlap standard_overlap_of(int fd);
bool is_directory(int fd);
// A regular file that no name leads to any more; false also when that cannot be learnt.
bool is_nameless_file(int fd);
// Empties a regular file; devices, pipes and the console have nothing to take away.
// Returns 0 or the error number; `emptied` tells whether there was anything to take.
int empty_if_regular(int fd, bool& emptied);
// 0, or the error number of a failed close.
int close_descriptor(int fd);
int write_fully(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written);
void start_writeback(int fd, std::int64_t offset, std::int64_t length);
int descriptor_of(std::FILE* file);

}  // namespace platform::detail
