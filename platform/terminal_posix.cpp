#include "platform/terminal.h"

#include "signals_posix.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef TCSASOFT
#define TCSASOFT 0
#endif

namespace platform {

namespace {

// The terminal's state, all of it; the signal handler touches only this, and only
// through async-signal-safe calls. Whether the dialog has the terminal hidden: the
// handler serves it only then.
volatile sig_atomic_t terminal_hidden = 0;
volatile sig_atomic_t terminal_fd = -1;
// The settings the dialog found, which it restores, and those it sets while hidden.
termios saved_terminal{};
termios hidden_terminal{};
// Set on continuing while hidden: what was typed before is gone, the line starts again.
volatile sig_atomic_t line_restarted = 0;
// The run could not become the terminal's foreground job (an orphaned process group,
// SIGTTOU ignored or blocked by the caller): it uses the terminal as it finds it.
volatile sig_atomic_t terminal_ours_anyway = 0;
// Continued in the background after a stop: once in the foreground again, the settings
// are read anew and the terminal hidden again.
volatile sig_atomic_t hide_when_foreground = 0;

// A terminal that is not the process's controlling one has no foreground job: the run
// counts as its foreground. Safe in a signal handler, which keeps errno.
bool is_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    if (group == -1) return errno == ENOTTY;
    return group == getpgrp();
}

// A terminal whose foreground job is not the run. Unlike !is_foreground, false where
// the foreground cannot be looked up at all.
bool held_by_another_job(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group != -1 && group != getpgrp();
}

// The terminal belongs to the foreground job; from the background the run leaves it
// as the shell has it.
bool may_touch_terminal() { return terminal_ours_anyway != 0 || is_foreground(terminal_fd); }

// Whole lines, edited and ended as on a terminal in its usual state, without echo:
// settings left raw (a shell's line editor, a program that died) must not turn Enter
// or Backspace into bytes of the password, nor Ctrl-C, Ctrl-Z and Ctrl-\ while the run
// has the terminal. A terminal the run uses without having it keeps its signal keys
// as found: they are the foreground job's.
termios hidden_form(const termios& found, bool ours) {
    termios hidden = found;
    hidden.c_lflag |= ICANON;
    if (ours) hidden.c_lflag |= ISIG;
    hidden.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    hidden.c_iflag |= ICRNL;
    hidden.c_iflag &= static_cast<tcflag_t>(~(IGNCR | INLCR));
    return hidden;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Takes the terminal's settings as the ones to restore, unless they are the hidden ones
// (a shell that put back the job's own settings, a continue without a stop).
void read_settings_again() {
    termios found{};
    if (tcgetattr(terminal_fd, &found) != 0 || same_settings(found, hidden_terminal)) return;
    saved_terminal = found;
    hidden_terminal = hidden_form(found, terminal_ours_anyway == 0);
}

void set_hidden() { tcsetattr(terminal_fd, TCSANOW | TCSASOFT, &hidden_terminal); }

// Puts back the settings found, discarding first what was typed and not yet read when
// asked to: a password typed in part must not reach the next reader of the terminal,
// the shell. TCSAFLUSH would also wait for the output to drain, for ever on a terminal
// stopped by Ctrl-S. Safe in a signal handler.
void restore_terminal(bool discard_typed) {
    if (discard_typed) tcflush(terminal_fd, TCIFLUSH);
    tcsetattr(terminal_fd, TCSANOW | TCSASOFT, &saved_terminal);
}

read_status status_of_read(ssize_t got) {
    if (got == 1) return read_status::ok;
    return got == 0 ? read_status::end : read_status::failed;
}

read_status read_one_byte(int fd, std::uint8_t& byte) {
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got != -1 || errno != EINTR) return status_of_read(got);
    }
}

// Stopped, from the background, until the run is the terminal's foreground job. A
// drain changes nothing, yet from the background it stops the process group (SIGTTOU)
// until the shell brings it to the foreground; it is let through at once where SIGTTOU
// is ignored or blocked, and refused for an orphaned group. False when the run cannot
// become the foreground job.
bool become_foreground(int fd) {
    while (!is_foreground(fd)) {
        if (tcdrain(fd) == 0) return is_foreground(fd);
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

namespace posix {

bool terminal_is_hidden() { return terminal_hidden != 0; }

void terminal_before_stop_or_end() {
    if (terminal_hidden != 0 && may_touch_terminal()) restore_terminal(true);
}

// In the foreground: what the terminal still holds of the line (all that was typed,
// after a stop that could not be caught) is discarded and the line starts again. After
// a stop the handler saw, the settings are read anew: whoever had the terminal
// meanwhile may have changed them. In the background nothing is touched until the run
// is in the foreground again.
void terminal_after_continue(bool after_stop) {
    if (terminal_hidden == 0) return;
    if (!may_touch_terminal()) {
        hide_when_foreground = 1;
        return;
    }
    if (after_stop || hide_when_foreground != 0) read_settings_again();
    hide_when_foreground = 0;
    tcflush(terminal_fd, TCIFLUSH);
    set_hidden();
    line_restarted = 1;
}

}  // namespace posix

bool is_terminal(input_descriptor source) { return isatty(source.number()) != 0; }

read_status read_input_byte(input_descriptor source, std::uint8_t& byte) {
    const int fd = source.number();
    if (terminal_hidden == 0 || fd != terminal_fd) return read_one_byte(fd, byte);
    // Every signal whose handler restarts the line (the stops and SIGCONT) is held but
    // while waiting: one that came between the look at the flag and the wait would
    // leave the wait blind to the restart, for good when SIGCONT is ignored. One that
    // comes after the wait is held until the byte is read, so that a byte typed before
    // it is never taken for one of the new line.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigaddset(&held, SIGTTIN);
    sigaddset(&held, SIGTTOU);
    sigprocmask(SIG_BLOCK, &held, &previous);
    read_status status = read_status::restarted;
    while (line_restarted == 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &previous) == -1 && errno == EINTR) continue;
        if (!may_touch_terminal()) {
            // The line is the foreground job's: wait for the foreground, where the
            // handler hides the terminal anew and the line starts again.
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            const bool foreground = become_foreground(fd);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            if (!foreground) terminal_ours_anyway = 1;
            continue;
        }
        const ssize_t got = read(fd, &byte, 1);
        // Interrupted by a signal the run goes on after; or sent to the background since
        // the look, where a read with SIGTTIN held fails instead of stopping: the wait
        // for the foreground above stops the run.
        if (got == -1 && (errno == EINTR || (errno == EIO && !may_touch_terminal()))) continue;
        status = status_of_read(got);
        // Refused because another job has the terminal, which the run cannot take.
        if (status == read_status::failed && held_by_another_job(fd)) status = read_status::not_foreground;
        break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (line_restarted == 0) return status;
    line_restarted = 0;
    return read_status::restarted;
}

void hide_input(input_descriptor source) {
    const int fd = source.number();
    if (terminal_hidden != 0 || !isatty(fd)) return;
    for (;;) {
        const bool foreground = become_foreground(fd);
        const posix::signals_held held(posix::handler_mask());
        termios found{};
        if (tcgetattr(fd, &found) != 0) return;
        // Sent to the background again in between: what was read may be the shell's.
        if (foreground && !is_foreground(fd)) continue;
        terminal_fd = fd;
        terminal_ours_anyway = foreground ? 0 : 1;
        saved_terminal = found;
        hidden_terminal = hidden_form(found, foreground);
        line_restarted = 0;
        hide_when_foreground = 0;
        terminal_hidden = 1;
        posix::update_handlers();
        set_hidden();
        return;
    }
}

bool show_input(input_descriptor source, bool discard_pending_input) {
    if (terminal_hidden == 0 || source.number() != terminal_fd) return false;
    const posix::signals_held held(posix::handler_mask());
    const bool touched = may_touch_terminal();
    if (touched) restore_terminal(discard_pending_input);
    terminal_hidden = 0;
    posix::update_handlers();
    return touched && discard_pending_input;
}

}  // namespace platform
