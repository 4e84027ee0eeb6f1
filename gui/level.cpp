#include "gui/level.h"

#include <cmath>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "src/yuv.h"

// The open window (null while none is open) and its sliders' adjustments.
// The adjustments die with the window; nothing reads them while it is closed.
static GtkWidget *level_window;
static GtkObject *black_level_adj;
static GtkObject *white_level_adj;
static GtkObject *fade_level_adj;

// Loads a slider. A value beyond the bounds (possible from a palette file)
// is clamped by the adjustment to lower .. upper; a value that is not a
// number would pass the clamp, so it loads as the neutral value instead.
static void load_slider(GtkObject *adj, double value, double neutral)
{
    gtk_adjustment_set_value(GTK_ADJUSTMENT(adj), std::isnan(value) ? neutral : value);
}

static void load_levels()
{
    load_slider(black_level_adj, black_level * 255.0, 0.0);
    load_slider(white_level_adj, white_level * 255.0, 255.0);
    load_slider(fade_level_adj, fade_level * 100.0, 20.0);
}

// The slider's value / scale in *level, unless it is not a finite number.
static void store_slider(GtkObject *adj, double scale, double *level)
{
    const double value = gtk_adjustment_get_value(GTK_ADJUSTMENT(adj)) / scale;
    if (std::isfinite(value))
        *level = value;
}

// Every swatch's ramp is drawn through the levels.
static void update_all_colors()
{
    for (int i = 0; i < 255; i++)
        update_color(i);
}

static void level_destroy(GtkWidget * /*widget*/, gpointer /*priv*/) { level_window = nullptr; }

// Ctrl+q and Ctrl+w close the window. With Shift the key value is the
// upper-case letter, so Ctrl+Shift+Q leaves it open.
static gboolean level_key_press(GtkWidget *widget, GdkEventKey *event, gpointer /*priv*/)
{
    if ((event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_w) &&
        (event->state & GDK_CONTROL_MASK)) {
        gtk_widget_destroy(widget);
        return TRUE;
    }
    return FALSE;
}

static void close_event(gpointer * /*priv*/)
{
    if (level_window)
        gtk_widget_destroy(level_window);
    level_window = nullptr;
}

static void apply_event(gpointer * /*priv*/)
{
    anything_modified = 1;
    store_slider(black_level_adj, 255.0, &black_level);
    store_slider(white_level_adj, 255.0, &white_level);
    store_slider(fade_level_adj, 100.0, &fade_level);
    update_all_colors();
    if (preview)
        draw_image(0, 0, -1, -1);
}

static void reset_event(gpointer * /*priv*/)
{
    anything_modified = 1;
    black_level = 0.0;
    white_level = 1.0;
    fade_level = 0.2;
    level_set_current();
    update_all_colors();
    if (preview)
        draw_image(0, 0, -1, -1);
}

// A button's face: the stock icon at its own size, then the label.
static GtkWidget *xpm_label_box(const gchar *stock_id, gchar *label_text)
{
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);
    GtkWidget *image = gtk_image_new_from_stock(stock_id, static_cast<GtkIconSize>(-1));
    GtkWidget *label = gtk_label_new(label_text);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 3);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 3);
    gtk_widget_show(image);
    gtk_widget_show(label);
    return box;
}

static GtkWidget *face_button(const gchar *stock_id, const char *label_text,
                              void (*handler)(gpointer *))
{
    GtkWidget *button = gtk_button_new();
    g_signal_connect(button, "clicked", G_CALLBACK(handler), nullptr);
    GtkWidget *face = xpm_label_box(stock_id, const_cast<gchar *>(label_text));
    gtk_widget_show(face);
    gtk_container_add(GTK_CONTAINER(button), face);
    return button;
}

void level_event(gpointer /*priv*/)
{
    if (level_window) {
        gtk_widget_destroy(level_window);
        level_window = nullptr;
        return;
    }

    level_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(level_window), 500, 0);
    gtk_window_set_title(GTK_WINDOW(level_window), "Black Level");
    g_signal_connect(level_window, "destroy", G_CALLBACK(level_destroy), level_window);
    g_signal_connect(level_window, "key_press_event", G_CALLBACK(level_key_press), level_window);

    GtkWidget *menu_bar = gtk_menu_bar_new();
    GtkWidget *file_item = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget *file_menu = gtk_menu_new();
    GtkWidget *close_item = gtk_image_menu_item_new_from_stock(GTK_STOCK_CLOSE, nullptr);
    g_signal_connect_swapped(close_item, "activate", G_CALLBACK(close_event), level_window);
    gtk_menu_shell_append(GTK_MENU_SHELL(file_menu), close_item);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), file_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), file_item);

    GtkWidget *black_label = gtk_label_new("Black Level:");
    black_level_adj = gtk_adjustment_new(0.0, 0.0, 256.0, 1.0, 1.0, 1.0);
    GtkWidget *black_level_scroll = gtk_hscale_new(GTK_ADJUSTMENT(black_level_adj));
    GtkWidget *white_label = gtk_label_new("White Level:");
    white_level_adj = gtk_adjustment_new(255.0, 0.0, 256.0, 1.0, 1.0, 1.0);
    GtkWidget *white_level_scroll = gtk_hscale_new(GTK_ADJUSTMENT(white_level_adj));
    GtkWidget *fade_label = gtk_label_new("Fade Level (%):");
    fade_level_adj = gtk_adjustment_new(20.0, 0.0, 101.0, 1.0, 1.0, 1.0);
    GtkWidget *fade_level_scroll = gtk_hscale_new(GTK_ADJUSTMENT(fade_level_adj));
    load_levels();

    GtkWidget *reset_button = face_button(GTK_STOCK_REMOVE, "Reset", reset_event);
    GtkWidget *apply_button = face_button(GTK_STOCK_APPLY, "Apply", apply_event);
    GtkWidget *button_row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_end(GTK_BOX(button_row), apply_button, FALSE, FALSE, 2);
    gtk_box_pack_end(GTK_BOX(button_row), reset_button, FALSE, FALSE, 2);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), menu_bar, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), black_label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), black_level_scroll, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), white_label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), white_level_scroll, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), fade_label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), fade_level_scroll, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), button_row, FALSE, FALSE, 20);
    gtk_container_add(GTK_CONTAINER(level_window), vbox);
    gtk_widget_show_all(level_window);
}

void level_set_current()
{
    if (level_window)
        load_levels();
}
