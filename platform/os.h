// The few operating-system services the programs need. A port replaces only this
// module's implementation file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// Run first in each program. A closed standard descriptor is reopened on the null
// device, so that a file the program opens can never take its number and become the
// password source or receive the messages. A closed pipe makes a write fail instead of
// ending the process (a reader of the messages that has gone must not cut dst short).
// No core dump is ever written: it could hold the password or the key.
void prepare_process();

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

// Opens path for reading as raw bytes; a directory is refused (EISDIR) wherever the
// system would open it. Null with the error number on failure.
std::FILE* open_input(const char* path, int& error);

// A run has one output file, and what it held is lost only once the run has something
// to put in its place. open_output creates the file, or opens the existing one, without
// emptying it; a file that is `input` (however named) is refused. Until replace_output,
// a terminating signal, and discard_output on a failed run, remove a file that the run
// created (for a dangling symbolic link: the file at its target, while that name still
// refers to it) and leave an existing one as it was.
enum class output_open { opened, failed, same_as_input };
std::FILE* open_output(const char* path, const file_identity* input, output_open& outcome, int& error);
// Empties the output file in place (an existing regular file that is not empty) and
// ends the removal guard; devices, pipes and the console are left as they are. Call
// before the run's first byte reaches the stream. 0 or the error number.
int replace_output(std::FILE* file);
// Removes the output file when the run created it and has not replaced it; 0 when
// there was nothing to remove or it is gone, otherwise the error number.
int discard_output();

// Asks the system to start writing a range of an output file to its device, without
// waiting. A hint: nothing is reported, and where it does not apply nothing happens.
void start_writeback(std::FILE* file, std::int64_t offset, std::int64_t length);

// The system's text for an error number.
const char* error_text(int error);

enum class read_status { ok, end, failed };

// Password input: one byte from standard input into the caller's byte, unbuffered, so
// that no copy of the line stays in a library buffer.
read_status read_standard_input_byte(std::uint8_t& byte);

// While hidden, a terminal on standard input does not echo. Settings are restored by
// show_standard_input and on the terminating signals, which then take their course;
// on a stop signal they are restored and hidden again on continuing. Both are no-ops
// when standard input is not a terminal.
void hide_standard_input();
void show_standard_input(bool discard_pending_input);

// Processors this process may run on.
unsigned processor_count();

}  // namespace platform
