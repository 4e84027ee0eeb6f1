#include "gui/timeline.h"

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "src/mark.h"

struct frame_list *frame_list;
int timeline_frames;
int timeline_selected;

GdkPixbuf *timeline_pixbuf;
int timeline_scale = 10;
int timeline_height = 30;
int timeline_width;

namespace {

// Every file name the editor forms has to be one the system takes: at most
// PATH_MAX - 1 bytes. A name that would not fit is never cut: a cut name
// could be another file.
const size_t name_max = PATH_MAX - 1;

// The entries of frame_list, each with a name of its own to free.
// timeline_frames is not that count: it reads 1 for the empty list and is
// written outside this file.
int list_length;

void free_list(struct frame_list *list, int length)
{
    if (!list)
        return;
    for (int i = 0; i < length; i++)
        std::free(list[i].filename);
    std::free(list);
}

// A list of length entries named by name_of(i), with every other field
// zero; null (and nothing left allocated) when memory runs out.
template <typename Name>
struct frame_list *new_list(int length, Name name_of)
{
    auto *list = static_cast<struct frame_list *>(
        std::calloc(static_cast<size_t>(length), sizeof(struct frame_list)));
    if (!list)
        return nullptr;
    for (int i = 0; i < length; i++) {
        const std::string name = name_of(i);
        list[i].filename = static_cast<char *>(std::malloc(name.size() + 1));
        if (!list[i].filename) {
            free_list(list, i);
            return nullptr;
        }
        std::memcpy(list[i].filename, name.c_str(), name.size() + 1);
    }
    return list;
}

bool file_exists(const std::string &name)
{
    if (name.size() > name_max)
        return false;
    FILE *f = std::fopen(name.c_str(), "r");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

const char *base_name(const char *filename)
{
    const char *slash = std::strrchr(filename, '/');
    return slash ? slash + 1 : filename;
}

// The "sequence" file beside the first frame: its folder (separator
// included, nothing without one) + "sequence". The path stays valid until
// the next call; null when it would not fit the buffer. full receives the
// whole path for messages.
char *get_filename(const char *filename, std::string &full)
{
    static char name[name_max + 1];
    full.assign(filename, static_cast<size_t>(base_name(filename) - filename));
    full += "sequence";
    if (full.size() > name_max)
        return nullptr;
    std::memcpy(name, full.c_str(), full.size() + 1);
    return name;
}

// Member n of a numbered sequence: prefix, n zero-padded to digits digits
// (wider numbers written whole), suffix. The parts are copied as they are,
// so a "%" in a folder name stays a "%"; the padding may be as long as the
// name allows.
std::string member_name(const std::string &prefix, long long n, size_t digits,
                        const std::string &suffix)
{
    const std::string number = std::to_string(n);
    std::string name = prefix;
    if (number.size() < digits)
        name.append(digits - number.size(), '0');
    return name + number + suffix;
}

bool member_exists(const std::string &prefix, long long n, size_t digits,
                   const std::string &suffix)
{
    return file_exists(member_name(prefix, n, digits, suffix));
}

void set_pixel(guchar *pixels, int rowstride, int x, int y, guchar r, guchar g, guchar b)
{
    guchar *p = pixels + y * rowstride + 3 * x;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

void draw_timeline_frame(int frame)
{
    if (!timeline_pixbuf)
        return;
    if (frame < 0 || (frame + 1) * timeline_scale > gdk_pixbuf_get_width(timeline_pixbuf))
        return;
    const bool selected = frame == timeline_selected;
    const bool marked = frame_list && frame_list[frame].marked;
    guchar r, g, b;
    if (marked) {
        r = selected ? 100 : 0;
        g = selected ? 100 : 0;
        b = selected ? 200 : 100;
    } else {
        r = g = b = selected ? 150 : 100;
    }

    guchar *pixels = gdk_pixbuf_get_pixels(timeline_pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(timeline_pixbuf);
    const int x0 = frame * timeline_scale;
    for (int y = 0; y < timeline_height; y++) {
        set_pixel(pixels, rowstride, x0, y, 0, 0, 0);
        for (int c = 1; c < timeline_scale; c++)
            set_pixel(pixels, rowstride, x0 + c, y, r, g, b);
    }

    // A keyframe shows a red triangle hanging from the top edge and its
    // mirror standing on the bottom edge.
    if (frame_list && frame_list[frame].keyframe) {
        for (int j = 0; j < timeline_scale / 2; j++)
            for (int c = j + 1; c <= timeline_scale - j - 1; c++) {
                set_pixel(pixels, rowstride, x0 + c, j, 255, 0, 0);
                set_pixel(pixels, rowstride, x0 + c, timeline_height - 1 - j, 255, 0, 0);
            }
    }
}

void draw_whole_timeline() { draw_timeline(0, 0, timeline_width, timeline_height); }

std::string printf_string(const char *fmt, ...) G_GNUC_PRINTF(1, 2);

std::string printf_string(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    gchar *text = g_strdup_vprintf(fmt, args);
    va_end(args);
    std::string out = text;
    g_free(text);
    return out;
}

// The line of a save failure's box; with the reason when there is one.
std::string save_failure(const char *what, const char *frame, const char *suffix,
                         const std::string &reason)
{
    std::string line = printf_string("Failed to save the %s to '%s%s'", what,
                                     shown_name(frame).c_str(), suffix);
    if (!reason.empty())
        line += ": " + reason;
    return line + "\n";
}

} // namespace

bool timeline_name_refused(const char *filename)
{
    if (std::strlen(filename) > name_max) {
        printerror("File name '%s' is longer than %d characters\n",
                   shown_name(filename).c_str(), static_cast<int>(name_max));
        return true;
    }
    // Only the base name numbers a frame: a "." or digits in a folder's
    // name would make the same file in other folders a sequence.
    if (!std::strrchr(base_name(filename), '.')) {
        printerror("File '%s' does not have a 'prefix.suffix' format\n",
                   shown_name(filename).c_str());
        return true;
    }
    return false;
}

void create_timeline(const char *filename)
{
    const char *dot = nullptr;
    if (filename) {
        if (timeline_name_refused(filename))
            return;
        dot = std::strrchr(base_name(filename), '.');
    }

    destroy_timeline();
    timeline_frames = 0;

    if (filename) {
        const std::string suffix = dot;
        const char *first_digit = dot;
        while (first_digit > filename && first_digit[-1] >= '0' && first_digit[-1] <= '9')
            first_digit--;
        const size_t digits = static_cast<size_t>(dot - first_digit);

        // A digit run too long for a frame number (a time stamp, say) names
        // a single image.
        long long start = 0;
        bool numbered = digits > 0;
        for (const char *p = first_digit; numbered && p < dot; p++) {
            start = start * 10 + (*p - '0');
            if (start > INT_MAX)
                numbered = false;
        }

        if (numbered) {
            const std::string prefix(filename, static_cast<size_t>(first_digit - filename));
            while (start > 0 && member_exists(prefix, start - 1, digits, suffix))
                start--;
            int count = 0;
            while (start + count <= INT_MAX && member_exists(prefix, start + count, digits, suffix))
                count++;
            if (count > 0) {
                frame_list = new_list(count, [&](int i) {
                    return member_name(prefix, start + i, digits, suffix);
                });
                if (frame_list)
                    timeline_frames = list_length = count;
            }
        }

        if (!frame_list) {
            frame_list = new_list(1, [&](int) { return std::string(filename); });
            if (frame_list)
                timeline_frames = list_length = 1;
        }

        for (int i = 0; i < timeline_frames; i++)
            frame_list[i].marked = file_exists(std::string(frame_list[i].filename) + "_marked");

        load_sequence();
    }

    if (timeline_frames == 0)
        timeline_frames = 1;

    if (timeline_frames > 1 && timeline_scroll)
        gtk_widget_show(timeline_scroll);

    timeline_width = timeline_frames * timeline_scale;
    timeline_pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, timeline_width, timeline_height);
    for (int i = 0; i < timeline_frames; i++)
        draw_timeline_frame(i);
    if (timeline_drawing_area)
        gtk_widget_set_size_request(timeline_drawing_area, timeline_width, timeline_height);

    if (frame_list) {
        std::string reason;
        const int read = load_palette_reason(frame_list[0].filename, reason);
        for (int i = 0; i < 255; i++)
            update_color(i);
        // Said before any work starts: no palette change can be saved over
        // that file.
        if (read == -2)
            printerror("The palette file '%s_palette' cannot be read:\n%s\n"
                       "It is kept as it is; palette changes cannot be saved over it.",
                       shown_name(frame_list[0].filename).c_str(), reason.c_str());
    }
}

void destroy_timeline()
{
    if (timeline_scroll)
        gtk_widget_hide(timeline_scroll);
    if (timeline_pixbuf) {
        g_object_unref(timeline_pixbuf);
        timeline_pixbuf = nullptr;
    }
    free_list(frame_list, list_length);
    frame_list = nullptr;
    list_length = 0;
    timeline_selected = 0;
}

void draw_timeline(int x, int y, int w, int h)
{
    if (!timeline_pixbuf || !timeline_drawing_area)
        return;
    GdkWindow *window = gtk_widget_get_window(timeline_drawing_area);
    if (!window)
        return;
    const int strip_w = gdk_pixbuf_get_width(timeline_pixbuf);
    const int strip_h = gdk_pixbuf_get_height(timeline_pixbuf);
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x >= strip_w || y >= strip_h)
        return;
    if (w < 0 || x + w > strip_w)
        w = strip_w - x;
    if (h < 0 || y + h > strip_h)
        h = strip_h - y;
    if (w == 0 || h == 0)
        return;
    gdk_draw_pixbuf(window, nullptr, timeline_pixbuf, x, y, x, y, w, h, GDK_RGB_DITHER_NONE, 0, 0);
}

int timeline_select_and_save(int old_frame, int new_frame)
{
    // Also when the selected frame failed to load: there is nothing of it to
    // save, and the user must be able to move on to another frame.
    if (!frame_list)
        return 0;
    if (old_frame < 0 || old_frame >= timeline_frames || new_frame < 0 ||
        new_frame >= timeline_frames)
        return 0;

    if (anything_modified) {
        std::string failed;
        if (img_mark_buffer) {
            std::string reason;
            const int written = save_marked_reason(img_mark_buffer, img_width, img_height,
                                                   frame_list[old_frame].filename, reason);
            if (written >= 0)
                frame_list[old_frame].marked = written > 0;
            else
                failed += save_failure("marks", frame_list[old_frame].filename, "_marked", reason);
        }
        std::string reason;
        if (save_palette_reason(frame_list[0].filename, reason) < 0)
            failed += save_failure("palette", frame_list[0].filename, "_palette", reason);
        if (!failed.empty()) {
            // Moving on would drop the unsaved work: stay, still modified.
            draw_timeline_frame(old_frame);
            draw_whole_timeline();
            printerror("%sThe frame stays open with its changes.", failed.c_str());
            return 0;
        }
    }

    timeline_selected = new_frame;
    create_image(frame_list[new_frame].filename);

    if (timeline_frames > 1) {
        draw_timeline_frame(old_frame);
        draw_timeline_frame(new_frame);
        draw_whole_timeline();
    }

    if (timeline_scroll) {
        GtkAdjustment *adj =
            gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(timeline_scroll));
        GtkAllocation allocation;
        gtk_widget_get_allocation(timeline_scroll, &allocation);
        const double x = new_frame * timeline_scale;
        const double a = allocation.width - timeline_scale - 4;
        const double v = gtk_adjustment_get_value(adj);
        if (v > x)
            gtk_adjustment_set_value(adj, x);
        if (x > v + a)
            gtk_adjustment_set_value(adj, (x + v) - (a + v));
    }
    return 1;
}

void timeline_show_name(int frame)
{
    if (!frame_list || !img_label)
        return;
    std::string text;
    if (frame != timeline_selected) {
        text = printf_string("Click to select frame %d", frame);
    } else {
        const std::string base = shown_name(base_name(frame_list[timeline_selected].filename));
        if (timeline_frames > 1)
            text = printf_string("Frame %d: %s", frame, base.c_str());
        else
            text = base;
        if (img_scale_x != 16)
            text += printf_string(" (%d%%)", img_scale_x * 100 / 16);
    }
    gtk_label_set_text(img_label, text.c_str());
}

int timeline_point(int x, int y)
{
    const int frame = x / timeline_scale;
    if (x < 0 || y < 0 || frame < 0 || frame >= timeline_frames)
        timeline_show_name(timeline_selected);
    else
        timeline_show_name(frame);
    return 0;
}

int timeline_clicked(int x, int /*y*/)
{
    const int frame = x / timeline_scale;
    if (frame < 0 || frame >= timeline_frames || frame == timeline_selected)
        return 0;
    return timeline_select_and_save(timeline_selected, frame);
}

void toggle_keyframe()
{
    if (!frame_list || !img_pixbuf)
        return;
    anything_modified = 1;
    frame_list[timeline_selected].keyframe = 1 - frame_list[timeline_selected].keyframe;
    draw_timeline_frame(timeline_selected);
    draw_whole_timeline();
}

int load_sequence()
{
    if (!frame_list || timeline_frames <= 1)
        return 0;
    std::string path;
    const char *name = get_filename(frame_list[0].filename, path);
    FILE *f = name ? std::fopen(name, "r") : nullptr;
    if (!f) {
        std::printf("failed to load sequence '%s'\n", path.c_str());
        return -1;
    }
    // The file is read in chunks through one fixed buffer, whatever the
    // length of its lines, and each line is looked at as it passes: its
    // first character is passed over, then the closing quote is looked for,
    // then the word "keyframe". A line's text ends at a zero byte.
    static const char word[] = "keyframe";
    const size_t word_length = sizeof word - 1;
    char chunk[4096];
    int i = 0;
    size_t column = 0;      // characters of the line seen so far
    bool quoted = false;    // the closing quote was seen
    bool ended = false;     // a zero byte ended the line's text
    size_t matched = 0;     // characters of the word matched so far
    bool keyframe = false;
    bool stop = false;
    // A line has ended (newline, or end of file after some characters):
    // false when the reading stops there.
    auto line_done = [&]() {
        if (!quoted)
            return false;
        frame_list[i].keyframe = keyframe;
        i++;
        column = 0;
        quoted = ended = keyframe = false;
        matched = 0;
        return i < timeline_frames;
    };
    while (!stop && i < timeline_frames) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n == 0) {
            if (column > 0)
                line_done();
            break;
        }
        for (size_t k = 0; k < n; k++) {
            const char c = chunk[k];
            if (c == '\n') {
                if (!line_done()) {
                    stop = true;
                    break;
                }
                continue;
            }
            const size_t at = column++;
            if (ended)
                continue;
            if (c == '\0') {
                ended = true;
                continue;
            }
            if (at == 0)
                continue;
            if (!quoted) {
                quoted = c == '"';
                continue;
            }
            if (keyframe)
                continue;
            // No prefix of the word recurs inside it, so a mismatch can only
            // start a new match at its first letter.
            matched = c == word[matched] ? matched + 1 : c == word[0] ? 1 : 0;
            keyframe = matched == word_length;
        }
    }
    std::fclose(f);
    return 0;
}

int save_sequence()
{
    if (!frame_list || timeline_frames <= 1)
        return 0;
    std::string path;
    const char *name = get_filename(frame_list[0].filename, path);
    FILE *f = name ? std::fopen(name, "w") : nullptr;
    if (!f) {
        std::printf("failed to save sequence '%s'\n", path.c_str());
        return -1;
    }
    for (int i = 0; i < timeline_frames; i++)
        std::fprintf(f, "\"%s\"%s\n", base_name(frame_list[i].filename),
                     frame_list[i].keyframe ? " keyframe" : "");
    std::fclose(f);
    return 1;
}
