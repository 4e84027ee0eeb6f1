#ifndef TINTWELL_TESTS_SRC_FILES_TEST_UTIL_H
#define TINTWELL_TESTS_SRC_FILES_TEST_UTIL_H

// Helpers shared by the file-layer tests: a scratch folder, whole-file
// reads and writes, captured console output, a simulated full disk and
// code run as an unprivileged user.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

namespace files_test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir()
    {
        gchar *p = g_dir_make_tmp("tintwell-files-XXXXXX", nullptr);
        if (p)
            path_ = p;
        g_free(p);
    }
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Names in the folder, sorted.
    std::vector<std::string> list() const { return list_folder(path_); }

    static std::vector<std::string> list_folder(const std::string &path)
    {
        std::vector<std::string> names;
        GDir *d = g_dir_open(path.c_str(), 0, nullptr);
        if (!d)
            return names;
        while (const gchar *n = g_dir_read_name(d))
            names.push_back(n);
        g_dir_close(d);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static void remove_tree(const std::string &p)
    {
        if (p.empty())
            return;
        if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR) &&
            !g_file_test(p.c_str(), G_FILE_TEST_IS_SYMLINK)) {
            if (GDir *d = g_dir_open(p.c_str(), 0, nullptr)) {
                while (const gchar *n = g_dir_read_name(d))
                    remove_tree(p + "/" + n);
                g_dir_close(d);
            }
            g_rmdir(p.c_str());
        } else {
            g_unlink(p.c_str());
        }
    }

    std::string path_;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool exists(const std::string &path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// Captures what a call prints on standard output and standard error.
struct Captured {
    std::string out;
    std::string err;
};

template <typename F>
Captured capture(F &&f)
{
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured c;
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Makes writes fail past max_bytes, as on a full disk: the kernel refuses
// to grow a file beyond RLIMIT_FSIZE (EFBIG, with SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t max_bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit lim = old_;
        lim.rlim_cur = max_bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    struct rlimit old_;
    void (*old_handler_)(int);
    bool ok_;
};

// The user and group "nobody", which the unprivileged code runs as.
const uid_t nobody_uid = 65534;
const gid_t nobody_gid = 65534;

// What a forked child gave back: the bytes f returned, and the child's own
// peak resident memory. finished is false when it died or could not start.
struct ChildRun {
    bool finished = false;
    std::string output;
    long peak_kib = 0;
};

// Runs f in a forked child, so that what it does to the process (its
// memory, its allocator's settings) stays there.
inline ChildRun in_child(const std::function<std::string()> &f)
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string out = f();
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                _exit(1);
            done += static_cast<size_t>(n);
        }
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char chunk[65536];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_kib = usage.ru_maxrss;
    return run;
}

// Runs f in a forked child that has dropped to nobody (no supplementary
// groups) and gives what f returned; INT_MIN when the child could not drop
// its privileges or did not finish. The child's gtest state is not used:
// f reports only through its result.
inline int as_nobody(const std::function<int()> &f)
{
    const ChildRun run = in_child([&] {
        int result = INT_MIN;
        if (setgroups(0, nullptr) == 0 && setgid(nobody_gid) == 0 && setuid(nobody_uid) == 0 &&
            geteuid() == nobody_uid)
            result = f();
        return std::string(reinterpret_cast<const char *>(&result), sizeof result);
    });
    int result = INT_MIN;
    if (run.finished && run.output.size() == sizeof result)
        std::memcpy(&result, run.output.data(), sizeof result);
    return result;
}

// A test that drops privileges needs them first.
inline bool running_as_root()
{
    return geteuid() == 0;
}

inline struct stat stat_of(const std::string &path)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// A folder path of about the given length inside base, made of folders
// whose names stay within the usual 255-byte limit of one name.
inline std::string deep_folder(const std::string &base, size_t length)
{
    std::string p = base;
    while (p.size() < length) {
        size_t part = std::min<size_t>(200, length - p.size() - 1);
        if (part == 0)
            part = 1;
        p += "/" + std::string(part, 'd');
        g_mkdir(p.c_str(), 0755);
    }
    return p;
}

} // namespace files_test

#endif
