// The cost of opening an image file that declares a huge image (a
// decompression bomb) and of the largest frame that still opens: for each,
// load_img runs in a child process of its own, with a temporary folder of
// its own, and the table gives the time until load_img returned, the
// child's peak resident memory and the most bytes the temporary folder
// held meanwhile (sampled every 10 ms, as allocated on disk).
//
// Arguments: --as-limit-mib N puts an address-space limit on the child, so
// that a reader without limits of its own fails at N MiB instead of taking
// the machine's memory; --timeout S stops a child after S seconds (60).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "src/ppm.h"
#include "tests/src/blank_png.h"

namespace {

// Bytes allocated on disk by the files directly in folder.
long long folder_bytes(const std::string &folder)
{
    long long total = 0;
    GDir *d = g_dir_open(folder.c_str(), 0, nullptr);
    if (!d)
        return 0;
    while (const gchar *name = g_dir_read_name(d)) {
        struct stat st;
        if (g_lstat((folder + "/" + name).c_str(), &st) == 0)
            total += static_cast<long long>(st.st_blocks) * 512;
    }
    g_dir_close(d);
    return total;
}

void empty_folder(const std::string &folder)
{
    GDir *d = g_dir_open(folder.c_str(), 0, nullptr);
    if (!d)
        return;
    while (const gchar *name = g_dir_read_name(d))
        g_unlink((folder + "/" + name).c_str());
    g_dir_close(d);
}

struct Run {
    int result = -2;     // what load_img returned; -2 when the child died
    double seconds = 0;
    long peak_mib = 0;
    long long tmp_bytes = 0;
    bool timed_out = false;
};

Run measure(const std::string &path, const std::string &tmp, long as_limit_mib, int timeout_s)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_setenv("MAGICK_TMPDIR", tmp.c_str(), TRUE);
        g_setenv("TMPDIR", tmp.c_str(), TRUE);
        if (as_limit_mib > 0) {
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(as_limit_mib) << 20;
            setrlimit(RLIMIT_AS, &lim);
        }
        unsigned char *buffer = nullptr;
        int w = 0, h = 0;
        int r = load_img(-1, &buffer, &w, &h, path.c_str(), 0);
        std::free(buffer);
        ssize_t ignored = write(fds[1], &r, sizeof r);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    int status = 0;
    struct rusage usage {};
    for (;;) {
        run.tmp_bytes = std::max(run.tmp_bytes, folder_bytes(tmp));
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeout_s && !run.timed_out) {
            run.timed_out = true;
            kill(pid, SIGKILL);
        }
        g_usleep(10000);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int r;
    if (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
        run.result = r;
    close(fds[0]);
    run.peak_mib = usage.ru_maxrss / 1024;
    empty_folder(tmp);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    long as_limit_mib = 0;
    int timeout_s = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--as-limit-mib") == 0)
            as_limit_mib = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            timeout_s = std::atoi(argv[i + 1]);
    }

    gchar *dir = g_dir_make_tmp("tintwell-bench-XXXXXX", nullptr);
    if (!dir)
        return 1;
    const std::string folder = dir;
    g_free(dir);
    const std::string tmp = folder + "/tmp";
    g_mkdir(tmp.c_str(), 0700);

    const struct {
        const char *what;
        uint32_t w, h;
        int depth, colour_type;
    } files[] = {
        {"bomb: 40000 x 40000, 1-bit grey PNG", 40000, 40000, 1, 0},
        {"largest frame: 8192 x 8192, 16-bit RGB PNG", 8192, 8192, 16, 2},
    };
    std::printf("%-44s %10s %8s %8s %9s %9s\n", "file", "bytes", "result", "seconds",
                "peak MiB", "tmp MiB");
    for (const auto &f : files) {
        const std::string path = folder + "/frame.png";
        const std::string png = files_test::blank_png(f.w, f.h, f.depth, f.colour_type);
        if (!g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()), nullptr))
            return 1;
        const Run run = measure(path, tmp, as_limit_mib, timeout_s);
        std::printf("%-44s %10zu %8s %8.2f %9ld %9.1f%s\n", f.what, png.size(),
                    run.result == -2 ? "died" : run.result == 0 ? "loaded" : "refused",
                    run.seconds, run.peak_mib, run.tmp_bytes / 1048576.0,
                    run.timed_out ? " (stopped at the timeout)" : "");
        g_unlink(path.c_str());
    }
    g_rmdir(tmp.c_str());
    g_rmdir(folder.c_str());
    return 0;
}
