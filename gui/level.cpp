#include "gui/level.h"

#include <gtk/gtk.h>

#include "gui/adjust.h"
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

static void load_levels()
{
    adjust_load_slider(black_level_adj, black_level * 255.0, 0.0);
    adjust_load_slider(white_level_adj, white_level * 255.0, 255.0);
    adjust_load_slider(fade_level_adj, fade_level * 100.0, 20.0);
}

// Every swatch's ramp is drawn through the levels.
static void update_all_colors()
{
    for (int i = 0; i < 255; i++)
        update_color(i);
}

static void apply_event(gpointer * /*priv*/)
{
    anything_modified = 1;
    adjust_read_slider(black_level_adj, 255.0, &black_level);
    adjust_read_slider(white_level_adj, 255.0, &white_level);
    adjust_read_slider(fade_level_adj, 100.0, &fade_level);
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

void level_event(gpointer /*priv*/)
{
    if (adjust_close(&level_window))
        return;

    GtkWidget *box = adjust_window_new(&level_window, "Black Level");
    black_level_adj = adjust_add_slider(box, "Black Level:", 0.0, 0.0, 256.0);
    white_level_adj = adjust_add_slider(box, "White Level:", 255.0, 0.0, 256.0);
    fade_level_adj = adjust_add_slider(box, "Fade Level (%):", 20.0, 0.0, 101.0);
    load_levels();
    adjust_window_show(level_window, box, reset_event, apply_event);
}

void level_set_current()
{
    if (level_window)
        load_levels();
}
