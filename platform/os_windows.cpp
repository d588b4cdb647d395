#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

#include "platform/descriptors.h"
#include "wipe/wipe.h"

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

#include <algorithm>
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
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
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
bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// The file this run created and has not kept. Its handle carries the delete mark, so
// the system removes it when the process ends in any way before keep_output; the mark
// is only missing where the file system refused it.
HANDLE pending_output = nullptr;
bool pending_marked = false;
// A mark that could not be cleared, so the kept file still goes at close: reported by
// remove_pending_output, which the end of every run calls.
int keep_failed = 0;

bool mark_for_removal(HANDLE h, bool removed) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(removed ? TRUE : FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Held from creating the output until it is marked: a Ctrl-C, Ctrl-Break or console
// close in between waits for the mark before the process ends.
SRWLOCK creating = SRWLOCK_INIT;

BOOL WINAPI after_creation(DWORD) {
    AcquireSRWLockExclusive(&creating);
    ReleaseSRWLockExclusive(&creating);
    return FALSE;
}

// An unhandled exception ends the process at once, so no error report or crash dump
// takes a copy of its memory.
LONG WINAPI end_without_report(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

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
    // No dialog box for a crash or a drive without its medium: the call fails instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_without_report);
    SetConsoleCtrlHandler(after_creation, TRUE);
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

// A new file gets the folder's inherited permissions whatever `access` asks.
int open_for_writing(const char* path, output_access /*access*/) {
    // Shared for reading and writing, as the C runtime opens files.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    AcquireSRWLockExclusive(&creating);
    HANDLE h = CreateFileA(path, GENERIC_WRITE | DELETE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD create_error = GetLastError();
    // A device name opens the device whatever the disposition: nothing was created.
    const bool created = h != INVALID_HANDLE_VALUE && is_disk_file(h);
    if (created) {
        pending_output = h;
        pending_marked = mark_for_removal(h, true);
    }
    ReleaseSRWLockExclusive(&creating);
    if (h == INVALID_HANDLE_VALUE) {
        // Also when the file may not be created there: an existing one can still be written.
        h = CreateFileA(path, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Missing only because it could not be created; otherwise gone since.
            const DWORD open_error = GetLastError();
            const bool existed = create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS;
            errno = errno_of(open_error == ERROR_FILE_NOT_FOUND && !existed ? create_error : open_error);
            return -1;
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY | _O_WRONLY | _O_NOINHERIT);
    if (fd == -1) {
        const int error = errno;
        if (h == pending_output) pending_output = nullptr;
        CloseHandle(h);
        errno = error;
    }
    return fd;
}

void keep_output() {
    if (pending_output != nullptr && pending_marked && !mark_for_removal(pending_output, false))
        keep_failed = errno_of(GetLastError());
    pending_output = nullptr;
}

int remove_pending_output() {
    int failed = keep_failed;
    // The mark removes the file when its handle is closed, which follows at once.
    if (pending_output != nullptr && !pending_marked && !mark_for_removal(pending_output, true))
        failed = errno_of(GetLastError());
    pending_output = nullptr;
    keep_failed = 0;
    return failed;
}

bool is_directory(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle_of(fd), &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opened without delete sharing, the file cannot lose a name while the run has it open.
bool is_nameless_file(int /*fd*/) { return false; }

bool identity_of_descriptor(int fd, file_identity& identity) {
    if (identity_of_handle(handle_of(fd), identity)) return true;
    errno = errno_of(GetLastError());
    return false;
}

int empty_if_regular(int fd, bool& emptied) {
    emptied = false;
    const HANDLE h = handle_of(fd);
    if (!is_disk_file(h)) return 0;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) == 0) return errno_of(GetLastError());
    // An empty file has nothing to take away, as on Linux.
    if (size.QuadPart == 0) return 0;
    const int failed = _chsize_s(fd, 0);
    emptied = failed == 0;
    return failed;
}

int close_descriptor(int fd) {
    if (handle_of(fd) == pending_output) pending_output = nullptr;
    return _close(fd) == 0 ? 0 : errno;
}

}  // namespace detail

// The cache manager writes behind on its own.
void start_writeback(output_descriptor, std::int64_t, std::int64_t) {}

namespace detail {

int descriptor_of(std::FILE* file) { return _fileno(file); }

int write_fully(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written) {
    // The runtime takes at most an int's worth at a time.
    constexpr std::size_t most_at_once = std::size_t{1} << 30;
    written = 0;
    while (written < size) {
        const int put = _write(fd, data + written, static_cast<unsigned>(std::min(size - written, most_at_once)));
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else {
            return put == 0 ? ENOSPC : errno;
        }
    }
    return 0;
}

}  // namespace detail

namespace {

HANDLE handle_of(input_descriptor source) {
    return source.number() == 0 ? GetStdHandle(STD_INPUT_HANDLE) : handle_of(source.number());
}

}  // namespace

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

// The control handler runs on a thread of its own; it reads these only while set.
HANDLE console_input = nullptr;
DWORD saved_mode = 0;
DWORD hidden_mode = 0;
volatile LONG console_hidden = 0;

BOOL WINAPI on_control(DWORD) {
    // What was typed of the password and not yet read must not reach the next reader
    // of the console, the shell.
    if (console_hidden != 0) {
        FlushConsoleInputBuffer(console_input);
        SetConsoleMode(console_input, saved_mode);
    }
    // Not handled: the next handler, in the end the system's, ends the process.
    return FALSE;
}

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
    SetConsoleCtrlHandler(on_control, TRUE);
    SetConsoleMode(console_input, hidden_mode);
}

void show_input(input_descriptor source, bool discard_pending_input) {
    if (console_hidden == 0 || handle_of(source) != console_input) return;
    if (discard_pending_input && (hidden_mode & ENABLE_LINE_INPUT) != 0) drop_rest_of_line();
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


}  // namespace platform
