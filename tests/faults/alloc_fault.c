/* Preloaded into a run of duradu or vazazeva: malloc fails (ENOMEM) for every request of
 * at least ALLOC_FAULT_MIN bytes, except the first ALLOC_FAULT_SKIP of them; with
 * ALLOC_FAULT_AFTER_INPUT set, only once standard input has delivered a byte, so that
 * the key entry has begun. C++'s operator new and std::nothrow new both come here
 * through malloc. */
/* Built with _GNU_SOURCE (for __libc_malloc), set by its CMakeLists. */
#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* glibc's own allocator, which a replacement malloc may call. */
extern void *__libc_malloc(size_t size); /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */

static int input_seen;

static size_t setting(const char *name, size_t otherwise) {
    const char *text = getenv(name);
    return text != NULL ? (size_t)strtoull(text, NULL, 10) : otherwise;
}

void *malloc(size_t size) {
    static size_t min;
    static size_t skip;
    static int known;
    if (!known) {
        min = setting("ALLOC_FAULT_MIN", (size_t)-1);
        skip = setting("ALLOC_FAULT_SKIP", 0);
        known = 1;
    }
    const int armed = getenv("ALLOC_FAULT_AFTER_INPUT") == NULL || input_seen;
    if (armed && size >= min) {
        if (skip == 0) {
            errno = ENOMEM;
            return NULL;
        }
        --skip;
    }
    return __libc_malloc(size);
}

/* The password is read with read(2) straight from descriptor 0. */
ssize_t read(int fd, void *buffer, size_t size) {
    const ssize_t got = syscall(SYS_read, fd, buffer, size);
    if (fd == 0 && got > 0) input_seen = 1;
    return got;
}
