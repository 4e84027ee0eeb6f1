#ifndef TINTWELL_TESTS_SRC_FILES_TEST_UTIL_H
#define TINTWELL_TESTS_SRC_FILES_TEST_UTIL_H

// Helpers shared by the file-layer tests: a scratch folder, whole-file
// reads and writes, captured console output and a simulated full disk.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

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
    std::vector<std::string> list() const
    {
        std::vector<std::string> names;
        GDir *d = g_dir_open(path_.c_str(), 0, nullptr);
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

} // namespace files_test

#endif
