/* Preloaded into a run of duradu or vazazeva: setting the times of the file named by
 * TIMES_FAULT_PATH through its descriptor fails with EPERM, as it does for a file that
 * the run may write but does not own. Every other file is left alone. The file is known
 * by its identity, whatever name the program opened it by. */
/* Built with _GNU_SOURCE (for RTLD_NEXT), set by its CMakeLists. */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

typedef int (*futimens_function)(int, const struct timespec[2]);

static int is_the_file(int fd) {
    const char *path = getenv("TIMES_FAULT_PATH");
    struct stat named, set;
    return path != NULL && stat(path, &named) == 0 && fstat(fd, &set) == 0 && named.st_dev == set.st_dev &&
           named.st_ino == set.st_ino;
}

int futimens(int fd, const struct timespec times[2]) {
    if (is_the_file(fd)) {
        errno = EPERM;
        return -1;
    }
    futimens_function real_futimens = (futimens_function)dlsym(RTLD_NEXT, "futimens");
    if (real_futimens == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real_futimens(fd, times);
}
