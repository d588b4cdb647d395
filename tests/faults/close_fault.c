/* Preloaded into a run of duradu or vazazeva: closing the file named by CLOSE_FAULT_PATH
 * through stdio closes it and then reports EIO, as NFS reports at close a write the
 * server refused after every write had been taken. Every other file is left alone.
 *
 * glibc's fclose closes its descriptor through an internal call that no preloaded
 * close() can catch, so fclose itself is replaced. The file is known by its identity,
 * looked up just before the close, whatever name the program opened it by. */
/* Built with _GNU_SOURCE (for RTLD_NEXT), set by its CMakeLists. */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

typedef int (*fclose_function)(FILE *);

static int is_the_file(FILE *stream) {
    const char *path = getenv("CLOSE_FAULT_PATH");
    struct stat named, closed;
    return path != NULL && stat(path, &named) == 0 && fstat(fileno(stream), &closed) == 0 &&
           named.st_dev == closed.st_dev && named.st_ino == closed.st_ino;
}

int fclose(FILE *stream) {
    fclose_function real_fclose = (fclose_function)dlsym(RTLD_NEXT, "fclose");
    if (real_fclose == NULL) {
        errno = ENOSYS;
        return EOF;
    }
    const int fail = is_the_file(stream);
    const int status = real_fclose(stream);
    if (status != 0 || !fail) return status;
    errno = EIO;
    return EOF;
}
