// The one signal handler of a POSIX process and what it serves: the terminal the
// password dialog hides (terminal_posix.cpp) and the output file a run may still
// remove (files_posix.cpp). Everything here that the handler touches is
// async-signal-safe.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace platform::posix {

// PIPE and XFSZ, ignored for good from the start: a write to a closed pipe, or past the
// file size limit, then fails as a full disk does.
void ignore_for_good();

// The signals are trapped while the terminal is hidden (its own stops, TTIN and TTOU,
// only then) or an output may still be removed. A signal the caller ignores stays
// ignored. Called whenever the terminal is hidden or shown; the record of the output
// below calls it itself.
void update_handlers();
// While kept, the handlers an output wants stay installed with no output recorded, for
// outputs that follow one another: with nothing to remove and the terminal shown, each
// does what the signal's default does.
void keep_handlers(bool kept);

// The file the terminating signals remove: recorded as it is created, under the
// terminating signals held, and forgotten once it is kept or removed.
void record_removable_output(const char* path, dev_t device, ino_t inode);
void forget_removable_output();
// Removes the recorded file while its name still refers to it and it is still empty;
// 0, or the error number of a failed removal. Safe in the handler.
int remove_recorded_output();

// The sets a scope holds: the terminating signals, and the handler's own mask (all it
// traps but the terminal's stops, which a handler in the background must feel).
sigset_t terminating_set();
sigset_t handler_mask();

class signals_held {
public:
    explicit signals_held(const sigset_t& held) { sigprocmask(SIG_BLOCK, &held, &previous_); }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_{};
};

// The terminal's part of the handler, in terminal_posix.cpp, which holds all of the
// terminal's state: whether it is hidden (and so wants the signals trapped), and what
// the handler does to it, each nothing unless it is hidden. Before a stop or the end:
// what was typed is discarded and the settings restored, from the foreground. On
// continuing: hidden again, the line started again; after a stop the handler saw, from
// settings read anew.
bool terminal_is_hidden();
void terminal_before_stop_or_end();
void terminal_after_continue(bool after_stop);

}  // namespace platform::posix
