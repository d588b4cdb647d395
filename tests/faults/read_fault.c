/* Preloaded into a run of duradu or vazazeva: the file named by READ_FAULT_PATH, when
 * opened for reading through stdio, delivers its first READ_FAULT_AFTER bytes and then
 * fails every read with EIO, as a disk with a bad sector would. Every other file, and
 * every other way of opening one, is left alone.
 *
 * stdio reads through glibc-internal calls that no preloaded read() can catch, so the
 * stream itself is replaced: fopen of that name returns a cookie stream over the real
 * file. Such a stream has no descriptor (fileno gives -1), which the programs only use
 * to compare src with dst. */
/* Built with _GNU_SOURCE (for RTLD_NEXT and fopencookie), set by its CMakeLists. */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

struct fault {
    FILE *real;
    long long left; /* bytes still delivered before the failure */
};

static ssize_t fault_read(void *cookie, char *buffer, size_t size) {
    struct fault *f = cookie;
    if (f->left <= 0) {
        errno = EIO;
        return -1;
    }
    if ((long long)size > f->left) size = (size_t)f->left;
    size_t got = fread(buffer, 1, size, f->real);
    if (got == 0 && ferror(f->real)) return -1;
    f->left -= (long long)got;
    return (ssize_t)got;
}

static int fault_close(void *cookie) {
    struct fault *f = cookie;
    int status = fclose(f->real);
    f->real = NULL;
    return status;
}

/* Static, not allocated: a run that exits without closing src must not show a leak. */
static struct fault the_fault;

typedef FILE *(*fopen_function)(const char *, const char *);

static FILE *open_with_fault(const char *name, const char *mode, const char *which) {
    fopen_function real_fopen = (fopen_function)dlsym(RTLD_NEXT, which);
    if (real_fopen == NULL) {
        errno = ENOSYS;
        return NULL;
    }
    const char *path = getenv("READ_FAULT_PATH");
    const char *after = getenv("READ_FAULT_AFTER");
    FILE *real = real_fopen(name, mode);
    if (real == NULL || path == NULL || after == NULL || strcmp(name, path) != 0 || strchr(mode, 'r') == NULL ||
        the_fault.real != NULL)
        return real;
    /* Read straight into the program's buffers: a buffer of the real stream would keep
     * plain text past the program's reach, which the memory-image test would find. */
    setvbuf(real, NULL, _IONBF, 0);
    struct fault *f = &the_fault;
    char *end = NULL;
    errno = 0;
    f->real = real;
    f->left = strtoll(after, &end, 10);
    /* A limit that is not a number would test nothing: fail the open visibly. */
    if (errno != 0 || end == after || *end != '\0') {
        fault_close(f);
        errno = EINVAL;
        return NULL;
    }
    cookie_io_functions_t calls = {.read = fault_read, .write = NULL, .seek = NULL, .close = fault_close};
    FILE *stream = fopencookie(f, mode, calls);
    if (stream == NULL) fault_close(f);
    return stream;
}

FILE *fopen(const char *name, const char *mode) { return open_with_fault(name, mode, "fopen"); }
FILE *fopen64(const char *name, const char *mode) { return open_with_fault(name, mode, "fopen64"); }
