// The adjustment windows end to end: what Apply stores shows in the next
// render and reaches the palette file at the next frame switch.

#include <cstring>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "src/yuv.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

GtkWidget *window_titled(const char *title)
{
    GtkWidget *found = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && strcmp(t, title) == 0)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(list);
    EXPECT_NE(found, nullptr) << "no window \"" << title << "\"";
    return found;
}

// The widgets of a kind somewhere inside container, in tree order.
void collect(GtkWidget *container, GType type, std::vector<GtkWidget *> &out)
{
    for (GtkWidget *w : children(container)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
            out.push_back(w);
        if (GTK_IS_CONTAINER(w))
            collect(w, type, out);
    }
}

// An adjustment window: its sliders top to bottom, and its Apply button.
struct adjust_window {
    std::vector<GtkAdjustment *> sliders;
    GtkWidget *apply = nullptr;
};

adjust_window open_from_edit_menu(const char *row, const char *title)
{
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_Edit", row)));
    pump();
    adjust_window out;
    GtkWidget *window = window_titled(title);
    if (!window)
        return out;
    std::vector<GtkWidget *> scales, buttons;
    collect(window, GTK_TYPE_HSCALE, scales);
    collect(window, GTK_TYPE_BUTTON, buttons);
    for (GtkWidget *s : scales)
        out.sliders.push_back(gtk_range_get_adjustment(GTK_RANGE(s)));
    for (GtkWidget *b : buttons) {
        std::vector<GtkWidget *> labels;
        collect(b, GTK_TYPE_LABEL, labels);
        for (GtkWidget *l : labels)
            if (strcmp(gtk_label_get_text(GTK_LABEL(l)), "Apply") == 0)
                out.apply = b;
    }
    EXPECT_NE(out.apply, nullptr);
    return out;
}

GdkPixbuf *colorized_pixbuf(GtkWidget *window)
{
    std::vector<GtkWidget *> images;
    collect(window, GTK_TYPE_IMAGE, images);
    EXPECT_EQ(images.size(), 1u);
    return images.empty() ? nullptr : gtk_image_get_pixbuf(GTK_IMAGE(images[0]));
}

double luminance(const rgb &c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// Two frames of 20 x 10, dark on the left (60) and light on the right (160).
class AdjustedRender : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        for (const char *name : {"f0000.pgm", "f0001.pgm"})
            write_grey(folder / name, 20, 10, [](int x, int) { return x < 10 ? 60 : 160; });
        open_frames(folder / "f0000.pgm");
        ASSERT_NE(img_mark_buffer, nullptr);
    }
};

TEST_F(AdjustedRender, AppliedValuesShowInTheRenderAndReachThePaletteFile)
{
    // The whole frame filled with the first entry, red.
    GtkWidget *fill_tool = tool_button("FILL marked area");
    ASSERT_NE(fill_tool, nullptr);
    gtk_button_clicked(GTK_BUTTON(fill_tool));
    ASSERT_EQ(mark_selected, 0);
    send_button_press(img_drawing_area, view_x(3), view_y(3), 1);
    send_motion(img_drawing_area, view_x(3), view_y(3), 0);
    ASSERT_EQ(img_mark_buffer[0], 1);
    ASSERT_EQ(img_mark_buffer[20 * 10 - 1], 1);

    // Brightness 0.1 and contrast 1.3 for it; a black level of 0.4.
    adjust_window bc = open_from_edit_menu("Bright/Contrast", "Brightness + Contrast");
    ASSERT_EQ(bc.sliders.size(), 2u);
    gtk_adjustment_set_value(bc.sliders[0], 10);
    gtk_adjustment_set_value(bc.sliders[1], 130);
    gtk_button_clicked(GTK_BUTTON(bc.apply));
    adjust_window levels = open_from_edit_menu("Adjust Levels", "Black Level");
    ASSERT_EQ(levels.sliders.size(), 3u);
    gtk_adjustment_set_value(levels.sliders[0], 102);
    gtk_button_clicked(GTK_BUTTON(levels.apply));
    pump();
    EXPECT_FLOAT_EQ(mark_palette[0].bright, 0.1f);
    EXPECT_FLOAT_EQ(mark_palette[0].contrast, 1.3f);
    EXPECT_DOUBLE_EQ(black_level, 0.4);

    {
        no_dialog_expected quiet;
        gtk_button_clicked(GTK_BUTTON(tool_button("Colorize current image")));
        pump();
    }
    GtkWidget *colorized = window_titled("Colorized");
    ASSERT_NE(colorized, nullptr);
    GdkPixbuf *pixbuf = colorized_pixbuf(colorized);
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 20);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 10);

    // Left: (60 / 255 - 0.5) * 1.3 + 0.5 + 0.1 is 65.25 / 255, below the
    // black level, so grey: without the entry's settings it would be 60,
    // without the level it would be red.
    for (int y : {0, 9})
        for (int x : {0, 9}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(pixbuf_pixel(pixbuf, x, y), (rgb{65, 65, 65}));
        }
    // Right: (160 / 255 - 0.5) * 1.3 + 0.6 is 195.25 / 255, inside the
    // window: red at that luminance.
    for (int y : {0, 9})
        for (int x : {10, 19}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const rgb c = pixbuf_pixel(pixbuf, x, y);
            EXPECT_NEAR(luminance(c), 195.25, 2.0);
            EXPECT_GT(c.r, c.g + 20);
            EXPECT_GT(c.r, c.b + 20);
        }
    gtk_widget_destroy(colorized);
    pump();

    // The next frame switch writes the palette file with all three.
    send_crossing(img_drawing_area, true);
    EXPECT_TRUE(send_key(GDK_KEY_Right));
    ASSERT_EQ(timeline_selected, 1);
    const std::string palette = read_file(folder / "f0000.pgm_palette");
    EXPECT_EQ(palette.substr(0, palette.find('\n') + 1), "255 000 000 \"red\" 0.100000 1.300000\n");
    EXPECT_NE(palette.find("\nblacklevel 0.400000\nwhitelevel 1.000000\nfadelevel 0.200000\n"),
              std::string::npos)
        << palette;
}

} // namespace
