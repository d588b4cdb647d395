// The password dialog's input as the system gives it: a descriptor, read a byte at a
// time, that may be a terminal, hidden while the password is typed.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/streams.h"

namespace platform {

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
