// The process itself: its start, its clock and the processors it may use. Every call
// to the operating system is in platform/; a port provides the files with its suffix.
#pragma once

namespace platform {

// Run first in each program. A closed standard descriptor is reopened on the null
// device, so that a file the program opens can never take its number and become the
// password source or receive the messages. A closed pipe makes a write fail instead of
// ending the process (a reader of the messages that has gone must not cut dst short).
// No core dump is ever written: it could hold the password or the key.
void prepare_process();

// From here on, what the process writes to standard output goes where its standard error
// goes: what is buffered for standard output is handed over first, then its descriptor
// becomes a copy of standard error's. Files the process opened keep their own.
void send_standard_output_to_error();

struct time_of_day {
    unsigned minutes;
    unsigned seconds;
    unsigned hundredths;
};
time_of_day local_time_of_day();

// Processors this process may run on.
unsigned processor_count();

}  // namespace platform
