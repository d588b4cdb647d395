#include "platform/os.h"

#include "platform/descriptors.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#ifndef TCSASOFT
#define TCSASOFT 0
#endif

namespace platform {

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

time_of_day local_time_of_day() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
            static_cast<unsigned>(now.tv_usec / 10000)};
}

bool file_size(const char* path, std::int64_t& size, int& error) {
    struct stat st{};
    if (stat(path, &st) != 0) {
        error = errno;
        return false;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

namespace detail {

int open_for_writing(const char* path) { return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }

bool identity_of_descriptor(int fd, file_identity& identity) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

int empty_if_regular(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return errno;
    // An empty file has nothing to take away, and truncating it anyway would make
    // ext4 flush all that is then written at close (its guard for files rewritten
    // in place), which costs a quarter of a second a gigabyte.
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    return ftruncate(fd, 0) == 0 ? 0 : errno;
}

void close_descriptor(int fd) { close(fd); }

}  // namespace detail

void start_writeback(std::FILE* file, std::int64_t offset, std::int64_t length) {
#if defined(__linux__)
    // Errors (a pipe, a device) change nothing: what the range holds is written
    // either way, this only starts it sooner.
    (void)sync_file_range(fileno(file), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

namespace detail {

std::FILE* stream_for_writing(int fd) { return fdopen(fd, "wb"); }

int descriptor_of(std::FILE* file) { return fileno(file); }

}  // namespace detail

int read_standard_input_byte(int& error) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            const int value = byte;
            secure_fill(&byte, sizeof byte, 0);
            return value;
        }
        if (got == 0) return input_end;
        if (errno == EINTR) continue;
        error = errno;
        return input_failed;
    }
}

namespace {

// Only async-signal-safe calls touch this state from the handler.
termios saved_terminal{};
volatile sig_atomic_t terminal_hidden = 0;
constexpr int trapped_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_actions[sizeof trapped_signals / sizeof trapped_signals[0]];

void echo_off() {
    termios quiet = saved_terminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    tcsetattr(STDIN_FILENO, TCSANOW | TCSASOFT, &quiet);
}

void on_signal(int signo) {
    const int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW | TCSASOFT, &saved_terminal);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    raise(signo);
    // The raised signal is blocked while this handler runs; unblocking delivers it here,
    // so a stop happens now and a terminating signal ends the process now.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signo);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    // Only a stop signal returns here, once the process is continued.
    struct sigaction again{};
    again.sa_handler = on_signal;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(signo, &again, nullptr);
    if (terminal_hidden) echo_off();
    errno = saved_errno;
}

void install_handlers() {
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signo : trapped_signals) sigaddset(&action.sa_mask, signo);
    action.sa_flags = SA_RESTART;
    std::size_t n = 0;
    for (const int signo : trapped_signals) sigaction(signo, &action, &previous_actions[n++]);
}

void restore_handlers() {
    std::size_t n = 0;
    for (const int signo : trapped_signals) sigaction(signo, &previous_actions[n++], nullptr);
}

}  // namespace

void hide_standard_input() {
    if (terminal_hidden || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    install_handlers();
    terminal_hidden = 1;
    echo_off();
}

void show_standard_input(bool discard_pending_input) {
    if (!terminal_hidden) return;
    tcsetattr(STDIN_FILENO, (discard_pending_input ? TCSAFLUSH : TCSANOW) | TCSASOFT, &saved_terminal);
    terminal_hidden = 0;
    restore_handlers();
}

unsigned processor_count() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1U;
}

void secure_fill(void* memory, std::size_t size, unsigned char value) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = value;
}

}  // namespace platform
