#include "platform/terminal.h"
#include "wipe/wipe.h"

#include "windows_system.h"

namespace platform {

using windows::is_open;

namespace {

HANDLE handle_of(input_descriptor source) {
    return source.number() == 0 ? GetStdHandle(STD_INPUT_HANDLE) : windows::handle_of(source.number());
}

}  // namespace

bool is_terminal(input_descriptor source) {
    HANDLE in = handle_of(source);
    DWORD mode = 0;
    return is_open(in) && GetConsoleMode(in, &mode) != 0;
}

read_status read_input_byte(input_descriptor source, std::uint8_t& byte) {
    // Straight from the handle: the runtime's text mode would end the input at a
    // byte 26 from a pipe, which Linux passes on; carriage returns are the key
    // entry's to drop.
    HANDLE in = handle_of(source);
    if (!is_open(in)) return read_status::failed;
    for (;;) {
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        const bool read = ReadFile(in, &byte, 1, &got, nullptr) != 0;
        const DWORD code = GetLastError();
        if (read && got == 1) return read_status::ok;
        // A console read cut short by Ctrl-C or Ctrl-Break, while the control handler
        // ends the process: started again, like a read a signal interrupts on Linux.
        if (code == ERROR_OPERATION_ABORTED) {
            Sleep(10);
            continue;
        }
        if (read || code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return read_status::end;
        return read_status::failed;
    }
}

namespace {

// The console's state, all of it. The control handler runs on a thread of its own; it
// reads the rest only while console_hidden is set.
HANDLE console_input = nullptr;
DWORD saved_mode = 0;
DWORD hidden_mode = 0;
volatile LONG console_hidden = 0;

// Whole lines, edited and ended as the console usually reads them, without echo: a mode
// left raw must not turn Enter or Backspace into bytes of the password.
DWORD hidden_form(DWORD found) {
    return (found | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
}

// What the console still holds of a line it has handed out only up to byte 99: in line
// mode it is there up to the line feed, so this never waits for the user.
void drop_rest_of_line() {
    unsigned char byte = 0;
    DWORD got = 0;
    while (ReadFile(console_input, &byte, 1, &got, nullptr) != 0 && got == 1 && byte != '\n') {
    }
    wipe::secure_fill(&byte, sizeof byte, 0);
    FlushConsoleInputBuffer(console_input);
}

}  // namespace

void hide_input(input_descriptor source) {
    if (console_hidden != 0) return;
    HANDLE in = handle_of(source);
    DWORD mode = 0;
    if (!is_open(in) || GetConsoleMode(in, &mode) == 0) return;
    console_input = in;
    saved_mode = mode;
    hidden_mode = hidden_form(mode);
    InterlockedExchange(&console_hidden, 1);
    SetConsoleMode(console_input, hidden_mode);
}

bool show_input(input_descriptor source, bool discard_pending_input) {
    if (console_hidden == 0 || handle_of(source) != console_input) return false;
    const bool discarded = discard_pending_input && (hidden_mode & ENABLE_LINE_INPUT) != 0;
    if (discarded) drop_rest_of_line();
    SetConsoleMode(console_input, saved_mode);
    InterlockedExchange(&console_hidden, 0);
    return discarded;
}

namespace windows {

void console_before_end() {
    // What was typed of the password and not yet read must not reach the next reader
    // of the console, the shell.
    if (console_hidden != 0) {
        FlushConsoleInputBuffer(console_input);
        SetConsoleMode(console_input, saved_mode);
    }
}

}  // namespace windows

}  // namespace platform
