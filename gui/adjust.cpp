/*
 * Builds the window that slider dialogs are filled into, and ties its lifetime to a pointer the
 * caller owns. A caller first calls adjust_window_new, adds sliders to the box it returns, loads
 * them, and ends with adjust_window_show, which adds the buttons and makes everything visible. The
 * address of the caller's pointer travels as signal data, so the close paths meet in the "destroy"
 * handler that nulls it. Slider values stay in the GTK adjustments until a button handler reads
 * them back.
 */
#include "gui/adjust.h"

#include <cmath>

#include <gdk/gdkkeysyms.h>

namespace {

// Run by the window's "destroy", however it ends.
void forget_window(GtkWidget * /*widget*/, gpointer window)
{
    *static_cast<GtkWidget **>(window) = nullptr;
}

// Ctrl+q and Ctrl+w close the window. With Shift the key value is the
// upper-case letter, so Ctrl+Shift+Q leaves it open.
gboolean key_press(GtkWidget *widget, GdkEventKey *event, gpointer /*window*/)
{
    if ((event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_w) &&
        (event->state & GDK_CONTROL_MASK)) {
        // This emits "destroy", so forget_window has cleared the caller's pointer before the
        // handler returns.
        gtk_widget_destroy(widget);
        return TRUE;
    }
    return FALSE;
}

// File > Close, connected swapped: the pointer to the window comes first.
void close_event(gpointer window) { adjust_close(static_cast<GtkWidget **>(window)); }

// A button's face: the stock icon at its own size, then the label.
GtkWidget *xpm_label_box(const gchar *stock_id, const gchar *label_text)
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

GtkWidget *face_button(const gchar *stock_id, const char *label_text,
                       void (*handler)(gpointer *))
{
    GtkWidget *button = gtk_button_new();
    // With no user data connected, the handler's one parameter receives the button itself, not a
    // dialog record.
    g_signal_connect(button, "clicked", G_CALLBACK(handler), nullptr);
    GtkWidget *face = xpm_label_box(stock_id, label_text);
    gtk_widget_show(face);
    gtk_container_add(GTK_CONTAINER(button), face);
    return button;
}

} // namespace

bool adjust_close(GtkWidget **window)
{
    if (!*window)
        return false;
    gtk_widget_destroy(*window);
    *window = nullptr;
    return true;
}

// The old content of *window is overwritten unseen, so close an open window first. The handlers
// keep the address itself, so the pointer must outlive the window, as a static does.
GtkWidget *adjust_window_new(GtkWidget **window, const char *title)
{
    *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(*window), 500, 0);
    gtk_window_set_title(GTK_WINDOW(*window), title);
    g_signal_connect(*window, "destroy", G_CALLBACK(forget_window), window);
    g_signal_connect(*window, "key_press_event", G_CALLBACK(key_press), window);

    GtkWidget *menu_bar = gtk_menu_bar_new();
    GtkWidget *file_item = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget *file_menu = gtk_menu_new();
    GtkWidget *close_item = gtk_image_menu_item_new_from_stock(GTK_STOCK_CLOSE, nullptr);
    g_signal_connect_swapped(close_item, "activate", G_CALLBACK(close_event), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(file_menu), close_item);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), file_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), file_item);

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 2);
    gtk_container_add(GTK_CONTAINER(*window), box);
    return box;
}

GtkObject *adjust_add_slider(GtkWidget *box, const char *label, double value, double lower,
                             double upper)
{
    // The page size of 1 is taken off the top of the range the user can drag through: bounds of
    // -200 and 201 let the slider reach 200.
    GtkObject *adj = gtk_adjustment_new(value, lower, upper, 1.0, 1.0, 1.0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), gtk_hscale_new(GTK_ADJUSTMENT(adj)), FALSE, FALSE, 2);
    return adj;
}

void adjust_load_slider(GtkObject *adj, double value, double neutral)
{
    // Infinity needs no special case, since it compares normally and clamps to a bound.
    gtk_adjustment_set_value(GTK_ADJUSTMENT(adj), std::isnan(value) ? neutral : value);
}

bool adjust_read_slider(GtkObject *adj, double scale, double *value)
{
    // With a scale of 100, a slider at 150 reads as 1.5. A scale of zero gives an infinity or NaN,
    // which the next test rejects.
    const double v = gtk_adjustment_get_value(GTK_ADJUSTMENT(adj)) / scale;
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

void adjust_window_show(GtkWidget *window, GtkWidget *box, void (*reset)(gpointer *),
                        void (*apply)(gpointer *))
{
    GtkWidget *reset_button = face_button(GTK_STOCK_REMOVE, "Reset", reset);
    GtkWidget *apply_button = face_button(GTK_STOCK_APPLY, "Apply", apply);
    GtkWidget *button_row = gtk_hbox_new(FALSE, 0);
    // Packing from the end puts the first button outermost, so Apply goes in before Reset.
    gtk_box_pack_end(GTK_BOX(button_row), apply_button, FALSE, FALSE, 2);
    gtk_box_pack_end(GTK_BOX(button_row), reset_button, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), button_row, FALSE, FALSE, 20);
    // The menu, sliders and row have not been shown until now, so this call must come after all
    // packing.
    gtk_widget_show_all(window);
}
