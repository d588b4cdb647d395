// The per-system primitives under the file services of os.h, whose policy (check the
// identity before anything is truncated) is written once, in files.cpp.
#pragma once

#include <cstdio>

#include "platform/os.h"

namespace platform::detail {

// Opens for writing as raw bytes, creating the file but not emptying it; -1 with
// errno set on failure.
int open_for_writing(const char* path);
// False with errno set when the identity cannot be learnt.
bool identity_of_descriptor(int fd, file_identity& identity);
// Empties a regular file; devices, pipes and the console have nothing to take away.
// Returns 0 or the error number.
int empty_if_regular(int fd);
void close_descriptor(int fd);
// A buffered stream over the descriptor, or null with errno set.
std::FILE* stream_for_writing(int fd);
int descriptor_of(std::FILE* file);

}  // namespace platform::detail
