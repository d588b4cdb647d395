// The password dialog's input as the system gives it: a descriptor that may be a
// terminal.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/streams.h"

namespace platform {

// Where password lines are read: standard input, or another descriptor the caller has
// open (a terminal among them).
class input_descriptor {
public:
    explicit constexpr input_descriptor(int number) : number_(number) {}
    constexpr int number() const { return number_; }

private:
    int number_;
};

inline constexpr input_descriptor standard_input{0};

// Opens path to read password lines from (--password-file): a descriptor of its own,
// read unbuffered, as raw bytes on Windows, that never becomes the process's
// controlling terminal. A directory is refused (EISDIR) wherever the system would open
// it. False with the error number on failure.
bool open_password_input(const char* path, input_descriptor& opened, int& error);
// Closes what open_password_input opened.
void close_password_input(input_descriptor opened);
// The identity of the file a password input reads; false when it cannot be learnt.
bool identity_of(input_descriptor source, file_identity& identity);

// Whether source is a terminal (on Windows a console): a line read there is typed by
// someone who reads the prompts.
bool is_terminal(input_descriptor source);

// One byte into the caller's byte, unbuffered, so that no copy of the line stays in a
// library buffer. restarted when the line being typed was discarded: the process was
// stopped and continued while hidden. not_foreground when the read of a hidden terminal
// failed because another job has it and the run cannot take it.
read_status read_input_byte(input_descriptor source, std::uint8_t& byte);

// While hidden, a terminal reads whole lines without echo: Enter ends them, erase and
// kill edit them, whatever the settings found; while the run has the terminal, Ctrl-C,
// Ctrl-Z and Ctrl-\ send their signals too. The settings are restored by show_input
// and on the terminating signals, which then take their course; on a stop they are
// restored, and on continuing they are read anew and the terminal hidden again. The
// terminal is touched only while the run is its foreground job: hiding waits, stopped,
// until it is. The signals and the stop first discard what was typed and not yet read.
// Both are no-ops when source is not a terminal. show_input tells whether it discarded
// what was typed and not yet read.
void hide_input(input_descriptor source);
bool show_input(input_descriptor source, bool discard_pending_input);

}  // namespace platform
