#include "gui/image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "src/mark.h"
#include "src/ppm.h"
#include "src/yuv.h"

unsigned char *img_grey_buffer;
int img_width, img_height;
GdkPixbuf *img_pixbuf;
int img_scale_x = 16, img_scale_y = 16;
int anything_modified;
char imgfile[PATH_MAX];

unsigned char *img_mark_buffer;

unsigned char *img_mark_buffer_undo[20];
int button_down_x_undo[20], button_down_y_undo[20];
int undo_num, undo_current;

unsigned char *img_mark_buffer_copy;
int copy_width, copy_height;

namespace {

const int undo_slots = 20;
// The longest path the system opens; imgfile holds it.
const size_t name_max = PATH_MAX - 1;

size_t frame_pixels()
{
    if (img_width <= 0 || img_height <= 0)
        return 0;
    return static_cast<size_t>(img_width) * static_cast<size_t>(img_height);
}

int zoomed_width() { return img_width * img_scale_x / 16; }
int zoomed_height() { return img_height * img_scale_y / 16; }

void lower_zoom()
{
    const int aspect = img_scale_y / img_scale_x;
    img_scale_x -= 4;
    img_scale_y = img_scale_x * aspect;
}

// The preview shows every pixel as if it carried the selected entry's
// chroma, brightness and contrast. Grey frames have only 256 distinct
// pixels, so their colors are worked out once per redraw.
struct preview_colors {
    const struct mark_palette *entry;
    double u_palette, v_palette;
    bool asis;
    bool known[256];
    unsigned char grey[256][3];

    preview_colors() : entry(&mark_palette[mark_selected])
    {
        double y;
        rgb2yuv_pixle(entry->r / 255.0, entry->g / 255.0, entry->b / 255.0, &y, &u_palette,
                      &v_palette);
        asis = entry->r == 255 && entry->g == 255 && entry->b == 255;
        std::memset(known, 0, sizeof known);
    }

    void compute(const unsigned char *in, unsigned char *out) const
    {
        double y, u, v;
        rgb2yuv_pixle(in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, &y, &u, &v);
        y = (y - 0.5) * static_cast<double>(entry->contrast) + 0.5;
        y = static_cast<double>(entry->bright) + y;
        if (y < 0.0)
            y = 0.0;
        if (y > 1.0)
            y = 1.0;
        double r, g, b;
        if (asis)
            yuv2rgb_pixle(y, u, v, &r, &g, &b);
        else
            yuv2rgb_pixle(y, u_palette, v_palette, &r, &g, &b);
        out[0] = color_byte(r);
        out[1] = color_byte(g);
        out[2] = color_byte(b);
    }

    void color(const unsigned char *in, unsigned char *out)
    {
        if (in[0] != in[1] || in[1] != in[2]) {
            compute(in, out);
            return;
        }
        unsigned char *cached = grey[in[0]];
        if (!known[in[0]]) {
            compute(in, cached);
            known[in[0]] = true;
        }
        out[0] = cached[0];
        out[1] = cached[1];
        out[2] = cached[2];
    }
};

// The first marked byte in marks[from .. end), or end. Marks are sparse:
// unmarked stretches are passed over a word at a time.
int next_mark(const unsigned char *marks, int from, int end)
{
    while (from + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, marks + from, sizeof word);
        if (word)
            break;
        from += 8;
    }
    while (from < end && !marks[from])
        from++;
    return from;
}

inline void set_color(guchar *out, const unsigned char *color)
{
    out[0] = color[0];
    out[1] = color[1];
    out[2] = color[2];
}

// Composes the pixbuf rectangle (x, y, w, h), which lies inside the pixbuf,
// from the frame, the preview and the marks.
void compose(int x, int y, int w, int h)
{
    guchar *pixels = gdk_pixbuf_get_pixels(img_pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(img_pixbuf);
    const size_t row_bytes = static_cast<size_t>(w) * 3;

    if (!img_grey_buffer) {
        for (int i = 0; i < h; i++)
            std::memset(pixels + static_cast<size_t>(y + i) * rowstride + 3 * x, 0, row_bytes);
        return;
    }

    // Nearest neighbour: the image column of every view column, once.
    static std::vector<int> columns;
    columns.resize(static_cast<size_t>(w));
    for (int j = 0; j < w; j++) {
        int sx = ((x + j) * 16) / img_scale_x;
        columns[j] = sx < img_width ? sx : img_width - 1;
    }

    const bool use_preview = preview && !rendered;
    const bool show_marks = img_mark_buffer && !(rendered && preview);
    unsigned char mark_colors[256][3];
    if (show_marks) {
        for (int c = 1; c < 256; c++) {
            const struct mark_palette &e = mark_palette[c - 1];
            unsigned char *m = mark_colors[c];
            if (highlight) {
                const bool selected = c - 1 == mark_selected;
                m[0] = selected ? 255 : 0;
                m[1] = 0;
                m[2] = selected ? 0 : 128;
            } else {
                m[0] = e.r;
                m[1] = e.g;
                m[2] = e.b;
            }
        }
    }
    std::optional<preview_colors> colors;
    if (use_preview)
        colors.emplace();

    const int *col = columns.data();
    // At 100 % each view column shows the next image column: the row is
    // copied as it is.
    const bool one_to_one = img_scale_x == 16 && x + w <= img_width;
    int last_sy = -1;
    guchar *last_out = nullptr;
    for (int i = 0; i < h; i++) {
        guchar *out = pixels + static_cast<size_t>(y + i) * rowstride + 3 * x;
        int sy = ((y + i) * 16) / img_scale_y;
        if (sy >= img_height)
            sy = img_height - 1;
        // Above 100 % neighbouring view rows show the same image row.
        if (sy == last_sy) {
            std::memcpy(out, last_out, row_bytes);
            continue;
        }
        const unsigned char *src = img_grey_buffer + static_cast<size_t>(sy) * img_width * 3;
        if (colors) {
            for (int j = 0; j < w; j++)
                colors->color(src + 3 * col[j], out + 3 * j);
        } else if (one_to_one) {
            std::memcpy(out, src + 3 * x, row_bytes);
        } else {
            for (int j = 0; j < w; j++)
                set_color(out + 3 * j, src + 3 * col[j]);
        }
        if (show_marks) {
            const unsigned char *marks = img_mark_buffer + static_cast<size_t>(sy) * img_width;
            if (one_to_one) {
                const unsigned char *in_view = marks + x;
                for (int j = next_mark(in_view, 0, w); j < w; j = next_mark(in_view, j + 1, w))
                    set_color(out + 3 * j, mark_colors[in_view[j]]);
            } else if (next_mark(marks, col[0], col[w - 1] + 1) <= col[w - 1]) {
                for (int j = 0; j < w; j++)
                    if (const unsigned char c = marks[col[j]])
                        set_color(out + 3 * j, mark_colors[c]);
            }
        }
        last_sy = sy;
        last_out = out;
    }
}

void release_undo_slots()
{
    for (int i = 0; i < undo_slots; i++) {
        std::free(img_mark_buffer_undo[i]);
        img_mark_buffer_undo[i] = nullptr;
    }
    undo_num = 0;
    undo_current = 0;
}

// A snapshot of the layer with the stroke point; false when none could be
// taken (no layer, or no memory for a slot).
bool take_snapshot()
{
    // Without a mark layer (no frame, a frame that failed to load, the
    // placeholder) nothing can change, so nothing is modified.
    if (!img_mark_buffer)
        return false;
    anything_modified = 1;
    if (undo_current < undo_slots) {
        if (!img_mark_buffer_undo[undo_current]) {
            img_mark_buffer_undo[undo_current] =
                static_cast<unsigned char *>(std::malloc(frame_pixels()));
            if (!img_mark_buffer_undo[undo_current])
                return false;
        }
        undo_current++;
    } else {
        // Full ring: the oldest snapshot's buffer takes the newest one.
        unsigned char *oldest = img_mark_buffer_undo[0];
        for (int i = 1; i < undo_slots; i++) {
            img_mark_buffer_undo[i - 1] = img_mark_buffer_undo[i];
            button_down_x_undo[i - 1] = button_down_x_undo[i];
            button_down_y_undo[i - 1] = button_down_y_undo[i];
        }
        img_mark_buffer_undo[undo_slots - 1] = oldest;
    }
    undo_num = undo_current;
    std::memcpy(img_mark_buffer_undo[undo_current - 1], img_mark_buffer, frame_pixels());
    button_down_x_undo[undo_current - 1] = button_down_x;
    button_down_y_undo[undo_current - 1] = button_down_y;
    return true;
}

} // namespace

bool colorized_frame_name(const char *filename, std::string &name)
{
    const char *slash = std::strrchr(filename, '/');
    const char *base = slash ? slash + 1 : filename;
    name.assign(filename, static_cast<size_t>(base - filename));
    name += "colorized_";
    name += base;
    return name.size() <= name_max;
}

void create_image(const char *filename)
{
    destroy_image();
    anything_modified = 0;
    // A stroke ends with the frame it was painted on: a drag held on into
    // this frame paints nothing until the next press, which takes its
    // undo step and marks the frame as changed.
    button_down = 0;

    std::string path;
    bool fits;
    if (rendered) {
        fits = colorized_frame_name(filename, path);
    } else {
        path = filename;
        fits = path.size() <= name_max;
    }
    if (fits)
        std::memcpy(imgfile, path.c_str(), path.size() + 1);
    else
        imgfile[0] = '\0';

    std::string refused; // why the library was not let read it, if it was not
    if (!fits || load_img_reason(-1, &img_grey_buffer, &img_width, &img_height, imgfile, refused) != 0) {
        img_grey_buffer = nullptr;
        // The size of the frame before is not this frame's: a zoom would
        // make a view of it, and the keyframe toggle would take it as shown.
        img_width = 0;
        img_height = 0;
        if (!rendered) {
            // An empty view, and the label naming the frame that the strip
            // shows selected: nothing of the frame before stays on screen.
            if (img_drawing_area)
                gtk_widget_queue_draw(img_drawing_area);
            timeline_show_name(timeline_selected);
            if (refused.empty())
                printerror("Failed to load grey image '%s'", shown_name(path.c_str()).c_str());
            else
                printerror("Failed to load grey image '%s':\n%s", shown_name(path.c_str()).c_str(),
                           refused.c_str());
            return;
        }
        // The placeholder: a black square without marks.
        img_width = 16;
        img_height = 16;
        create_or_reset_pixbuf(1);
        return;
    }

    // The marks belong to the grey frame. A colorized frame of another size
    // (one rendered under field zoom is twice as high) is shown without
    // them, so that they can neither be misdrawn nor saved at that size.
    bool with_marks = true;
    if (rendered) {
        unsigned char *grey = nullptr;
        int grey_width = 0, grey_height = 0;
        if (load_img(-1, &grey, &grey_width, &grey_height, filename, 0) != 0 ||
            grey_width != img_width || grey_height != img_height)
            with_marks = false;
        std::free(grey);
    }

    std::string marks_reason;
    std::string unreadable_marks; // the frame whose marks file cannot be read
    if (with_marks) {
        img_mark_buffer = static_cast<unsigned char *>(std::calloc(frame_pixels(), 1));
        if (!img_mark_buffer) {
            std::free(img_grey_buffer);
            img_grey_buffer = nullptr;
            img_width = 0;
            img_height = 0;
            return;
        }
        release_undo_slots();
        if (frame_list && timeline_selected >= 0 && timeline_selected < timeline_frames) {
            struct frame_list &frame = frame_list[timeline_selected];
            const int read = load_marked_reason(img_mark_buffer, img_width, img_height,
                                                frame.filename, marks_reason);
            frame.marked = read == 0;
            if (read == -2)
                unreadable_marks = frame.filename;
        }
    }

    create_or_reset_pixbuf(1);

    // Said over the frame, before any work on it starts: no marks painted
    // now can be saved over that file.
    if (!unreadable_marks.empty())
        printerror("The marks file '%s_marked' cannot be read:\n%s\n"
                   "It is kept as it is; marks painted now cannot be saved over it.",
                   shown_name(unreadable_marks.c_str()).c_str(), marks_reason.c_str());
}

void destroy_image()
{
    // Everything goes, also when no view pixbuf exists (a frame that is 1 to
    // 3 pixels wide at 25 % has none).
    if (img_pixbuf) {
        g_object_unref(img_pixbuf);
        img_pixbuf = nullptr;
    }
    std::free(img_grey_buffer);
    img_grey_buffer = nullptr;
    std::free(img_mark_buffer);
    img_mark_buffer = nullptr;
    release_undo_slots();
}

void create_or_reset_pixbuf(int resize)
{
    int dw = 0, dh = 0;
    if (main_window) {
        GtkAllocation main_alloc;
        gtk_widget_get_allocation(main_window, &main_alloc);
        GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(main_window));
        if (resize && screen && img_scroll) {
            int deco_w = 0, deco_h = 0;
            if (GdkWindow *window = gtk_widget_get_window(main_window)) {
                GdkRectangle extents;
                gdk_window_get_frame_extents(window, &extents);
                deco_w = extents.width - main_alloc.width;
                deco_h = extents.height - main_alloc.height;
                if (deco_w < 0)
                    deco_w = 0;
                if (deco_h < 0)
                    deco_h = 0;
            }
            const int room_w = gdk_screen_get_width(screen) - deco_w;
            const int room_h = gdk_screen_get_height(screen) - deco_h;

            GtkAllocation scroll_alloc;
            gtk_widget_get_allocation(img_scroll, &scroll_alloc);
            const int avail_w = scroll_alloc.width - 20;
            const int avail_h = scroll_alloc.height - 20;
            // Lower the zoom a step at a time until the window grown by the
            // frame's excess fits the screen; at 25 % take what there is.
            for (;;) {
                if (zoomed_width() > avail_w) {
                    int wanted = main_alloc.width - avail_w + zoomed_width();
                    if (wanted > room_w) {
                        if (img_scale_x > 4) {
                            lower_zoom();
                            continue;
                        }
                        wanted = room_w;
                    }
                    dw = wanted - main_alloc.width;
                }
                if (zoomed_height() > avail_h) {
                    int wanted = main_alloc.height - avail_h + zoomed_height();
                    if (wanted > room_h) {
                        if (img_scale_x > 4) {
                            lower_zoom();
                            continue;
                        }
                        wanted = room_h;
                    }
                    dh = wanted - main_alloc.height;
                }
                break;
            }
        }
        if (dw || dh)
            gtk_window_resize(GTK_WINDOW(main_window), main_alloc.width + dw,
                              main_alloc.height + dh);
    }

    if (img_pixbuf) {
        g_object_unref(img_pixbuf);
        img_pixbuf = nullptr;
    }
    const int zw = zoomed_width(), zh = zoomed_height();
    if (zw > 0 && zh > 0)
        img_pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, zw, zh);

    // The new size request makes the toolkit expose the view, and the
    // expose composes and draws the new pixbuf.
    if (img_drawing_area) {
        gtk_widget_set_size_request(img_drawing_area, zw, zh);
        // A frame of the size shown before changes no size, which would
        // leave the old frame on the screen: ask for the expose either way.
        gtk_widget_queue_draw(img_drawing_area);
    }

    timeline_show_name(timeline_selected);
}

void draw_image(int x, int y, int w, int h)
{
    if (!img_drawing_area)
        return;
    GdkWindow *window = gtk_widget_get_window(img_drawing_area);
    if (!window)
        return;
    gint window_width = 0, window_height = 0;
    gdk_drawable_get_size(window, &window_width, &window_height);
    if (w < 0)
        w = window_width;
    if (h < 0)
        h = window_height;
    if (!img_pixbuf)
        return;

    const int zw = gdk_pixbuf_get_width(img_pixbuf);
    const int zh = gdk_pixbuf_get_height(img_pixbuf);
    if (window_width < zw)
        window_width = zw;
    if (window_height < zh)
        window_height = zh;
    const int x_offset = (window_width - zw) / 2;
    const int y_offset = (window_height - zh) / 2;

    if (x < 0)
        x = 0;
    if (x >= window_width)
        x = window_width - 1;
    if (y < 0)
        y = 0;
    if (y >= window_height)
        y = window_height - 1;
    if (x + w > window_width)
        w = window_width - x;
    if (w <= 0)
        return;
    if (y + h > window_height)
        h = window_height - y;
    if (h <= 0)
        return;

    // The bands around the frame are drawn straight into the window.
    GdkGC *background = gtk_widget_get_style(img_drawing_area)->bg_gc[gtk_widget_get_state(img_drawing_area)];
    auto band = [&](int bx, int by, int bw, int bh) {
        if (bw > 0 && bh > 0)
            gdk_draw_rectangle(window, background, TRUE, bx, by, bw, bh);
    };
    if (y < y_offset) {
        const int t = y + h < y_offset ? h : y_offset - y;
        band(x, y, w, t);
        h -= t;
        y += t;
        if (h <= 0)
            return;
    }
    if (y + h >= y_offset + zh) {
        const int b = y_offset + zh > y ? y_offset + zh : y;
        band(x, b, w, y + h - b);
        h = b - y;
        if (h <= 0)
            return;
    }
    if (x < x_offset) {
        const int t = x + w < x_offset ? w : x_offset - x;
        band(x, y, t, h);
        w -= t;
        x += t;
        if (w <= 0)
            return;
    }
    if (x + w >= x_offset + zw) {
        const int r = x_offset + zw > x ? x_offset + zw : x;
        band(r, y, x + w - r, h);
        w = r - x;
        if (w <= 0)
            return;
    }

    x -= x_offset;
    y -= y_offset;
    compose(x, y, w, h);
    gdk_draw_pixbuf(window, nullptr, img_pixbuf, x, y, x + x_offset, y + y_offset, w, h,
                    GDK_RGB_DITHER_NONE, 0, 0);
}

void view_to_image(int x, int y, int *ix, int *iy)
{
    const int zw = zoomed_width(), zh = zoomed_height();
    gint window_width = zw, window_height = zh;
    if (img_drawing_area)
        if (GdkWindow *window = gtk_widget_get_window(img_drawing_area))
            gdk_drawable_get_size(window, &window_width, &window_height);
    *ix = ((x - (window_width - zw) / 2) * 16) / img_scale_x;
    *iy = ((y - (window_height - zh) / 2) * 16) / img_scale_y;
}

void paint_brush(int x, int y, int size, int paint)
{
    int ix, iy;
    view_to_image(x, y, &ix, &iy);
    paint_brush_pixel(ix, iy, size, paint);
}

void paint_brush_pixel(int ix, int iy, int size, int paint)
{
    if (!img_mark_buffer)
        return;
    int x0 = ix - size + 1, x1 = ix + size - 1;
    int y0 = iy - size + 1, y1 = iy + size - 1;
    if (x0 >= img_width || y0 >= img_height || x1 < 0 || y1 < 0)
        return;
    if (x0 < 0)
        x0 = 0;
    if (x1 >= img_width)
        x1 = img_width - 1;
    if (y0 < 0)
        y0 = 0;
    if (y1 >= img_height)
        y1 = img_height - 1;
    if (x0 > x1 || y0 > y1) // no pen: the fill and move tools have size 0
        return;
    const int value = paint ? mark_selected + 1 : 0;
    for (int row = y0; row <= y1; row++)
        std::memset(img_mark_buffer + static_cast<size_t>(row) * img_width + x0, value,
                    static_cast<size_t>(x1 - x0 + 1));
}

void erase_mark(int index)
{
    if (!img_mark_buffer)
        return;
    const size_t n = frame_pixels();
    if (index == 0) {
        std::memset(img_mark_buffer, 0, n);
        return;
    }
    for (size_t i = 0; i < n; i++)
        if (img_mark_buffer[i] == index)
            img_mark_buffer[i] = 0;
}

void move_mark(int x, int y)
{
    if (!img_mark_buffer || undo_current == 0)
        return;
    const unsigned char *source = img_mark_buffer_undo[undo_current - 1];
    if (!source)
        return;
    const int w = img_width, h = img_height;
    // Offsets beyond the frame all push every mark out.
    if (x > w)
        x = w;
    if (x < -w)
        x = -w;
    if (y > h)
        y = h;
    if (y < -h)
        y = -h;
    const int lo = x > 0 ? x : 0;
    const int hi = x < 0 ? w + x : w;
    for (int j = 0; j < h; j++) {
        unsigned char *dst = img_mark_buffer + static_cast<size_t>(j) * w;
        const int sj = j - y;
        if (sj < 0 || sj >= h || lo >= hi) {
            std::memset(dst, 0, static_cast<size_t>(w));
            continue;
        }
        const unsigned char *src = source + static_cast<size_t>(sj) * w;
        std::memset(dst, 0, static_cast<size_t>(lo));
        std::memcpy(dst + lo, src + lo - x, static_cast<size_t>(hi - lo));
        std::memset(dst + hi, 0, static_cast<size_t>(w - hi));
    }
}

void copy_mark_to_undo() { take_snapshot(); }

void copy_undo_to_mark(int redo)
{
    if (!img_mark_buffer)
        return;
    if (!redo) {
        if (undo_current == 0)
            return;
        if (undo_current == undo_num) {
            // The newest state goes into the ring first; without memory for
            // it the Undo is not made, and the newest state stays.
            if (!take_snapshot())
                return;
            undo_current--;
        }
        undo_current--;
    } else {
        if (undo_current >= undo_num - 1)
            return;
        undo_current++;
    }
    std::memcpy(img_mark_buffer, img_mark_buffer_undo[undo_current], frame_pixels());
    button_down_x = button_down_x_undo[undo_current];
    button_down_y = button_down_y_undo[undo_current];
}

void copy_color(int index)
{
    if (!img_mark_buffer)
        return;
    std::free(img_mark_buffer_copy);
    const size_t n = frame_pixels();
    img_mark_buffer_copy = static_cast<unsigned char *>(std::malloc(n));
    if (!img_mark_buffer_copy)
        return;
    std::memcpy(img_mark_buffer_copy, img_mark_buffer, n);
    copy_width = img_width;
    copy_height = img_height;
    if (index != 0)
        for (size_t i = 0; i < n; i++)
            if (img_mark_buffer_copy[i] != index)
                img_mark_buffer_copy[i] = 0;
}

void paste_color()
{
    if (!img_mark_buffer_copy || !img_mark_buffer)
        return;
    if (copy_width != img_width || copy_height != img_height) {
        printerror("Image in copy buffer has different dimenstions.");
        return;
    }
    const size_t n = frame_pixels();
    for (size_t i = 0; i < n; i++)
        if (img_mark_buffer_copy[i])
            img_mark_buffer[i] = img_mark_buffer_copy[i];
}
