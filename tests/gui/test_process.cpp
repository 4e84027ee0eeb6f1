// The program itself: started as a process, closed as a window manager
// closes a window.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Status, ...) would clash with other headers.
#include <X11/Xlib.h>

// The program itself, as a window manager closes it.
namespace {

// Looks at the root's direct children, which is where a client window sits while no window manager
// has put it into a frame of its own. The result is 0, which is no valid window id, when the query
// fails or no title matches, so callers can poll on it.
Window find_window(Display *display, const char *title)
{
    Window root = DefaultRootWindow(display), parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &kids, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        char *name = nullptr;
        // A window without a name gives a zero status, and the null check keeps strcmp away from
        // it. Each fetched name belongs to the caller and is freed whether it matched or not.
        if (XFetchName(display, kids[i], &name) && name) {
            if (strcmp(name, title) == 0)
                found = kids[i];
            XFree(name);
        }
    }
    if (kids)
        XFree(kids);
    return found;
}

} // namespace

// Console lines come out as they are printed, also into a pipe, where the
// C library would otherwise hold them back until the program ends (and
// lose them if it is killed): the start-up's palette line is there while
// the program still runs.
TEST(Process, ConsoleLinesComeOutAtOnceIntoAPipe)
{
    char folder[] = "/tmp/tintwell-console-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string frame = std::string(folder) + "/frame.pgm";
    {
        FILE *f = fopen(frame.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A 6 x 5 grey image of one byte per pixel, so the loop below writes exactly 30 bytes, 100
        // to 129.
        fputs("P5\n6 5\n255\n", f);
        for (int i = 0; i < 30; i++)
            fputc(100 + i, f);
        fclose(f);
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TINTWELL_EXE, TINTWELL_EXE, frame.c_str(), static_cast<char *>(nullptr));
        // Reached when the exec failed. _exit ends the child without running the test program's
        // exit handlers or writing out stdio buffers copied by the fork.
        _exit(127);
    }
    close(out[1]);
    // Without this, read_all would block as soon as the pipe is empty and the editor still runs;
    // now read gives -1 there and the polling goes on.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    auto read_all = [&](std::string &into) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            into.append(buf, static_cast<size_t>(n));
    };

    const std::string line = "palette setting '" + frame + "_palette' does not (yet) exists\n";
    std::string printed;
    bool running = true;
    for (int i = 0; i < 400 && printed.find(line) == std::string::npos; i++) {
        read_all(printed);
        int status;
        // A status collected here ends the process id's life, so running is cleared and the kill
        // below is skipped. Output written just before the end is still picked up by the read
        // after the loop.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            running = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    read_all(printed);
    EXPECT_TRUE(running) << "the editor ended at start-up";
    EXPECT_NE(printed.find(line), std::string::npos) << "held back while the editor ran: " << printed;

    if (running) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    unlink(frame.c_str());
    rmdir(folder);
}

TEST(Process, ClosedUnmodifiedWindowExitsWithStatusZero)
{
    // The fork comes before the display is opened, so the child does not inherit this test's X
    // connection.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TINTWELL_EXE, TINTWELL_EXE, static_cast<char *>(nullptr));
        _exit(127);
    }
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    for (int i = 0; i < 300 && !window; i++) {
        window = find_window(display, "Tintwell Version 0.2");
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(window, 0u) << "the editor's window did not appear";
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // The close request of the window manager protocol: the message type is WM_PROTOCOLS, and
        // with format 32 the first long names the request and the second its time.
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        // The event sits in Xlib's output buffer until flushed, and the wait below makes no Xlib
        // call that would send it.
        XFlush(display);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; i++) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running after 300 polls of 50 ms, about 15 seconds: killed and collected so that no
    // process is left behind.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the editor did not exit";
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    XCloseDisplay(display);
}
