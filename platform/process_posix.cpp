#include "platform/process.h"

#include "signals_posix.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    posix::ignore_for_good();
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

void send_standard_output_to_error() {
    std::fflush(stdout);
    while (dup2(STDERR_FILENO, STDOUT_FILENO) == -1 && errno == EINTR) {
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
