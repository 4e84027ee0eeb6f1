#include "tests/gui/frames.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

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
    for (const std::string &n : list_names())
        names.push_back(n.substr(n.find_last_of('/') + 1));
    return names;
}

rgb pixbuf_pixel(void *pixbuf, int x, int y)
{
    GdkPixbuf *p = GDK_PIXBUF(pixbuf);
    const guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) +
                       x * gdk_pixbuf_get_n_channels(p);
    return rgb{px[0], px[1], px[2]};
}

view_geometry view_geometry_now()
{
    view_geometry g{};
    gdk_drawable_get_size(gtk_widget_get_window(img_drawing_area), &g.window_width,
                          &g.window_height);
    const int zw = img_width * img_scale_x / 16, zh = img_height * img_scale_y / 16;
    g.x_offset = (g.window_width - zw) / 2;
    g.y_offset = (g.window_height - zh) / 2;
    return g;
}

// The first view column whose image column is ix: the offset plus
// ix * scale / 16 rounded up.
int view_x(int ix) { return view_geometry_now().x_offset + (ix * img_scale_x + 15) / 16; }
int view_y(int iy) { return view_geometry_now().y_offset + (iy * img_scale_y + 15) / 16; }

void Editor::SetUp()
{
    create_main_window();
    pump();
    editor_calls.clear();
}
