/* Preloaded into a run of duradu or vazazeva: closing the file named by CLOSE_FAULT_PATH
 * by its descriptor closes it and then reports EIO, as NFS reports at close a write the
 * server refused after every write had been taken. Every other file is left alone. The
 * file is known by its identity, looked up just before the close, whatever name the
 * program opened it by. */
/* Built with _GNU_SOURCE (for RTLD_NEXT), set by its CMakeLists. */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

typedef int (*close_function)(int);

static int is_the_file(int fd) {
    const char *path = getenv("CLOSE_FAULT_PATH");
    struct stat named, closed;
    return path != NULL && stat(path, &named) == 0 && fstat(fd, &closed) == 0 && named.st_dev == closed.st_dev &&
           named.st_ino == closed.st_ino;
}

int close(int fd) {
    close_function real_close = (close_function)dlsym(RTLD_NEXT, "close");
    if (real_close == NULL) {
        errno = ENOSYS;
        return -1;
    }
    const int fail = is_the_file(fd);
    const int status = real_close(fd);
    if (status != 0 || !fail) return status;
    errno = EIO;
    return -1;
}
