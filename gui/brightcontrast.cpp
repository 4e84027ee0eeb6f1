#include "gui/brightcontrast.h"

#include <gtk/gtk.h>

#include "gui/adjust.h"
#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"

// The open window (null while none is open) and its sliders' adjustments.
// The adjustments die with the window; nothing reads them while it is closed.
static GtkWidget *bc_window;
static GtkObject *bright_adj;
static GtkObject *contrast_adj;

// The sliders from the selected entry.
static void load_entry()
{
    const struct mark_palette &e = mark_palette[mark_selected];
    adjust_load_slider(bright_adj, e.bright * 100.0, 0.0);
    adjust_load_slider(contrast_adj, e.contrast * 100.0, 100.0);
}

// The slider's value / 100 in *field, unless it is not a finite number.
static void store_slider(GtkObject *adj, float *field)
{
    double value;
    if (adjust_read_slider(adj, 100.0, &value))
        *field = static_cast<float>(value);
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
    load_entry();
    update_color(mark_selected);
    if (preview)
        draw_image(0, 0, -1, -1);
}

void bc_event(gpointer /*priv*/)
{
    if (adjust_close(&bc_window))
        return;

    GtkWidget *box = adjust_window_new(&bc_window, "Brightness + Contrast");
    bright_adj = adjust_add_slider(box, "Brightness:", 0.0, -200.0, 201.0);
    contrast_adj = adjust_add_slider(box, "Contrast:", 100.0, -500.0, 501.0);
    load_entry();
    adjust_window_show(bc_window, box, reset_event, apply_event);
}

void bc_set_current()
{
    if (bc_window)
        load_entry();
}
