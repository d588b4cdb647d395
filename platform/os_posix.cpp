#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

#include "platform/descriptors.h"

#include <fcntl.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#ifndef TCSASOFT
#define TCSASOFT 0
#endif

namespace platform {

namespace {
// The signal handler touches only this state, and only through async-signal-safe calls.
volatile sig_atomic_t terminal_fd = -1;
// The settings the dialog found, which it restores, and those it sets while hidden.
termios saved_terminal{};
termios hidden_terminal{};
volatile sig_atomic_t terminal_hidden = 0;
// Set on continuing while hidden: what was typed before is gone, the line starts again.
volatile sig_atomic_t line_restarted = 0;
// The run could not become the terminal's foreground job (an orphaned process group,
// SIGTTOU ignored or blocked by the caller): it uses the terminal as it finds it.
volatile sig_atomic_t terminal_ours_anyway = 0;
// Continued in the background after a stop: once in the foreground again, the settings
// are read anew and the terminal hidden again.
volatile sig_atomic_t hide_when_foreground = 0;

// The output file while the run may still remove it.
struct pending_output {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile sig_atomic_t guarded;
};
pending_output pending{};

// What each signal does by default here. KILL and STOP cannot be caught; the real-time
// signals are left alone.
enum class default_action { ends_process, ignored, stops, continues };
struct signal_default {
    int signo;
    default_action action;
};
constexpr signal_default signal_defaults[] = {
    {SIGHUP, default_action::ends_process},   {SIGINT, default_action::ends_process},
    {SIGQUIT, default_action::ends_process},  {SIGILL, default_action::ends_process},
    {SIGTRAP, default_action::ends_process},  {SIGABRT, default_action::ends_process},
    {SIGBUS, default_action::ends_process},   {SIGFPE, default_action::ends_process},
    {SIGUSR1, default_action::ends_process},  {SIGSEGV, default_action::ends_process},
    {SIGUSR2, default_action::ends_process},  {SIGPIPE, default_action::ends_process},
    {SIGALRM, default_action::ends_process},  {SIGTERM, default_action::ends_process},
    {SIGCHLD, default_action::ignored},       {SIGCONT, default_action::continues},
    {SIGTSTP, default_action::stops},         {SIGTTIN, default_action::stops},
    {SIGTTOU, default_action::stops},         {SIGURG, default_action::ignored},
    {SIGXCPU, default_action::ends_process},  {SIGXFSZ, default_action::ends_process},
    {SIGVTALRM, default_action::ends_process}, {SIGPROF, default_action::ends_process},
    {SIGWINCH, default_action::ignored},      {SIGSYS, default_action::ends_process},
#if defined(__linux__)
    // Also SIGPOLL. Elsewhere (the BSDs, macOS) its default is to ignore it.
    {SIGIO, default_action::ends_process},
#elif defined(SIGIO)
    {SIGIO, default_action::ignored},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, default_action::ends_process},
#endif
#ifdef SIGPWR
    {SIGPWR, default_action::ends_process},
#endif
};

// Ignored for good by prepare_process: a write to a closed pipe, or past the file size
// limit, then fails as a full disk does.
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

constexpr bool is_ignored_for_good(int signo) {
    for (const int ignored : ignored_signals)
        if (ignored == signo) return true;
    return false;
}

constexpr bool is_terminating(const signal_default& d) {
    return d.action == default_action::ends_process && !is_ignored_for_good(d.signo);
}

constexpr std::size_t terminating_count = [] {
    std::size_t count = 0;
    for (const signal_default& d : signal_defaults)
        if (is_terminating(d)) ++count;
    return count;
}();

// The signals whose default action ends the process: at the prompt each restores the
// terminal and removes a dst the run created first.
constexpr auto terminating_signals = [] {
    std::array<int, terminating_count> all{};
    std::size_t n = 0;
    for (const signal_default& d : signal_defaults)
        if (is_terminating(d)) all[n++] = d.signo;
    return all;
}();

// The terminal's own stops: a read or a change of the settings from the background
// (TTIN, TTOU) stops the run as Ctrl-Z (TSTP) does. Trapped only while hidden, and never
// held while a handler runs: a handler that touches the terminal from the background
// must stop instead of being let through.
constexpr bool is_terminal_stop(int signo) { return signo == SIGTTIN || signo == SIGTTOU; }
constexpr bool is_stop(int signo) { return signo == SIGTSTP || is_terminal_stop(signo); }

// Besides: a stop restores the terminal, and continuing (whoever changed the settings
// meanwhile, as a shell does) hides it again.
constexpr std::size_t trapped_count = terminating_count + 4;
constexpr auto trapped_signals = [] {
    std::array<int, trapped_count> all{};
    for (std::size_t n = 0; n < terminating_count; ++n) all[n] = terminating_signals[n];
    all[terminating_count] = SIGTSTP;
    all[terminating_count + 1] = SIGCONT;
    all[terminating_count + 2] = SIGTTIN;
    all[terminating_count + 3] = SIGTTOU;
    return all;
}();
struct sigaction previous_actions[trapped_count];
bool installed[trapped_count];
constexpr int max_symbolic_links = 40;

// Less the umask, as always. Given to the creating open itself: a chmod after it would
// leave a moment in which another user could open the file.
mode_t creation_mode(output_access access) { return access == output_access::owner_only ? 0600 : 0666; }

// Removes the created file only while its name still refers to it, and while it is
// still empty: someone may have put another file there since, or another run may have
// written its output into this one. Safe in a signal handler.
int remove_created() {
    if (pending.guarded == 0) return 0;
    struct stat st{};
    if (lstat(pending.path, &st) != 0) return errno == ENOENT ? 0 : errno;
    if (st.st_dev != pending.device || st.st_ino != pending.inode || st.st_size != 0) return 0;
    return unlink(pending.path) == 0 || errno == ENOENT ? 0 : errno;
}

// A terminal that is not the process's controlling one has no foreground job: the run
// counts as its foreground. Safe in a signal handler, which keeps errno.
bool is_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    if (group == -1) return errno == ENOTTY;
    return group == getpgrp();
}

// The terminal belongs to the foreground job; from the background the run leaves it
// as the shell has it.
bool may_touch_terminal() { return terminal_ours_anyway != 0 || is_foreground(terminal_fd); }

// Whole lines, edited and ended as on a terminal in its usual state, without echo:
// settings left raw (a shell's line editor, a program that died) must not turn Enter
// or Backspace into bytes of the password.
termios hidden_form(const termios& found) {
    termios hidden = found;
    hidden.c_lflag |= ICANON;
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
    hidden_terminal = hidden_form(found);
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

// On continuing while hidden, in the foreground: what the terminal still holds of the
// line (all that was typed, after a stop that could not be caught) is discarded and the
// line starts again. After a stop the handler saw, the settings are read anew: whoever
// had the terminal meanwhile may have changed them. In the background nothing is
// touched until the run is in the foreground again.
void hide_again(bool after_stop) {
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

void install_handler(std::size_t n);

void on_signal(int signo) {
    const int saved_errno = errno;
    if (signo == SIGCONT) {
        if (terminal_hidden != 0) hide_again(false);
        errno = saved_errno;
        return;
    }
    if (terminal_hidden != 0 && may_touch_terminal()) restore_terminal(true);
    if (!is_stop(signo)) (void)remove_created();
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
    for (std::size_t n = 0; n < trapped_count; ++n)
        if (trapped_signals[n] == signo) install_handler(n);
    if (terminal_hidden != 0) hide_again(true);
    errno = saved_errno;
}

// Held while a handler runs, and by the dialog while it changes the state above.
sigset_t handler_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signo : trapped_signals)
        if (!is_terminal_stop(signo)) sigaddset(&mask, signo);
    return mask;
}

void install_handler(std::size_t n) {
    struct sigaction action{};
    action.sa_handler = on_signal;
    action.sa_mask = handler_mask();
    // A read of the terminal from the background is the dialog's own, which must see
    // the line start again: it is interrupted, not resumed.
    action.sa_flags = trapped_signals[n] == SIGTTIN ? 0 : SA_RESTART;
    sigaction(trapped_signals[n], &action, nullptr);
}

// Trapped while the terminal is hidden or a created output may still be removed; the
// terminal's own stops only while hidden. A signal that the caller had ignored (nohup,
// a background job of a script) stays ignored: the caller asked for the run to go on.
void update_handlers() {
    for (std::size_t n = 0; n < trapped_count; ++n) {
        const bool wanted = terminal_hidden != 0 || (pending.guarded != 0 && !is_terminal_stop(trapped_signals[n]));
        if (wanted == installed[n]) continue;
        installed[n] = wanted;
        if (!wanted) {
            sigaction(trapped_signals[n], &previous_actions[n], nullptr);
            continue;
        }
        sigaction(trapped_signals[n], nullptr, &previous_actions[n]);
        if (previous_actions[n].sa_handler != SIG_IGN) install_handler(n);
    }
}


void guard_created(int fd, const char* name) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return;
    std::memcpy(pending.path, name, std::strlen(name) + 1);
    pending.device = st.st_dev;
    pending.inode = st.st_ino;
    pending.guarded = 1;
    update_handlers();
}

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

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signo : terminating_signals) sigaddset(&set, signo);
    return set;
}

// Blocks a set of signals for a scope: the terminating ones between creating a file and
// guarding it, the handler's while the dialog changes the state it shares with it.
class signals_held {
public:
    explicit signals_held(const sigset_t& held) { sigprocmask(SIG_BLOCK, &held, &previous_); }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    for (const int signo : ignored_signals) signal(signo, SIG_IGN);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#if defined(__linux__)
    // Also keeps a core pipe (systemd-coredump, apport) from receiving one.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#if defined(__GLIBC__)
    // The pipeline's threads allocate next to nothing; an arena of their own each (a
    // 64 MiB reservation trimmed with munmap, under the lock every page fault takes)
    // costs a short run more than sharing the one there is.
    mallopt(M_ARENA_MAX, 1);
#endif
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

int open_for_writing(const char* path, output_access access) {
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
            const signals_held held(terminating_set());
            const int created = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode(access));
            if (created != -1) {
                guard_created(created, name);
                return created;
            }
            create_error = errno;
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

void keep_output() {
    pending.guarded = 0;
    update_handlers();
}

int remove_pending_output() {
    const int failed = remove_created();
    keep_output();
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

}  // namespace detail

void start_writeback(output_descriptor file, std::int64_t offset, std::int64_t length) {
#if defined(__linux__)
    // Errors (a pipe, a device) change nothing: what the range holds is written
    // either way, this only starts it sooner.
    (void)sync_file_range(file.number(), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

namespace detail {

int descriptor_of(std::FILE* file) { return fileno(file); }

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

}  // namespace detail

namespace {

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

read_status read_input_byte(input_descriptor source, std::uint8_t& byte) {
    const int fd = source.number();
    if (terminal_hidden == 0 || fd != terminal_fd) return read_one_byte(fd, byte);
    // A stop and continue while waiting restarts the line; one that comes after the wait
    // is held until the byte is read, so that a byte typed before it is never taken for
    // one of the new line.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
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
        // Interrupted: a stop from the background (SIGTTIN), after which the line has
        // started again, or another signal the run goes on after.
        if (got == -1 && errno == EINTR) continue;
        status = status_of_read(got);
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
        const signals_held held(handler_mask());
        termios found{};
        if (tcgetattr(fd, &found) != 0) return;
        // Sent to the background again in between: what was read may be the shell's.
        if (foreground && !is_foreground(fd)) continue;
        terminal_fd = fd;
        terminal_ours_anyway = foreground ? 0 : 1;
        saved_terminal = found;
        hidden_terminal = hidden_form(found);
        line_restarted = 0;
        hide_when_foreground = 0;
        terminal_hidden = 1;
        update_handlers();
        set_hidden();
        return;
    }
}

void show_input(input_descriptor source, bool discard_pending_input) {
    if (terminal_hidden == 0 || source.number() != terminal_fd) return;
    const signals_held held(handler_mask());
    if (may_touch_terminal()) restore_terminal(discard_pending_input);
    terminal_hidden = 0;
    update_handlers();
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


}  // namespace platform
