// The few operating-system services the programs need. A port replaces only this
// module's implementation file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// A closed standard descriptor is reopened on the null device, so that a file the
// program opens can never take its number and become the password source or
// receive the messages.
void ensure_standard_streams();

struct time_of_day {
    unsigned minutes;
    unsigned seconds;
    unsigned hundredths;
};
time_of_day local_time_of_day();

struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};
// False, with errno set, when the identity cannot be learnt.
bool identity_of(std::FILE* file, file_identity& identity);

// Size of the file looked up by name; false with the error number on failure.
bool file_size(const char* path, std::int64_t& size, int& error);

enum class output_open { opened, failed, same_as_input };
// Opens path for writing as raw bytes, creating it or emptying it. When the file is
// `input` (however named) it is refused before anything is truncated.
std::FILE* open_output(const char* path, const file_identity* input, output_open& outcome, int& error);

// Empties an open output file again (flushes first).
bool truncate_to_empty(std::FILE* file, int& error);

// Asks the system to start writing a range of an output file to its device, without
// waiting. A hint: nothing is reported, and where it does not apply nothing happens.
void start_writeback(std::FILE* file, std::int64_t offset, std::int64_t length);

// The system's text for an error number.
const char* error_text(int error);

// Password input: one byte from standard input, unbuffered, so that no copy of the
// line stays in a library buffer.
inline constexpr int input_end = -1;
inline constexpr int input_failed = -2;
int read_standard_input_byte(int& error);

// While hidden, a terminal on standard input does not echo. Settings are restored by
// show_standard_input and on the terminating signals, which then take their course;
// on a stop signal they are restored and hidden again on continuing. Both are no-ops
// when standard input is not a terminal.
void hide_standard_input();
void show_standard_input(bool discard_pending_input);

// Processors this process may run on.
unsigned processor_count();

// Clears memory through writes the optimiser cannot drop.
void secure_fill(void* memory, std::size_t size, unsigned char value) noexcept;

}  // namespace platform
