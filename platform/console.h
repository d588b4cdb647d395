// Standard input as the password dialog reads it.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace platform {

// Password input: one byte from standard input into the caller's byte, unbuffered, so
// that no copy of the line stays in a library buffer. restarted when the line being
// typed was discarded: the process was stopped and continued while hidden.
read_status read_standard_input_byte(std::uint8_t& byte);

// While hidden, a terminal on standard input does not echo. Settings are restored by
// show_standard_input and on the terminating signals, which then take their course;
// on a stop signal they are restored and hidden again on continuing. The signals and
// the stop first discard what was typed and not yet read. Both are no-ops when
// standard input is not a terminal.
void hide_standard_input();
void show_standard_input(bool discard_pending_input);

}  // namespace platform
