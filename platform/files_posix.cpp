#include "platform/files.h"

#include "file_primitives.h"
#include "signals_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int max_symbolic_links = 40;

// Less the umask, as always. Given to the creating open itself: a chmod after it would
// leave a moment in which another user could open the file.
mode_t creation_mode(output_access access) { return access == output_access::owner_only ? 0600 : 0666; }

// Replaces name by the target of the symbolic link it is, resolved against the link's
// directory. False with errno set when that cannot be done.
bool follow_link(char (&name)[PATH_MAX]) {
    char target[PATH_MAX];
    const ssize_t length = readlink(name, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = 0;
    if (target[0] == '/') {
        std::memcpy(name, target, static_cast<std::size_t>(length) + 1);
        return true;
    }
    const char* slash = std::strrchr(name, '/');
    const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
    if (directory + static_cast<std::size_t>(length) >= sizeof name) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name + directory, target, static_cast<std::size_t>(length) + 1);
    return true;
}

}  // namespace

bool file_size(const char* path, std::int64_t& size, int& error) {
    struct stat st{};
    if (stat(path, &st) != 0) {
        error = errno;
        return false;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

bool is_directory_name(const char* path, int& error) {
    struct stat st{};
    if (stat(path, &st) != 0) {
        error = errno;
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    error = ENOTDIR;
    return false;
}

many_outputs::many_outputs() { posix::keep_handlers(true); }

many_outputs::~many_outputs() { posix::keep_handlers(false); }

name_found find_name(const char* path) {
    name_found found;
    struct stat st{};
    found.exists = lstat(path, &st) == 0;
    if (found.exists && stat(path, &st) == 0) {
        found.identified = true;
        found.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    return found;
}

namespace detail {

int open_for_reading(const char* path) { return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); }

int open_for_writing(const char* path, output_access access, output_creation creation, removal_guard& guard) {
    // The name is followed through symbolic links by hand only to learn where a
    // dangling one points, so that the file created there can be removed again.
    char name[PATH_MAX];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, path, length + 1);
    for (int links = 0; links <= max_symbolic_links; ++links) {
        int create_error = 0;
        {
            // Only here: the open of an existing file below may wait (a FIFO without a
            // reader), and a signal then ends the run at once.
            const posix::signals_held held(posix::terminating_set());
            const int created = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode(access));
            if (created != -1) {
                struct stat st{};
                if (fstat(created, &st) == 0) {
                    posix::record_removable_output(name, st.st_dev, st.st_ino);
                    guard.armed = true;
                }
                return created;
            }
            create_error = errno;
        }
        // O_EXCL refuses every name that exists with EEXIST, a dangling symbolic link too;
        // a directory named with a final slash it refuses as a directory.
        if (creation == output_creation::new_only) {
            struct stat st{};
            errno = create_error != EEXIST && lstat(name, &st) == 0 ? EEXIST : create_error;
            return -1;
        }
        // Also when the directory may not be written: an existing file can still be.
        const int existing = open(name, O_WRONLY | O_CLOEXEC);
        if (existing != -1) return existing;
        if (errno != ENOENT || create_error != EEXIST) {
            if (errno == ENOENT) errno = create_error;
            return -1;
        }
        // The name exists, yet what it names does not: a dangling symbolic link, or a
        // file removed in between (then the next round creates it).
        if (!follow_link(name) && errno != EINVAL && errno != ENOENT) return -1;
    }
    errno = ELOOP;
    return -1;
}

void keep_output(int /*fd*/, removal_guard& guard) {
    if (!guard.armed) return;
    guard.armed = false;
    posix::forget_removable_output();
}

int remove_output(int fd, removal_guard& guard) {
    if (!guard.armed) return 0;
    const int failed = posix::remove_recorded_output();
    keep_output(fd, guard);
    return failed;
}

bool is_directory(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_nameless_file(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
}

bool identity_of_descriptor(int fd, file_identity& identity) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool times_of_descriptor(int fd, file_times& times) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    const auto time_of = [](const timespec& t) {
        return file_time{static_cast<std::int64_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
    };
    times = {time_of(st.st_mtim), time_of(st.st_atim)};
    return true;
}

int set_times_of_descriptor(int fd, const file_times& times) {
    const auto timespec_of = [](const file_time& t) {
        return timespec{static_cast<time_t>(t.seconds), static_cast<long>(t.nanoseconds)};
    };
    // futimens takes the access time first.
    const timespec both[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
    return futimens(fd, both) == 0 ? 0 : errno;
}

bool is_regular_file(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

standard_overlap standard_overlap_of(int fd) {
    struct stat output{};
    if (fstat(fd, &output) != 0) return {};
    if (!S_ISREG(output.st_mode) && !S_ISFIFO(output.st_mode) && !S_ISSOCK(output.st_mode)) return {};
    const auto is_output = [&output](int standard) {
        struct stat st{};
        return fstat(standard, &st) == 0 && st.st_dev == output.st_dev && st.st_ino == output.st_ino;
    };
    return {is_output(STDOUT_FILENO), is_output(STDERR_FILENO)};
}

int empty_if_regular(int fd, bool& emptied) {
    emptied = false;
    struct stat st{};
    if (fstat(fd, &st) != 0) return errno;
    // An empty file has nothing to take away, and truncating it anyway would make
    // ext4 flush all that is then written at close (its guard for files rewritten
    // in place), which costs a quarter of a second a gigabyte.
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    if (ftruncate(fd, 0) != 0) return errno;
    emptied = true;
    return 0;
}

int close_descriptor(int fd) { return close(fd) == 0 ? 0 : errno; }

int write_fully(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t put = write(fd, data + written, size - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else if (put == 0) {
            return EIO;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

void start_writeback(int fd, std::int64_t offset, std::int64_t length) {
#if defined(__linux__)
    // Errors (a pipe, a device) change nothing: what the range holds is written
    // either way, this only starts it sooner.
    (void)sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

int descriptor_of(std::FILE* file) { return fileno(file); }

}  // namespace detail

}  // namespace platform
