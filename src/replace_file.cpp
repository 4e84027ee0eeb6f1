#include "src/replace_file.h"

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

namespace {

// As many links as the kernel itself follows before it gives up.
const int max_link_hops = 40;

// Follows the chain of symbolic links that path starts, so that a save
// writes the file the user's link names and leaves the link alone. The end
// of the chain need not exist yet (a dangling link gets its file).
int resolve_links(const char *path, std::string &out)
{
    std::string cur = path;
    for (int hop = 0; hop <= max_link_hops; hop++) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return -1;
            out = cur;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = cur;
            return 0;
        }
        char buf[PATH_MAX];
        ssize_t n = readlink(cur.c_str(), buf, sizeof buf);
        if (n < 0)
            return -1;
        if (static_cast<size_t>(n) >= sizeof buf) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty()) {
            errno = ENOENT;
            return -1;
        }
        if (link[0] == '/') {
            cur = link;
        } else {
            gchar *dir = g_path_get_dirname(cur.c_str());
            cur = std::string(dir) + "/" + link;
            g_free(dir);
        }
    }
    errno = ELOOP;
    return -1;
}

// Writes all of len bytes at offset, or gives the error number (EIO for a
// write that makes no progress).
int write_all(int fd, const char *p, size_t len, off_t offset, size_t &done)
{
    done = 0;
    while (done < len) {
        ssize_t n = pwrite(fd, p + done, len - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int read_all(int fd, std::string &out, size_t len)
{
    out.assign(len, '\0');
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, &out[got], len - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return 0;
}

// Overwrites a regular file in its own inode: for a hard-linked file, whose
// other names a rename would leave with the old content, and for a file that
// may be written but cannot be replaced (its folder is not writable, it is
// another user's). The old bytes are kept and written back when the write
// fails, and the new length is reserved first, so that a full disk leaves the
// old file whole.
int write_in_place(const std::string &path, const char *data, size_t len)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;

    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int cause = errno;
        close(fd);
        return cause;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    const size_t old_size = static_cast<size_t>(st.st_size);
    std::string old;
    int cause = read_all(fd, old, old_size);
    if (cause != 0) {
        close(fd);
        return cause;
    }

    if (len > old.size()) {
        // Where the file system cannot reserve, the restore below still
        // covers a write that runs out of room.
        cause = posix_fallocate(fd, static_cast<off_t>(old.size()),
                                static_cast<off_t>(len - old.size()));
        if (cause == EOPNOTSUPP || cause == ENOSYS || cause == EINVAL)
            cause = 0;
        if (cause != 0) {
            if (ftruncate(fd, static_cast<off_t>(old.size())) == 0)
                fsync(fd);
            close(fd);
            return cause;
        }
    }

    size_t done = 0;
    cause = write_all(fd, data, len, 0, done);
    if (cause == 0 && ftruncate(fd, static_cast<off_t>(len)) != 0)
        cause = errno;
    if (cause == 0 && fsync(fd) != 0) {
        cause = errno;
        done = len;
    }
    if (cause != 0) {
        // Only the bytes before done were overwritten; those past the old
        // end were never the file's.
        size_t back = 0;
        write_all(fd, old.data(), done < old.size() ? done : old.size(), 0, back);
        if (ftruncate(fd, static_cast<off_t>(old.size())) == 0)
            fsync(fd);
        close(fd);
        return cause;
    }
    // The bytes are on disk (fsync above); a close error cannot undo that.
    close(fd);
    return 0;
}

// Gives the temporary fd the old file's owner, group and mode. Returns 0,
// an error number, or -1 when the old file should rather be written in
// place because they cannot be given (it is another user's, say).
int take_identity(int fd, const struct stat &old)
{
    const int in_place = S_ISREG(old.st_mode) ? -1 : 0;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return in_place;
    // After the chown, which clears the set-id bits.
    if (fchmod(fd, old.st_mode & 07777) != 0)
        return in_place;
    return 0;
}

// The usual way: a temporary beside the file, renamed over it once written
// whole. Gives 0, an error number, or -1 when the file should rather be
// written in place (its owner, group or mode cannot be given to the
// temporary, or the folder refuses the temporary).
int write_and_rename(const std::string &path, const struct stat *old, const char *data,
                     size_t len)
{
    gchar *dir = g_path_get_dirname(path.c_str());
    // A short fixed name: the target's own base name may already be at the
    // file system's length limit.
    gchar *tmp = g_build_filename(dir, ".tintwell-XXXXXX", nullptr);
    g_free(dir);

    // New files get 0666 less the umask, as a plain create would; a
    // replacement stays private until it has the old file's mode.
    int fd = g_mkstemp_full(tmp, O_RDWR | O_CLOEXEC, old ? 0600 : 0666);
    if (fd < 0) {
        const int cause = errno;
        g_free(tmp);
        return old && S_ISREG(old->st_mode) && cause == EACCES ? -1 : cause;
    }

    int cause = old ? take_identity(fd, *old) : 0;
    size_t done = 0;
    if (cause == 0)
        cause = write_all(fd, data, len, 0, done);
    if (cause == 0 && fsync(fd) != 0)
        cause = errno;
    if (close(fd) != 0 && cause == 0)
        cause = errno;
    if (cause == 0 && g_rename(tmp, path.c_str()) != 0)
        cause = errno;
    if (cause != 0)
        g_unlink(tmp);
    g_free(tmp);
    return cause;
}

} // namespace

int replace_file(const char *target, const void *data, size_t len)
{
    const char *bytes = static_cast<const char *>(data);
    std::string path;
    if (resolve_links(target, path) != 0)
        return -1;

    struct stat st;
    const bool existing = stat(path.c_str(), &st) == 0;
    if (!existing && errno != ENOENT)
        return -1;
    if (existing) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // Writing the file itself would be refused, so replacing it must be
        // too, though the folder would allow the rename.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return -1;
    }

    int cause;
    if (existing && S_ISREG(st.st_mode) && st.st_nlink > 1)
        cause = write_in_place(path, bytes, len);
    else if ((cause = write_and_rename(path, existing ? &st : nullptr, bytes, len)) < 0)
        cause = write_in_place(path, bytes, len);
    if (cause != 0) {
        errno = cause;
        return -1;
    }
    return 0;
}
