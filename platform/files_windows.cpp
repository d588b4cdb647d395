#include "platform/files.h"

#include "file_primitives.h"
#include "windows_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace windows {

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

}  // namespace windows

namespace {

using windows::errno_of;
using windows::handle_of;
using windows::is_open;

bool identity_of_handle(HANDLE h, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!is_open(h) || GetFileInformationByHandle(h, &info) == 0) return false;
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// Pipes, the console and NUL have no length to take away.
bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// Windows counts a file's times in tenths of a microsecond from 1601-01-01 UTC.
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t nanoseconds_per_tick = 100;
constexpr std::int64_t seconds_before_1970 = 11'644'473'600;

file_time time_of(const FILETIME& t) {
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return file_time{ticks / ticks_per_second - seconds_before_1970,
                     static_cast<std::int32_t>(ticks % ticks_per_second * nanoseconds_per_tick)};
}

// To the tick below: a finer time is kept as far as the system can.
FILETIME filetime_of(const file_time& t) {
    const auto ticks = static_cast<std::uint64_t>((t.seconds + seconds_before_1970) * ticks_per_second +
                                                  t.nanoseconds / nanoseconds_per_tick);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

bool file_size(const char* path, std::int64_t& size, int& error) {
    struct _stat64 st{};
    if (_stat64(path, &st) != 0) {
        error = errno;
        return false;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

bool is_directory_name(const char* path, int& error) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = errno_of(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    error = ENOTDIR;
    return false;
}

// The console control handler is there from the start, and a created file's delete mark
// is its own.
many_outputs::many_outputs() = default;

many_outputs::~many_outputs() = default;

name_found find_name(const char* path) {
    name_found found;
    found.exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (!found.exists) return found;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileA(path, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        found.identified = identity_of_handle(h, found.identity);
        CloseHandle(h);
    }
    return found;
}

namespace detail {

// Shared as the C runtime shares the files it opens. A directory is not opened at all:
// it is refused as access denied, as for src.
int open_for_reading(const char* path) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    // The console's mode is set, and what was typed discarded, only through a handle
    // that may also write to it: a device (CONIN$) is opened again so, where it can be.
    if (GetFileType(h) == FILE_TYPE_CHAR) {
        HANDLE both = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (both != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            h = both;
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY | _O_RDONLY | _O_NOINHERIT);
    if (fd == -1) {
        const int error = errno;
        CloseHandle(h);
        errno = error;
    }
    return fd;
}

// A new file gets the folder's inherited permissions whatever `access` asks. Its handle
// carries the delete mark, so the system removes it when the process ends in any way
// before keep_output; the mark is only missing where the file system refused it.
int open_for_writing(const char* path, output_access /*access*/, output_creation creation, removal_guard& guard) {
    // Shared for reading and writing, as the C runtime opens files.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    windows::lock_creation();
    HANDLE h = CreateFileA(path, GENERIC_WRITE | DELETE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD create_error = GetLastError();
    // A device name opens the device whatever the disposition: nothing was created.
    const bool created = h != INVALID_HANDLE_VALUE && is_disk_file(h);
    if (created) {
        guard.armed = true;
        guard.marked = windows::mark_for_removal(h, true);
    }
    windows::unlock_creation();
    if (creation == output_creation::new_only && !created) {
        // A device name (NUL, CON) names something that exists, as a folder or a file does.
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            errno = EEXIST;
        } else {
            errno = errno_of(create_error);
        }
        return -1;
    }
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
        guard = {};
        CloseHandle(h);
        errno = error;
    }
    return fd;
}

// A mark that cannot be cleared leaves the kept file to go at close: remove_output,
// which the end of every run calls, reports it.
void keep_output(int fd, removal_guard& guard) {
    if (guard.armed && guard.marked && !windows::mark_for_removal(handle_of(fd), false))
        guard.keep_error = errno_of(GetLastError());
    guard.armed = false;
}

int remove_output(int fd, removal_guard& guard) {
    int failed = guard.keep_error;
    // The mark removes the file when its handle is closed, which follows at once.
    if (guard.armed && !guard.marked && !windows::mark_for_removal(handle_of(fd), true))
        failed = errno_of(GetLastError());
    guard.armed = false;
    guard.keep_error = 0;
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

bool times_of_descriptor(int fd, file_times& times) {
    FILETIME accessed{};
    FILETIME written{};
    if (GetFileTime(handle_of(fd), nullptr, &accessed, &written) == 0) {
        errno = errno_of(GetLastError());
        return false;
    }
    times = {time_of(written), time_of(accessed)};
    return true;
}

int set_times_of_descriptor(int fd, const file_times& times) {
    const FILETIME accessed = filetime_of(times.accessed);
    const FILETIME written = filetime_of(times.modified);
    return SetFileTime(handle_of(fd), nullptr, &accessed, &written) != 0 ? 0 : errno_of(GetLastError());
}

bool is_regular_file(int fd) { return is_disk_file(handle_of(fd)) && !is_directory(fd); }

// Where the system tells an identity: a file on disk, not a pipe.
standard_overlap standard_overlap_of(int fd) {
    const HANDLE h = handle_of(fd);
    file_identity output{};
    if (GetFileType(h) == FILE_TYPE_CHAR || !identity_of_handle(h, output)) return {};
    const auto is_output = [&output](int standard) {
        file_identity identity{};
        return identity_of_handle(handle_of(standard), identity) && identity == output;
    };
    return {is_output(1), is_output(2)};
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


int close_descriptor(int fd) { return _close(fd) == 0 ? 0 : errno; }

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

// The cache manager writes behind on its own.
void start_writeback(int /*fd*/, std::int64_t /*offset*/, std::int64_t /*length*/) {}

int descriptor_of(std::FILE* file) { return _fileno(file); }

}  // namespace detail

}  // namespace platform
