#include "src/replace_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

int replace_file(const char *target, const void *data, size_t len)
{
    gchar *dir = g_path_get_dirname(target);
    // A short fixed name: the target's own base name may already be at the
    // file system's length limit.
    gchar *tmp = g_build_filename(dir, ".tintwell-XXXXXX", nullptr);
    g_free(dir);

    int fd = g_mkstemp_full(tmp, O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int cause = errno;
        g_free(tmp);
        errno = cause;
        return -1;
    }

    int cause = 0;
    const char *p = static_cast<const char *>(data);
    size_t left = len;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            cause = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (cause == 0 && fsync(fd) != 0)
        cause = errno;
    if (close(fd) != 0 && cause == 0)
        cause = errno;
    if (cause == 0 && g_rename(tmp, target) != 0)
        cause = errno;
    if (cause != 0)
        g_unlink(tmp);
    g_free(tmp);
    if (cause != 0) {
        errno = cause;
        return -1;
    }
    return 0;
}
