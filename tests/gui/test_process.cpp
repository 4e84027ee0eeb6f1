// The program itself: started as a process, closed as a window manager
// closes a window.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Status, ...) would clash with other headers.
#include <X11/Xlib.h>

// The program itself, as a window manager closes it.
namespace {

Window find_window(Display *display, const char *title)
{
    Window root = DefaultRootWindow(display), parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &kids, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        char *name = nullptr;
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

TEST(Process, ClosedUnmodifiedWindowExitsWithStatusZero)
{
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
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; i++) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
