#include "gui/palette.h"

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include "gui/main.h"
#include "src/yuv.h"

int mark_selected;

const char bc_pic[11][12] = {
    "     *     ",
    " *   *   * ",
    "  *     *  ",
    "    ***    ",
    "   *** *   ",
    "** *** * **",
    "   *** *   ",
    "    ***    ",
    "  *     *  ",
    " *   *   * ",
    "     *     ",
};

namespace {

const int swatch_width = 100;
const int swatch_height = 20;

// The palette swatch of entry i: its own color, a white band, then the
// luminance ramp in its hue under the current levels. The caller owns it.
GdkPixbuf *draw_pixpuf(int i)
{
    const struct mark_palette &e = mark_palette[i];
    const double bright = e.bright;
    const double contrast = e.contrast;
    double y, u, v;
    rgb2yuv_pixle(e.r / 255.0, e.g / 255.0, e.b / 255.0, &y, &u, &v);

    GdkPixbuf *pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, swatch_width, swatch_height);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);

    for (int x = 0; x < swatch_width; x++) {
        unsigned char rgb[3];
        if (x < 20) {
            rgb[0] = e.r;
            rgb[1] = e.g;
            rgb[2] = e.b;
        } else if (x < 23) {
            rgb[0] = rgb[1] = rgb[2] = 255;
        } else {
            double ly = (x - 23) / 76.0;
            ly = (ly - 0.5) * contrast + 0.5 + bright;
            if (!(ly >= 0.0))
                ly = 0.0;
            if (ly > 1.0)
                ly = 1.0;
            double r, g, b;
            yuv2rgb_pixle(ly, u, v, &r, &g, &b);
            rgb[0] = color_byte(r);
            rgb[1] = color_byte(g);
            rgb[2] = color_byte(b);
        }
        for (int row = 0; row < swatch_height; row++)
            memcpy(pixels + row * rowstride + x * 3, rgb, 3);
    }

    if (bright != 0.0 || contrast != 1.0) {
        for (int j = 0; j < 11; j++)
            for (int k = 0; k < 11; k++)
                if (bc_pic[j][k] == '*') {
                    guchar *p = pixels + j * rowstride + k * 3;
                    p[0] = 255;
                    p[1] = 0;
                    p[2] = 0;
                }
    }
    return pixbuf;
}

// Length of the UTF-8 character that starts at s (1 for a byte that starts
// none), and its value through *c (-1 when invalid).
int utf8_char(const char *s, gunichar *c)
{
    const unsigned char lead = static_cast<unsigned char>(*s);
    int len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    for (int k = 1; k < len; k++)
        if (s[k] == '\0') {
            len = 1;
            break;
        }
    *c = g_utf8_get_char_validated(s, len);
    if (*c == static_cast<gunichar>(-1) || *c == static_cast<gunichar>(-2)) {
        *c = static_cast<gunichar>(-1);
        return 1;
    }
    return len;
}

} // namespace

void set_palette_name(int entry, const char *text)
{
    if (entry < 0 || entry >= 255)
        return;
    char *name = mark_palette[entry].name;
    const int room = sizeof mark_palette[entry].name - 1;
    int n = 0;
    while (*text) {
        gunichar c;
        int len = utf8_char(text, &c);
        // A quote would end the name early in the palette file, and a line
        // break would shift every later entry by a line.
        bool blank = c == '"' || (c != static_cast<gunichar>(-1) && g_unichar_iscntrl(c));
        int out = blank ? 1 : len;
        if (n + out > room)
            break; // never cut inside a character
        if (blank)
            name[n] = ' ';
        else
            memcpy(name + n, text, len);
        n += out;
        text += len;
    }
    name[n] = '\0';
}

std::string palette_name_shown(int entry)
{
    if (entry < 0 || entry >= 255)
        return std::string();
    const char *name = mark_palette[entry].name;
    const size_t len = strnlen(name, sizeof mark_palette[entry].name);
    // A palette file may hold names in another encoding: the list shows
    // their bytes that are not UTF-8 as replacement characters, and the
    // table keeps the bytes for the palette file.
    gchar *valid = g_utf8_make_valid(name, static_cast<gssize>(len));
    std::string out = valid;
    g_free(valid);
    return out;
}

void create_palette()
{
    for (int i = 0; i < 255; i++) {
        mark_palette[i].r = mark_palette[i].g = mark_palette[i].b = 0;
        mark_palette[i].bright = 0.0f;
        mark_palette[i].contrast = 1.0f;
        mark_palette[i].name[0] = '\0';
    }
    strcpy(mark_palette[0].name, "red");
    mark_palette[0].r = 255;
    strcpy(mark_palette[1].name, "green");
    mark_palette[1].g = 255;
    strcpy(mark_palette[2].name, "blue");
    mark_palette[2].b = 255;

    GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(palette_treeview), GTK_TREE_MODEL(store));
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(palette_treeview), FALSE);

    for (int i = 0; i < 255; i++) {
        char number[8];
        snprintf(number, sizeof number, "%d", i + 1);
        GdkPixbuf *swatch = draw_pixpuf(i);
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        const std::string name = palette_name_shown(i);
        gtk_list_store_set(store, &iter, 0, number, 1, swatch, 2, name.c_str(), -1);
        g_object_unref(swatch);
    }
    g_object_unref(store);
}

void update_color(int entry)
{
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(palette_treeview));
    char path[16];
    snprintf(path, sizeof path, "%d", entry);
    GtkTreeIter iter;
    if (entry < 0 || entry >= 255 || !model ||
        !gtk_tree_model_get_iter_from_string(model, &iter, path))
        return;
    GdkPixbuf *swatch = draw_pixpuf(entry);
    const std::string name = palette_name_shown(entry);
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, 1, swatch, 2, name.c_str(), -1);
    g_object_unref(swatch);
}
