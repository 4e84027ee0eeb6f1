#ifndef TINTWELL_TESTS_GUI_FRAMES_H
#define TINTWELL_TESTS_GUI_FRAMES_H

// Real frame files in a temporary folder, and the editor opened on them.

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

struct rgb {
    int r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb &o) const { return !(*this == o); }
};
void PrintTo(const rgb &c, std::ostream *os);

// A fresh folder, removed with everything in it at the end.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Binary PGM / PPM frames that the image reader loads.
void write_grey(const std::string &path, int width, int height,
                const std::function<int(int x, int y)> &grey);
void write_grey(const std::string &path, int width, int height, int grey = 128);
void write_color(const std::string &path, int width, int height,
                 const std::function<rgb(int x, int y)> &color);

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void make_folder(const std::string &path);

// Makes folders under base, one inside the other, so that the innermost
// one's path is exactly length bytes long (no name in it over 200 bytes),
// and returns that path.
std::string deep_folder(const std::string &base, size_t length);

// While alive, files are opened with the rights of user and group 65534
// (nobody), so that a file of mode 0000 cannot be read; the X connection and
// everything else stay. Without root rights to start with, nothing changes.
class as_unprivileged_user {
public:
    as_unprivileged_user();
    ~as_unprivileged_user();
    as_unprivileged_user(const as_unprivileged_user &) = delete;
    as_unprivileged_user &operator=(const as_unprivileged_user &) = delete;

private:
    bool dropped_ = false;
    gid_t egid_ = 0;
    std::vector<gid_t> groups_;
};

// The reason a save failure's box gives on its line for the named side
// file: the text after "Failed to save the <what> to '<side_file>': " up to
// the line's end; "" when the box has no such line or gives no reason.
std::string save_failure_reason(const std::string &box_text, const std::string &what,
                                const std::string &side_file);

// What the editor's start-up and File > Open do with a name: the frame list,
// then its selected frame loaded; pumps the toolkit afterwards.
void open_frames(const std::string &name);

// The names in the frame list, and their base names.
std::vector<std::string> list_names();
std::vector<std::string> list_base_names();

// A pixel of a pixbuf.
rgb pixbuf_pixel(void *pixbuf, int x, int y);

// The image view's window size and the centring offsets of the frame.
struct view_geometry {
    int window_width, window_height;
    int x_offset, y_offset;
};
view_geometry view_geometry_now();

// The view point that lies on image pixel (ix, iy) at the current zoom.
int view_x(int ix);
int view_y(int iy);

// The test fixture: the main window built as at start-up, toolkit pumped.
class Editor : public ::testing::Test {
protected:
    void SetUp() override;
    temp_folder folder;
};

#endif
