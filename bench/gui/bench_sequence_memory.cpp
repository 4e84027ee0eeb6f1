// Resident memory of the editor with a numbered sequence open, for several
// sequence lengths. Each length runs in a process of its own, started as the
// editor starts: the main window is built, then the sequence is opened by
// its first frame (the frame list, the strip, the selected frame), and
// VmRSS is read once the events have been handled. The frames are 16 x 16
// grey PGM files with full names of about 70 bytes, so the figure is the
// cost of the frame count, not of the pixels.
//
// Needs an X display: run it under Xvfb, for example
//   Xvfb :5 -screen 0 1280x1024x24 & DISPLAY=:5 bench/gui/bench_sequence_memory
// Arguments: the sequence lengths (default 3 20000).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/timeline.h"

namespace {

// A folder inside the temporary one, so that the frames' full names are as
// long as a real project's.
const char *const shot_folder = "reel02_scene114_background_plate";

void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

std::string frame_name(const std::string &folder, int n)
{
    char base[32];
    std::snprintf(base, sizeof base, "frame%05d.pgm", n);
    return folder + "/" + base;
}

bool write_frame(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P5\n16 16\n255\n");
    for (int i = 0; i < 16 * 16; i++)
        std::fputc(40 + (i * 7) % 180, f);
    return std::fclose(f) == 0;
}

// Removes folder and whatever the run left in it (one level of files).
void remove_folder(const std::string &folder)
{
    if (GDir *dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const gchar *entry = g_dir_read_name(dir))
            g_remove((folder + "/" + entry).c_str());
        g_dir_close(dir);
    }
    g_rmdir(folder.c_str());
}

long resident_kib()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

struct figures {
    long rss_kib = -1;
    long long strip_bytes = 0;
    int frames = 0; // the frames the editor opened
};

// The child's work: start as the editor does and open first_frame.
figures measure(const std::string &first_frame)
{
    figures out;
    int argc = 1;
    char arg0[] = "bench_sequence_memory";
    char *args[] = {arg0, nullptr};
    char **argv = args;
    if (!gtk_init_check(&argc, &argv))
        return out;
    create_main_window();
    pump();
    create_timeline(first_frame.c_str());
    if (!frame_list)
        return out;
    create_image(frame_list[timeline_selected].filename);
    pump();
    if (!img_pixbuf || !timeline_pixbuf)
        return out;
    out.frames = timeline_frames;
    out.strip_bytes = static_cast<long long>(gdk_pixbuf_get_rowstride(timeline_pixbuf)) *
                      gdk_pixbuf_get_height(timeline_pixbuf);
    out.rss_kib = resident_kib();
    return out;
}

// measure(first_frame) in a child process, so that no run's memory counts
// in another's; false when the child failed or sent nothing.
bool measure_in_fresh_process(const std::string &first_frame, figures &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The editor's console lines would mix with the table.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        const figures f = measure(first_frame);
        const bool sent = write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = -1;
    int status = 0;
    if (pid > 0) {
        do
            got = read(fds[0], &out, sizeof out);
        while (got < 0 && errno == EINTR);
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return pid > 0 && got == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Makes the sequence, measures it in a fresh process, removes it. false
// when any step failed (said on stderr).
bool run(int n, figures &out)
{
    gchar *tmp = g_dir_make_tmp("tintwell-seq-XXXXXX", nullptr);
    if (!tmp) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return false;
    }
    const std::string top = tmp;
    g_free(tmp);
    const std::string folder = top + "/" + shot_folder;
    bool ok = g_mkdir(folder.c_str(), 0700) == 0;
    for (int i = 1; ok && i <= n; i++)
        ok = write_frame(frame_name(folder, i));
    if (!ok)
        std::fprintf(stderr, "cannot write the %d frames in %s\n", n, folder.c_str());
    else if (!measure_in_fresh_process(frame_name(folder, 1), out))
        ok = false;
    else if (out.rss_kib < 0 || out.frames != n) {
        std::fprintf(stderr, "%d frames: the editor opened %d (no X display?)\n", n, out.frames);
        ok = false;
    }

    remove_folder(folder);
    remove_folder(top);
    return ok;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; i++) {
        char *end = nullptr;
        errno = 0;
        const long n = std::strtol(argv[i], &end, 10);
        if (errno || end == argv[i] || *end || n < 1 || n > 1000000) {
            std::fprintf(stderr, "usage: %s [frames ...]  (each 1 to 1000000; default 3 20000)\n",
                         argv[0]);
            return 2;
        }
        counts.push_back(static_cast<int>(n));
    }
    if (counts.empty())
        counts = {3, 20000};

    std::vector<figures> results(counts.size());
    bool all_ok = true;
    for (size_t i = 0; i < counts.size(); i++)
        if (!run(counts[i], results[i])) {
            results[i].rss_kib = -1;
            all_ok = false;
        }

    long base_kib = -1;
    for (size_t i = 0; i < counts.size(); i++)
        if (counts[i] == 3 && results[i].rss_kib >= 0)
            base_kib = results[i].rss_kib;

    std::printf("Resident memory with a sequence of 16x16 grey frames open, each length in a\n"
                "fresh process started as the editor starts.\n"
                "  frames     frames in the sequence\n"
                "  rss_mib    VmRSS with the window up, the sequence and its first frame open\n"
                "  above_3    rss_mib less the 3-frame run's (- when 3 was not run)\n"
                "  strip_mib  the timeline strip image's share (rowstride x height)\n\n");
    std::printf("%8s %10s %10s %10s\n", "frames", "rss_mib", "above_3", "strip_mib");
    for (size_t i = 0; i < counts.size(); i++) {
        const figures &r = results[i];
        if (r.rss_kib < 0) {
            std::printf("%8d %10s %10s %10s\n", counts[i], "failed", "-", "-");
            continue;
        }
        char above[32] = "-";
        if (base_kib >= 0)
            std::snprintf(above, sizeof above, "%.1f", (r.rss_kib - base_kib) / 1024.0);
        std::printf("%8d %10.1f %10s %10.1f\n", counts[i], r.rss_kib / 1024.0, above,
                    mib(static_cast<double>(r.strip_bytes)));
    }
    return all_ok ? 0 : 1;
}
