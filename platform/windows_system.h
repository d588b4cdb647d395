// What the Windows files of platform/ share: the system's header as they include it,
// the runtime's descriptors and handles, and the guard over a created output.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <cstdint>

namespace platform::windows {

// The C runtime keeps its own table of Windows errors; the calls that go to Windows
// directly are reported through the same few numbers it would use.
int errno_of(DWORD code);

// The runtime hands out the handle behind a descriptor as an integer.
inline HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

// -2 is the runtime's mark for a standard descriptor the process was started without.
inline bool is_open(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr && reinterpret_cast<std::intptr_t>(h) != -2;
}

// The ends of a process that the run must see: a Ctrl-C, Ctrl-Break or console close
// restores the console and waits for a created output to carry its delete mark, and an
// unhandled exception ends the process at once, so no error report or crash dump takes
// a copy of its memory.
void trap_process_ends();
// The console's part of the control handler, in terminal_windows.cpp, which holds the
// console's state: while the dialog has it hidden, what was typed is discarded and the
// mode found restored.
void console_before_end();
// Held from creating the output until it is marked.
void lock_creation();
void unlock_creation();
// Sets or clears the delete mark, which has the system remove the file when its handle
// is closed, however the process ends.
bool mark_for_removal(HANDLE h, bool removed);

}  // namespace platform::windows
