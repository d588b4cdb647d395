/* Preloaded into a run of duradu or vazazeva: the first pselect, the wait of the password
 * read on a terminal, sends the process the signal numbered WAIT_FAULT_SIGNAL just before
 * it waits, as a stop sent by a shell may come in the last instant before the wait. */
/* Built with _GNU_SOURCE (for RTLD_NEXT), set by its CMakeLists. */
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

typedef int (*pselect_function)(int, fd_set *, fd_set *, fd_set *, const struct timespec *, const sigset_t *);

int pselect(int count, fd_set *readable, fd_set *writable, fd_set *failed, const struct timespec *timeout,
            const sigset_t *mask) {
    static int sent;
    pselect_function real_pselect = (pselect_function)dlsym(RTLD_NEXT, "pselect");
    if (real_pselect == NULL) {
        errno = ENOSYS;
        return -1;
    }
    const char *signo = getenv("WAIT_FAULT_SIGNAL");
    if (!sent && signo != NULL) {
        sent = 1;
        kill(getpid(), (int)strtol(signo, NULL, 10));
    }
    return real_pselect(count, readable, writable, failed, timeout, mask);
}
