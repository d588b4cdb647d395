#include "signals_posix.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform::posix {

namespace {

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

// The one file a terminating signal may remove, while the run may still remove it.
struct removable_output {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile sig_atomic_t recorded;
};
removable_output removable{};

struct sigaction previous_actions[trapped_count];
bool installed[trapped_count];
// Outputs follow one another (keep_handlers): the handlers stay between them.
bool handlers_kept = false;

void install_handler(std::size_t n);

void on_signal(int signo) {
    const int saved_errno = errno;
    if (signo == SIGCONT) {
        terminal_after_continue(false);
        errno = saved_errno;
        return;
    }
    terminal_before_stop_or_end();
    if (!is_stop(signo)) (void)remove_recorded_output();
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
    terminal_after_continue(true);
    errno = saved_errno;
}

void install_handler(std::size_t n) {
    struct sigaction action{};
    action.sa_handler = on_signal;
    action.sa_mask = handler_mask();
    // A read of the terminal from the background must see the line start again: it is
    // interrupted, not resumed. The dialog's own read holds TTIN and meets EIO instead.
    action.sa_flags = trapped_signals[n] == SIGTTIN ? 0 : SA_RESTART;
    sigaction(trapped_signals[n], &action, nullptr);
}

}  // namespace

// A signal that the caller had ignored (nohup, a background job of a script) stays
// ignored: the caller asked for the run to go on.
void update_handlers() {
    for (std::size_t n = 0; n < trapped_count; ++n) {
        const bool wanted = terminal_is_hidden() ||
                            ((removable.recorded != 0 || handlers_kept) && !is_terminal_stop(trapped_signals[n]));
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

void keep_handlers(bool kept) {
    handlers_kept = kept;
    update_handlers();
}

void ignore_for_good() {
    for (const int signo : ignored_signals) signal(signo, SIG_IGN);
}

void record_removable_output(const char* path, dev_t device, ino_t inode) {
    std::memcpy(removable.path, path, std::strlen(path) + 1);
    removable.device = device;
    removable.inode = inode;
    removable.recorded = 1;
    update_handlers();
}

void forget_removable_output() {
    removable.recorded = 0;
    update_handlers();
}

// Only while its name still refers to it, and while it is still empty: someone may have
// put another file there since, or another run may have written its output into it.
int remove_recorded_output() {
    if (removable.recorded == 0) return 0;
    struct stat st{};
    if (lstat(removable.path, &st) != 0) return errno == ENOENT ? 0 : errno;
    if (st.st_dev != removable.device || st.st_ino != removable.inode || st.st_size != 0) return 0;
    return unlink(removable.path) == 0 || errno == ENOENT ? 0 : errno;
}

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signo : terminating_signals) sigaddset(&set, signo);
    return set;
}

sigset_t handler_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signo : trapped_signals)
        if (!is_terminal_stop(signo)) sigaddset(&mask, signo);
    return mask;
}

}  // namespace platform::posix
