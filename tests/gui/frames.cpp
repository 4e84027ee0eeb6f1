/*
 * Writes real frame files, opens the editor on them and reads back what its globals then hold.
 * Failed set-up steps are reported through non-fatal expectations, so a test runs on after them.
 * open_frames refills the frame list and the image; the list and view helpers read the globals
 * afresh at each call, and the view helpers also need the main window that Editor::SetUp builds.
 */
#include "tests/gui/frames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/timeline.h"
#include "tests/gui/gui_test.h"

void PrintTo(const rgb &c, std::ostream *os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

temp_folder::temp_folder()
{
    // No "." in the folder's own name: the tests of numbered names rely on
    // the dots they put there themselves.
    gchar *dir = g_dir_make_tmp("tintwell-frames-XXXXXX", nullptr);
    path_ = dir ? dir : "";
    g_free(dir);
    EXPECT_FALSE(path_.empty()) << "no temporary folder";
}

static void remove_tree(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const gchar *name = g_dir_read_name(dir)) {
            const std::string child = path + "/" + name;
            // G_FILE_TEST_IS_DIR follows symbolic links, so without the second test a link to a
            // folder would be descended into and files outside the tree deleted.
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                remove_tree(child);
            else
                g_remove(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

temp_folder::~temp_folder()
{
    if (!path_.empty())
        remove_tree(path_);
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_file(const std::string &path)
{
    // A missing file gives an empty string, just as an empty one does; file_exists tells the two
    // apart.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

void make_folder(const std::string &path) { EXPECT_EQ(g_mkdir(path.c_str(), 0755), 0) << path; }

void write_grey(const std::string &path, int width, int height,
                const std::function<int(int x, int y)> &grey)
{
    // One byte per pixel follows the header, rows top to bottom: a 4 x 2 frame is 11 header bytes
    // plus 8. The cast keeps the low byte, so a grey of 256 would be written as 0.
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            bytes += static_cast<char>(grey(x, y));
    write_file(path, bytes);
}

void write_grey(const std::string &path, int width, int height, int grey)
{
    write_grey(path, width, height, [grey](int, int) { return grey; });
}

void write_color(const std::string &path, int width, int height,
                 const std::function<rgb(int x, int y)> &color)
{
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const rgb c = color(x, y);
            bytes += static_cast<char>(c.r);
            bytes += static_cast<char>(c.g);
            bytes += static_cast<char>(c.b);
        }
    write_file(path, bytes);
}

std::string deep_folder(const std::string &base, size_t length)
{
    std::string path = base;
    EXPECT_GE(length, base.size() + 2) << "no room for a folder";
    // EXPECT_GE does not leave the function, so this return is what keeps the unsigned
    // subtractions below from wrapping round.
    if (length < base.size() + 2)
        return base;
    // Each step leaves at least "/d" to come.
    while (length - path.size() >= 203) {
        path += "/" + std::string(200, 'd');
        make_folder(path);
    }
    // With a base of 20 bytes and length 300, one step above makes the path 221 bytes; the
    // remaining 79 are a slash and 78 letters.
    path += "/" + std::string(length - path.size() - 1, 'd');
    make_folder(path);
    EXPECT_EQ(path.size(), length);
    return path;
}

as_unprivileged_user::as_unprivileged_user()
{
    if (geteuid() != 0)
        return;
    // The effective ids only: the real and saved ones stay root's, so the
    // destructor can take the rights back.
    egid_ = getegid();
    const int n = getgroups(0, nullptr);
    groups_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0 && getgroups(n, groups_.data()) != n)
        groups_.clear();
    // Groups and gid go before the uid, because once the effective uid is not 0 the process may no
    // longer change them.
    const bool ok = setgroups(0, nullptr) == 0 && setegid(65534) == 0 && seteuid(65534) == 0;
    // Set even when a step failed, so that the destructor undoes those that went through.
    dropped_ = true;
    EXPECT_TRUE(ok) << "cannot take the rights of uid 65534: " << g_strerror(errno);
}

as_unprivileged_user::~as_unprivileged_user()
{
    if (!dropped_)
        return;
    // The uid comes back first, since the other two calls need root's rights again.
    const bool ok = seteuid(0) == 0 && setegid(egid_) == 0 &&
                    setgroups(groups_.size(), groups_.empty() ? nullptr : groups_.data()) == 0;
    EXPECT_TRUE(ok) << "cannot take root's rights back: " << g_strerror(errno);
}

std::string save_failure_reason(const std::string &box_text, const std::string &what,
                                const std::string &side_file)
{
    const std::string start = "Failed to save the " + what + " to '" + side_file + "': ";
    for (size_t at = 0; at < box_text.size();) {
        size_t end = box_text.find('\n', at);
        if (end == std::string::npos)
            end = box_text.size();
        const std::string line = box_text.substr(at, end - at);
        if (line.compare(0, start.size(), start) == 0)
            return line.substr(start.size());
        at = end + 1;
    }
    return "";
}

void open_frames(const std::string &name)
{
    create_timeline(name.c_str());
    if (frame_list)
        create_image(frame_list[timeline_selected].filename);
    pump();
}

std::vector<std::string> list_names()
{
    std::vector<std::string> names;
    for (int i = 0; frame_list && i < timeline_frames; i++)
        names.push_back(frame_list[i].filename);
    return names;
}

std::vector<std::string> list_base_names()
{
    std::vector<std::string> names;
    // A name without a slash stays whole: npos + 1 wraps to 0.
    for (const std::string &n : list_names())
        names.push_back(n.substr(n.find_last_of('/') + 1));
    return names;
}

rgb pixbuf_pixel(void *pixbuf, int x, int y)
{
    GdkPixbuf *p = GDK_PIXBUF(pixbuf);
    // Rows may be padded, so the step is the rowstride, not width times channels; an alpha byte,
    // if there is one, is ignored.
    const guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) +
                       x * gdk_pixbuf_get_n_channels(p);
    return rgb{px[0], px[1], px[2]};
}

view_geometry view_geometry_now()
{
    view_geometry g{};
    gdk_drawable_get_size(gtk_widget_get_window(img_drawing_area), &g.window_width,
                          &g.window_height);
    // Scales count sixteenths: 100 pixels at scale 8 take 50. In a window of 200 the offset is
    // then 75; in one of 40 it is -5, the frame overhanging both sides.
    const int zw = img_width * img_scale_x / 16, zh = img_height * img_scale_y / 16;
    g.x_offset = (g.window_width - zw) / 2;
    g.y_offset = (g.window_height - zh) / 2;
    return g;
}

// The first view column whose image column is ix: the offset plus
// ix * scale / 16 rounded up.
int view_x(int ix) { return view_geometry_now().x_offset + (ix * img_scale_x + 15) / 16; }
// At scale 24 image row 3 starts at 4.5, and (72 + 15) / 16 gives 5; plain truncation would give
// 4, which still shows row 2.
int view_y(int iy) { return view_geometry_now().y_offset + (iy * img_scale_y + 15) / 16; }

void Editor::SetUp()
{
    create_main_window();
    pump();
    // Cleared after the pump, so that entries left by building the window are gone when the test
    // body starts.
    editor_calls.clear();
}
