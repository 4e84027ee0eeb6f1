// The editor as a user meets it: the real program on a copy of the sample
// sequence, driven with real pointer and key events through the X server
// (XTest), and judged by the files it leaves and the image it saves.
//
// Set TINTWELL_E2E_SHOTS to a folder to keep screenshots of the way (PPM).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "src/ppm.h"

// Last: Xlib's macros (None, Status, ...) would clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using clock_type = std::chrono::steady_clock;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until done() holds; false when it did not within the time.
bool wait_until(const std::function<bool()> &done, double seconds = 10)
{
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (clock_type::now() > end)
            return false;
        pause_ms(20);
    }
    return true;
}

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

struct rgb {
    int r, g, b;
};

// A grey or RGB image as a plain buffer, read through the editor's own
// image reader.
struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    bool load(const std::string &path)
    {
        unsigned char *buffer = nullptr;
        if (load_img(-1, &buffer, &width, &height, path.c_str(), 0) != 0)
            return false;
        bytes.assign(buffer, buffer + static_cast<size_t>(width) * height * 3);
        std::free(buffer);
        return true;
    }
    rgb at(int x, int y) const
    {
        const unsigned char *p = &bytes[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The X server as a user's hands and eyes.
class desk {
public:
    desk() : display_(XOpenDisplay(nullptr))
    {
        // Windows come and go while they are looked at: a request about one
        // that has just gone fails, which is no reason to end the test.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~desk()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ready() const
    {
        int event, error, major, minor;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    // The viewable top-level windows with their titles ("" for none).
    std::vector<std::pair<Window, std::string>> toplevels()
    {
        std::vector<std::pair<Window, std::string>> out;
        Window root = DefaultRootWindow(display_), parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display_, root, &root, &parent, &kids, &n))
            return out;
        for (unsigned int i = 0; i < n; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display_, kids[i], &a) || a.map_state != IsViewable)
                continue;
            char *name = nullptr;
            std::string title;
            if (XFetchName(display_, kids[i], &name) && name) {
                title = name;
                XFree(name);
            }
            out.emplace_back(kids[i], title);
        }
        if (kids)
            XFree(kids);
        return out;
    }
    Window find(const std::string &title)
    {
        for (const auto &w : toplevels())
            if (w.second == title)
                return w.first;
        return 0;
    }
    Window wait_for(const std::string &title, double seconds = 10)
    {
        Window w = 0;
        wait_until([&] { return (w = find(title)) != 0; }, seconds);
        return w;
    }
    // A viewable window without a title and bigger than a focus proxy: the
    // toolkit's message boxes have none.
    Window find_untitled_box()
    {
        for (const auto &w : toplevels()) {
            XWindowAttributes a;
            if (w.second.empty() && XGetWindowAttributes(display_, w.first, &a) &&
                a.width > 100 && a.height > 50 && a.width < 1000)
                return w.first;
        }
        return 0;
    }
    struct box {
        int x, y, width, height;
    };
    box geometry(Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    void focus(Window w)
    {
        XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        pause_ms(60);
    }
    void move(int x, int y, int settle_ms = 25)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
        pause_ms(settle_ms);
    }
    void button(int b, bool down)
    {
        XTestFakeButtonEvent(display_, b, down, CurrentTime);
        XSync(display_, False);
        pause_ms(25);
    }
    void click(int x, int y)
    {
        move(x, y);
        button(1, true);
        button(1, false);
    }
    // A key with modifiers held around it (keysyms such as XK_Control_L).
    void key(KeySym sym, std::initializer_list<KeySym> modifiers = {}, int settle_ms = 30)
    {
        for (KeySym m : modifiers)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *m), False, CurrentTime);
        XSync(display_, False);
        pause_ms(settle_ms);
    }
    void type(const std::string &text)
    {
        for (char c : text) {
            const char name[2] = {c, 0};
            key(c == '.' ? XK_period : XStringToKeysym(name));
        }
    }

    // The screen's pixels in a rectangle, 0xRRGGBB.
    struct shot {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<unsigned long> pixels;
        rgb at(int sx, int sy) const
        {
            const unsigned long p = pixels[static_cast<size_t>(sy - y) * width + (sx - x)];
            return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                    static_cast<int>(p & 255)};
        }
        bool inside(int sx, int sy) const
        {
            return sx >= x && sy >= y && sx < x + width && sy < y + height;
        }
    };
    shot grab(int x, int y, int width, int height)
    {
        shot s;
        XImage *image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height,
                                  AllPlanes, ZPixmap);
        if (!image)
            return s;
        s.x = x, s.y = y, s.width = width, s.height = height;
        s.pixels.resize(static_cast<size_t>(width) * height);
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                s.pixels[static_cast<size_t>(j) * width + i] = XGetPixel(image, i, j);
        XDestroyImage(image);
        return s;
    }
    // Keeps a screenshot when TINTWELL_E2E_SHOTS names a folder.
    void keep_shot(const std::string &name, int width = 900, int height = 600)
    {
        const char *folder = getenv("TINTWELL_E2E_SHOTS");
        if (!folder || !*folder)
            return;
        const shot s = grab(0, 0, width, height);
        std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) {
                const rgb c = s.at(i, j);
                out << static_cast<char>(c.r) << static_cast<char>(c.g) << static_cast<char>(c.b);
            }
    }

private:
    Display *display_;
};

// The editor's process, killed if the test leaves it running.
class editor_process {
public:
    editor_process(const std::string &frame, const std::string &home)
    {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_DATA_HOME");
            execl(TINTWELL_EXE, TINTWELL_EXE, frame.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~editor_process()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The exit status, or -1 when it has not ended within the time.
    int wait_exit(double seconds)
    {
        int status = 0;
        pid_t done = 0;
        wait_until([&] { return (done = waitpid(pid_, &status, WNOHANG)) != 0; }, seconds);
        if (done != pid_)
            return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// The hue of a color as the solver's U, V direction, in degrees.
double hue(double r, double g, double b)
{
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double degrees_per_radian = 57.29577951308232;
    return std::atan2((r - y) * 0.877, (b - y) * 0.492) * degrees_per_radian;
}

double hue_distance(double a, double b)
{
    double d = std::fabs(a - b);
    return d > 180 ? 360 - d : d;
}

const int width = 320, height = 240;
const int black_steps = 80; // the black level set in the levels window, of 255

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        gchar *dir = g_dir_make_tmp("tintwell-e2e-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        folder = dir;
        g_free(dir);
        for (int i = 0; i < 6; i++) {
            const std::string name = "meadow000" + std::to_string(i) + ".png";
            std::ofstream(folder + "/" + name, std::ios::binary)
                << read_all(std::string(TINTWELL_SAMPLES) + "/" + name);
        }
        // A home of the editor's own, with the folders where the file
        // chooser keeps its settings and recent files.
        g_mkdir_with_parents((folder + "/home/.config/gtk-2.0").c_str(), 0700);
        g_mkdir_with_parents((folder + "/home/.local/share").c_str(), 0700);
        ASSERT_TRUE(grey.load(folder + "/meadow0000.png"));
        ASSERT_EQ(grey.width, width);
        ASSERT_EQ(grey.height, height);
    }
    void TearDown() override
    {
        const std::string rm = "rm -rf '" + folder + "'";
        if (system(rm.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << folder;
    }
    std::string file(const std::string &name) const { return folder + "/" + name; }

    // Where the frame shows on the screen: the place whose pixels are the
    // grey frame's own at 100 %.
    bool find_frame(desk &d, const desk::box &window)
    {
        const desk::shot s = d.grab(window.x, window.y, window.width, window.height);
        auto grey_at = [&](int x, int y) { return grey.at(x, y).r; };
        auto matches = [&](int ox, int oy) {
            for (int y = 0; y < height; y += 7)
                for (int x = 0; x < width; x += 5) {
                    const rgb c = s.at(ox + x, oy + y);
                    if (c.r != grey_at(x, y) || c.g != c.r || c.b != c.r)
                        return false;
                }
            return true;
        };
        for (int oy = s.y; oy + height <= s.y + s.height; oy++)
            for (int ox = s.x; ox + width <= s.x + s.width; ox++)
                if (s.at(ox, oy).r == grey_at(0, 0) && matches(ox, oy)) {
                    frame_x = ox;
                    frame_y = oy;
                    return true;
                }
        return false;
    }
    // The first pixel of a pure color in the palette list (left of the
    // frame): its swatch.
    bool find_swatch(desk &d, const desk::box &window, rgb color, int *x, int *y)
    {
        const desk::shot s = d.grab(window.x, window.y, frame_x - window.x, window.height);
        for (int sy = s.y; sy < s.y + s.height; sy++)
            for (int sx = s.x; sx < s.x + s.width; sx++) {
                const rgb c = s.at(sx, sy);
                if (c.r == color.r && c.g == color.g && c.b == color.b) {
                    *x = sx + 3;
                    *y = sy + 3;
                    return true;
                }
            }
        return false;
    }
    bool screen_shows(desk &d, int ix, int iy, rgb color)
    {
        const desk::shot s = d.grab(frame_x + ix, frame_y + iy, 1, 1);
        if (s.pixels.empty())
            return false;
        const rgb c = s.at(frame_x + ix, frame_y + iy);
        return c.r == color.r && c.g == color.g && c.b == color.b;
    }
    // A stroke through image points: press, moves, and the release only
    // once the view shows the mark at the last point (motion hints read the
    // pointer when the editor gets to them, so an early release would end
    // the stroke short).
    void stroke(desk &d, const std::vector<std::pair<int, int>> &points, rgb color)
    {
        d.move(frame_x + points[0].first, frame_y + points[0].second);
        d.button(1, true);
        for (size_t i = 1; i < points.size(); i++)
            d.move(frame_x + points[i].first, frame_y + points[i].second, 40);
        EXPECT_TRUE(wait_until(
            [&] { return screen_shows(d, points.back().first, points.back().second, color); }))
            << "the stroke did not reach " << points.back().first << ", " << points.back().second;
        d.button(1, false);
        // The first motion without a button ends the stroke.
        d.move(frame_x + points.back().first + 1, frame_y + points.back().second + 1);
    }

    std::string folder;
    picture grey;
    int frame_x = 0, frame_y = 0;
};

const rgb green = {0, 255, 0}, blue = {0, 0, 255};

TEST_F(EndToEnd, PaintStepRenderSaveAndQuit)
{
    desk d;
    ASSERT_TRUE(d.ready()) << "no X display with XTest";
    editor_process editor(file("meadow0000.png"), file("home"));
    ASSERT_TRUE(editor.started());
    const Window main_window = d.wait_for("Tintwell Version 0.2", 20);
    ASSERT_NE(main_window, 0u) << "the editor's window did not appear";
    const desk::box main_box = d.geometry(main_window);
    ASSERT_TRUE(wait_until([&] { return find_frame(d, main_box); }, 20))
        << "the frame is not shown at 100 %";
    d.focus(main_window);

    // Green along the meadow.
    int sx = 0, sy = 0;
    ASSERT_TRUE(find_swatch(d, main_box, green, &sx, &sy));
    d.click(sx, sy);
    const std::vector<std::pair<int, int>> meadow = {{50, 213},  {90, 214},  {130, 213},
                                                     {170, 212}, {210, 213}, {250, 214},
                                                     {290, 213}};
    stroke(d, meadow, green);
    // Blue across the sky, bending down at its end.
    ASSERT_TRUE(find_swatch(d, main_box, blue, &sx, &sy));
    d.click(sx, sy);
    const std::vector<std::pair<int, int>> sky = {
        {20, 23}, {60, 23}, {100, 23}, {140, 23}, {175, 23}, {195, 28}, {215, 33}};
    stroke(d, sky, blue);
    // A third stroke, over the house wall.
    stroke(d, {{72, 140}, {78, 150}, {84, 160}}, blue);
    d.keep_shot("1-strokes");

    // Undo twice and redo once, by key over the image view: the sky stroke
    // is back, the wall stroke is gone.
    d.move(frame_x + 160, frame_y + 100);
    d.key(XK_z);
    d.key(XK_z);
    EXPECT_TRUE(wait_until([&] { return !screen_shows(d, 100, 23, blue); }));
    d.key(XK_r);
    EXPECT_TRUE(wait_until([&] { return screen_shows(d, 100, 23, blue); }));
    EXPECT_FALSE(screen_shows(d, 78, 150, blue));
    EXPECT_TRUE(screen_shows(d, 130, 213, green));

    // The levels window, from the Edit menu by its mnemonic: the black level
    // slider (which has the focus when the window opens) up by 80 steps with
    // its keys, then Apply, then Ctrl+W.
    d.key(XK_e, {XK_Alt_L}, 150);
    for (int i = 0; i < 7; i++)
        d.key(XK_Down);
    d.key(XK_Return);
    const Window levels = d.wait_for("Black Level");
    ASSERT_NE(levels, 0u) << "the levels window did not open";
    d.focus(levels);
    for (int i = 0; i < black_steps; i++)
        d.key(XK_Right, {}, 4);
    for (int i = 0; i < 4; i++)
        d.key(XK_Tab);
    d.keep_shot("2-levels");
    d.key(XK_space);
    d.key(XK_w, {XK_Control_L});
    EXPECT_TRUE(wait_until([&] { return d.find("Black Level") == 0; }))
        << "Ctrl+W did not close the levels window";

    // Right: the frame's marks and the palette reach the disk.
    d.focus(main_window);
    d.move(frame_x + 160, frame_y + 100);
    d.key(XK_Right);
    const std::string marked = file("meadow0000.png_marked");
    const std::string palette = file("meadow0000.png_palette");
    ASSERT_TRUE(wait_until([&] { return exists(marked) && exists(palette); }))
        << "Right did not write the marked-frame file and the palette file";
    EXPECT_TRUE(wait_until([&] { return !screen_shows(d, 130, 213, green); }))
        << "the next frame is not shown";
    d.key(XK_Left);
    EXPECT_TRUE(wait_until([&] { return screen_shows(d, 130, 213, green); }))
        << "coming back does not show the marks";

    const std::string marks = read_all(marked);
    ASSERT_EQ(marks.size(), static_cast<size_t>(width * height));
    auto mark_at = [&](int x, int y) { return static_cast<int>(marks[y * width + x]); };
    // Each stroke is one joined line: every column it crosses holds its mark
    // near the pointer's path (the editor reads the pointer when it gets to
    // it, so it may join two positions straight past one between).
    auto marked_near = [&](int x, int y, int value) {
        for (int dy = -3; dy <= 3; dy++)
            if (y + dy >= 0 && y + dy < height && mark_at(x, y + dy) == value)
                return true;
        return false;
    };
    for (int x = 50; x <= 290; x++)
        EXPECT_TRUE(marked_near(x, 213, 2)) << "meadow stroke, column " << x;
    for (int x = 20; x <= 175; x++)
        EXPECT_TRUE(marked_near(x, 23, 3)) << "sky stroke, column " << x;
    EXPECT_EQ(mark_at(50, 213), 2);
    EXPECT_EQ(mark_at(290, 213), 2);
    EXPECT_EQ(mark_at(20, 23), 3);
    EXPECT_EQ(mark_at(215, 33), 3);
    int wall = 0;
    for (int y = 135; y <= 165; y++)
        for (int x = 65; x <= 90; x++)
            wall += mark_at(x, y) != 0;
    EXPECT_EQ(wall, 0) << "the undone stroke was saved";
    const std::string palette_text = read_all(palette);
    char level_line[64];
    snprintf(level_line, sizeof level_line, "blacklevel %f\n", black_steps / 255.0);
    EXPECT_NE(palette_text.find(level_line), std::string::npos) << palette_text;
    EXPECT_NE(palette_text.find("000 255 000 \"green\""), std::string::npos);

    // Render from the Render menu (the pointer off the view, so that the
    // mnemonic reaches the menu bar).
    d.move(main_box.x + 20, frame_y + height - 20);
    d.key(XK_r, {XK_Alt_L}, 150);
    d.key(XK_Return);
    const Window colorized = d.wait_for("Colorized", 20);
    ASSERT_NE(colorized, 0u) << "no Colorized window";
    pause_ms(300);
    d.keep_shot("3-colorized");

    // Save As through the chooser, the name typed in.
    d.focus(colorized);
    d.key(XK_f, {XK_Alt_L}, 150);
    d.key(XK_Return);
    const Window chooser = d.wait_for("Select file to save colorized image");
    ASSERT_NE(chooser, 0u) << "no file chooser";
    pause_ms(200);
    d.focus(chooser);
    d.key(XK_a, {XK_Control_L});
    d.type("result.png");
    d.key(XK_Return);
    picture result;
    ASSERT_TRUE(wait_until(
        [&] { return exists(file("result.png")) && result.load(file("result.png")); }))
        << "the chooser did not save result.png";
    EXPECT_TRUE(wait_until([&] { return d.find("Select file to save colorized image") == 0; }));
    d.focus(colorized);
    d.key(XK_w, {XK_Control_L});
    EXPECT_TRUE(wait_until([&] { return d.find("Colorized") == 0; }))
        << "Ctrl+W did not close the Colorized window";

    // The saved image: each pixel's own luminance; the strokes' hues near
    // them; grey below the black level.
    ASSERT_EQ(result.width, width);
    ASSERT_EQ(result.height, height);
    int off_luminance = 0, colored_below = 0, below = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const rgb c = result.at(x, y);
            const int g = grey.at(x, y).r;
            const double lum = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            off_luminance += std::fabs(lum - g) > 2.5;
            if (g < black_steps) {
                below++;
                colored_below += c.r != c.g || c.g != c.b;
            }
        }
    EXPECT_EQ(off_luminance, 0) << "pixels whose luminance changed";
    EXPECT_GT(below, 1000) << "the door, the window, the trunk and the roof";
    EXPECT_EQ(colored_below, 0) << "pixels below the black level that took color";

    struct near_stroke {
        const std::vector<std::pair<int, int>> *points;
        rgb color;
    } const strokes[] = {{&meadow, green}, {&sky, blue}};
    for (const auto &s : strokes) {
        const double want = hue(s.color.r, s.color.g, s.color.b);
        for (const auto &p : *s.points)
            for (int dy = -3; dy <= 3; dy += 3)
                for (int dx = -3; dx <= 3; dx += 3) {
                    const int x = std::min(std::max(p.first + dx, 0), width - 1);
                    const int y = std::min(std::max(p.second + dy, 0), height - 1);
                    const rgb c = result.at(x, y);
                    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
                    EXPECT_GT(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 20)
                        << "hardly any color";
                    EXPECT_LT(hue_distance(hue(c.r, c.g, c.b), want), 12.0);
                }
    }

    // A keyframe toggle by key makes the document modified again: Ctrl+Q
    // asks, and OK ends the editor with status 0.
    d.focus(main_window);
    d.move(frame_x + 160, frame_y + 100);
    d.key(XK_k);
    d.key(XK_q, {XK_Control_L});
    Window question = 0;
    ASSERT_TRUE(wait_until([&] { return (question = d.find_untitled_box()) != 0; }))
        << "Ctrl+Q asked nothing";
    pause_ms(200);
    d.keep_shot("4-question");
    d.focus(question);
    d.key(XK_o, {XK_Alt_L});
    EXPECT_EQ(editor.wait_exit(15), 0);
    EXPECT_EQ(read_all(marked), marks) << "quitting saves nothing";
    EXPECT_EQ(read_all(palette), palette_text);
}

} // namespace
