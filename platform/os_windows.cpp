#include "platform/os.h"

#include "platform/descriptors.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

// The C runtime keeps its own table of Windows errors; the calls below that go to
// Windows directly are reported through the same few numbers it would use.
int errno_of(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return ENOSYS;
    default:
        return EIO;
    }
}

// The runtime hands out the handle behind a descriptor as an integer.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }  // NOLINT(performance-no-int-to-ptr)

// -2 is the runtime's mark for a standard descriptor the process was started without.
bool is_open(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr && reinterpret_cast<std::intptr_t>(h) != -2;
}

bool identity_of_handle(HANDLE h, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!is_open(h) || GetFileInformationByHandle(h, &info) == 0) return false;
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// Pipes, the console and NUL have no length to take away.
bool is_disk_file(int fd) { return GetFileType(handle_of(fd)) == FILE_TYPE_DISK; }

}  // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the
// process was started without such a handle, so no file can take their numbers; NUL
// behind them makes the missing handle a real one, as /dev/null does on Linux.
void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (is_open(handle_of(fd))) continue;
        const int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_NOINHERIT);
        if (opened == -1) continue;
        // _dup2 on 0..2 also sets the process's standard handle.
        if (opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}

time_of_day local_time_of_day() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wMinute, now.wSecond, static_cast<unsigned>(now.wMilliseconds / 10)};
}

bool file_size(const char* path, std::int64_t& size, int& error) {
    struct _stat64 st{};
    if (_stat64(path, &st) != 0) {
        error = errno;
        return false;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

namespace detail {

int open_for_writing(const char* path) {
    return _open(path, _O_BINARY | _O_WRONLY | _O_CREAT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool identity_of_descriptor(int fd, file_identity& identity) {
    if (identity_of_handle(handle_of(fd), identity)) return true;
    errno = errno_of(GetLastError());
    return false;
}

int empty_if_regular(int fd) { return is_disk_file(fd) ? _chsize_s(fd, 0) : 0; }

void close_descriptor(int fd) { _close(fd); }

}  // namespace detail

// The cache manager writes behind on its own.
void start_writeback(std::FILE*, std::int64_t, std::int64_t) {}

namespace detail {

std::FILE* stream_for_writing(int fd) { return _fdopen(fd, "wb"); }

int descriptor_of(std::FILE* file) { return _fileno(file); }

}  // namespace detail

int read_standard_input_byte(int& error) {
    // Straight from the handle: the runtime's text mode would end the input at a
    // byte 26 from a pipe, which Linux passes on; carriage returns are the key
    // entry's to drop.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_open(in)) {
        error = EBADF;
        return input_failed;
    }
    unsigned char byte = 0;
    for (;;) {
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        const bool read = ReadFile(in, &byte, 1, &got, nullptr) != 0;
        const DWORD code = GetLastError();
        if (read && got == 1) {
            const int value = byte;
            secure_fill(&byte, sizeof byte, 0);
            return value;
        }
        // A console read cut short by Ctrl-C or Ctrl-Break, while the control handler
        // ends the process: started again, like a read a signal interrupts on Linux.
        if (code == ERROR_OPERATION_ABORTED) {
            Sleep(10);
            continue;
        }
        if (read || code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return input_end;
        error = errno_of(code);
        return input_failed;
    }
}

namespace {

// The control handler runs on a thread of its own; it reads these only while set.
HANDLE console_input = nullptr;
DWORD saved_mode = 0;
volatile LONG console_hidden = 0;

BOOL WINAPI on_control(DWORD) {
    if (console_hidden != 0) SetConsoleMode(console_input, saved_mode);
    // Not handled: the next handler, in the end the system's, ends the process.
    return FALSE;
}

void echo_off() { SetConsoleMode(console_input, saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)); }

// What the console still holds of a line it has handed out only up to byte 99: in line
// mode it is there up to the line feed, so this never waits for the user.
void drop_rest_of_line() {
    unsigned char byte = 0;
    DWORD got = 0;
    while (ReadFile(console_input, &byte, 1, &got, nullptr) != 0 && got == 1 && byte != '\n') {
    }
    secure_fill(&byte, sizeof byte, 0);
    FlushConsoleInputBuffer(console_input);
}

}  // namespace

void hide_standard_input() {
    if (console_hidden != 0) return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!is_open(in) || GetConsoleMode(in, &mode) == 0) return;
    console_input = in;
    saved_mode = mode;
    InterlockedExchange(&console_hidden, 1);
    SetConsoleCtrlHandler(on_control, TRUE);
    echo_off();
}

void show_standard_input(bool discard_pending_input) {
    if (console_hidden == 0) return;
    if (discard_pending_input && (saved_mode & ENABLE_LINE_INPUT) != 0) drop_rest_of_line();
    SetConsoleMode(console_input, saved_mode);
    InterlockedExchange(&console_hidden, 0);
    SetConsoleCtrlHandler(on_control, FALSE);
}

unsigned processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
        return count;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1U;
}

void secure_fill(void* memory, std::size_t size, unsigned char value) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = value;
}

}  // namespace platform
