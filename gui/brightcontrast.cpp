#include "gui/brightcontrast.h"

#include <cmath>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"

// The open window (null while none is open) and its sliders' adjustments.
// The adjustments die with the window; nothing reads them while it is closed.
static GtkWidget *bc_window;
static GtkObject *bright_adj;
static GtkObject *contrast_adj;

// Loads a slider. A value beyond the bounds (possible from a palette file)
// is clamped by the adjustment to lower .. upper; a value that is not a
// number would pass the clamp, so it loads as the neutral value instead.
static void load_slider(GtkObject *adj, double value, double neutral)
{
    gtk_adjustment_set_value(GTK_ADJUSTMENT(adj), std::isnan(value) ? neutral : value);
}

// The slider's value / 100 in *field, unless it is not a finite number.
static void store_slider(GtkObject *adj, float *field)
{
    const double value = gtk_adjustment_get_value(GTK_ADJUSTMENT(adj)) / 100.0;
    if (std::isfinite(value))
        *field = static_cast<float>(value);
}

static void bc_destroy(GtkWidget * /*widget*/, gpointer /*priv*/) { bc_window = nullptr; }

// Ctrl+q and Ctrl+w close the window. With Shift the key value is the
// upper-case letter, so Ctrl+Shift+Q leaves it open.
static gboolean bc_key_press(GtkWidget *widget, GdkEventKey *event, gpointer /*priv*/)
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
    if (bc_window)
        gtk_widget_destroy(bc_window);
    bc_window = nullptr;
}

static void apply_event(gpointer * /*priv*/)
{
    anything_modified = 1;
    struct mark_palette &e = mark_palette[mark_selected];
    store_slider(bright_adj, &e.bright);
    store_slider(contrast_adj, &e.contrast);
    update_color(mark_selected);
    if (preview)
        draw_image(0, 0, -1, -1);
}

static void reset_event(gpointer * /*priv*/)
{
    anything_modified = 1;
    struct mark_palette &e = mark_palette[mark_selected];
    e.bright = 0.0f;
    e.contrast = 1.0f;
    load_slider(bright_adj, e.bright * 100.0, 0.0);
    load_slider(contrast_adj, e.contrast * 100.0, 100.0);
    update_color(mark_selected);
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

void bc_event(gpointer /*priv*/)
{
    if (bc_window) {
        gtk_widget_destroy(bc_window);
        bc_window = nullptr;
        return;
    }

    bc_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(bc_window), 500, 0);
    gtk_window_set_title(GTK_WINDOW(bc_window), "Brightness + Contrast");
    g_signal_connect(bc_window, "destroy", G_CALLBACK(bc_destroy), bc_window);
    g_signal_connect(bc_window, "key_press_event", G_CALLBACK(bc_key_press), bc_window);

    GtkWidget *menu_bar = gtk_menu_bar_new();
    GtkWidget *file_item = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget *file_menu = gtk_menu_new();
    GtkWidget *close_item = gtk_image_menu_item_new_from_stock(GTK_STOCK_CLOSE, nullptr);
    g_signal_connect_swapped(close_item, "activate", G_CALLBACK(close_event), bc_window);
    gtk_menu_shell_append(GTK_MENU_SHELL(file_menu), close_item);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), file_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), file_item);

    const struct mark_palette &e = mark_palette[mark_selected];
    GtkWidget *bright_label = gtk_label_new("Brightness:");
    bright_adj = gtk_adjustment_new(0.0, -200.0, 201.0, 1.0, 1.0, 1.0);
    load_slider(bright_adj, e.bright * 100.0, 0.0);
    GtkWidget *bright_scroll = gtk_hscale_new(GTK_ADJUSTMENT(bright_adj));
    GtkWidget *contrast_label = gtk_label_new("Contrast:");
    contrast_adj = gtk_adjustment_new(100.0, -500.0, 501.0, 1.0, 1.0, 1.0);
    load_slider(contrast_adj, e.contrast * 100.0, 100.0);
    GtkWidget *contrast_scroll = gtk_hscale_new(GTK_ADJUSTMENT(contrast_adj));

    GtkWidget *reset_button = face_button(GTK_STOCK_REMOVE, "Reset", reset_event);
    GtkWidget *apply_button = face_button(GTK_STOCK_APPLY, "Apply", apply_event);
    GtkWidget *button_row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_end(GTK_BOX(button_row), apply_button, FALSE, FALSE, 2);
    gtk_box_pack_end(GTK_BOX(button_row), reset_button, FALSE, FALSE, 2);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), menu_bar, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), bright_label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), bright_scroll, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), contrast_label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), contrast_scroll, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), button_row, FALSE, FALSE, 20);
    gtk_container_add(GTK_CONTAINER(bc_window), vbox);
    gtk_widget_show_all(bc_window);
}

void bc_set_current()
{
    if (!bc_window)
        return;
    const struct mark_palette &e = mark_palette[mark_selected];
    load_slider(bright_adj, e.bright * 100.0, 0.0);
    load_slider(contrast_adj, e.contrast * 100.0, 100.0);
}
