#include "gui/main.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <gdk/gdkkeysyms.h>

#include "gui/brightcontrast.h"
#include "gui/colorize.h"
#include "gui/fill.h"
#include "gui/image.h"
#include "gui/level.h"
#include "gui/palette.h"
#include "gui/timeline.h"

#include "gui/buttons/b_bc.h"
#include "gui/buttons/b_col.h"
#include "gui/buttons/b_eye.h"
#include "gui/buttons/b_fill.h"
#include "gui/buttons/b_highlight.h"
#include "gui/buttons/b_move.h"
#include "gui/buttons/b_pal.h"
#include "gui/buttons/b_preview.h"
#include "gui/buttons/b_size_1.h"
#include "gui/buttons/b_size_11.h"
#include "gui/buttons/b_size_19.h"
#include "gui/buttons/b_size_3.h"
#include "gui/buttons/b_size_5.h"
#include "gui/buttons/b_size_9.h"
#include "gui/buttons/b_zoomin.h"
#include "gui/buttons/b_zoomout.h"

GtkWidget *main_window;
GtkWidget *img_drawing_area;
GtkWidget *img_scroll;
GtkWidget *palette_treeview;
GtkWidget *timeline_drawing_area;
GtkWidget *timeline_scroll;
GtkLabel *img_label;
GtkToggleButton *show_highlighted_button;
GtkToggleButton *show_preview_button;
GtkToggleButton *show_colorized_button;

int highlight;
int preview;
int rendered;

int brush_size = 2;
int move_mode;
int fill_mode;

int button_down_x = -1000, button_down_y = -1000;

GtkWidget *colorseldlg;
GtkColorSelection *colorsel;

// Set once a quit has been confirmed, so that the window's destruction
// that follows asks nothing more.
static int already_destroyed;

// ---------------------------------------------------------------------------
// Stroke state of the image view and where the pointer is

// 1 from a press on the image view until the first motion over it with none
// of the buttons 1 to 3 held, the next press without a button held before
// it, or the next frame load: a stroke, fill or move is in progress.
int button_down;
// The button of the last press on the image view: 1 paints, others erase.
int button_num = 1;
// 1 after a Shift key went down while the pointer was over the view or the
// strip, 0 after any Shift key came up. The stroke does not go by it: a
// press carries its own Shift state.
int shift_pressed;
// The main window's keys act only while the pointer is over the image view
// or the strip (and no text field has the focus).
int mouse_over_drawing_area;
int mouse_over_timeline_area;
int mouse_over_palette_area;

// ---------------------------------------------------------------------------
// Menu and tool-button commands

static void full_redraw() { draw_image(0, 0, -1, -1); }

// Any answer but OK keeps the document as it is.
static bool confirmed(const char *question)
{
    GtkWidget *dialog =
        gtk_message_dialog_new(GTK_WINDOW(main_window), GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK_CANCEL, "%s", question);
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return answer == GTK_RESPONSE_OK;
}

// The view the current frame was loaded for; every load reads the flag,
// and only a switch that fails leaves the flag ahead of what is shown.
static int rendered_shown;
// Set while the eye button is put back after a failed switch of the view,
// or released for a single image, so that its echo only follows and loads
// or saves nothing.
static int restoring_rendered;

// Sets the rendered view's flag, the eye button and the View item to on
// without loading or saving anything; the caller loads what is to be shown.
static void set_rendered_quietly(int on)
{
    restoring_rendered = 1;
    rendered = on;
    gtk_toggle_button_set_active(show_colorized_button, on);
    set_menu_toggel_by_label(TOGGLE_LABEL_RENDERED, on);
    restoring_rendered = 0;
}

// Nothing is saved: the question lets the user drop the unsaved work.
static void open_event(gpointer /*priv*/)
{
    if (anything_modified && !confirmed("Image has been changed, really open new image?"))
        return;

    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        "Select first grey image", GTK_WINDOW(main_window), GTK_FILE_CHOOSER_ACTION_OPEN,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
    if (frame_list)
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser),
                                      frame_list[timeline_selected].filename);
    gchar *name = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
        name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    gtk_widget_destroy(chooser);
    if (!name)
        return;

    // A name the frame list refuses leaves the document as it is, changes
    // included: only an accepted name may replace the loaded frame.
    if (timeline_name_refused(name)) {
        g_free(name);
        return;
    }
    create_timeline(name);
    if (frame_list) {
        // A single image has no rendered view: it shows as its grey frame.
        if (rendered && timeline_frames < 2)
            set_rendered_quietly(0);
        create_image(frame_list[timeline_selected].filename);
        rendered_shown = rendered;
    }
    g_free(name);
}

// Saves the current frame's work while modified and loads it afresh.
static void save_event(gpointer /*priv*/)
{
    timeline_select_and_save(timeline_selected, timeline_selected);
}

static void exit_event(gpointer /*priv*/) { main_destroy(); }

static void undo_event(gpointer /*priv*/)
{
    copy_undo_to_mark(0);
    full_redraw();
}

static void redo_event(gpointer /*priv*/)
{
    copy_undo_to_mark(1);
    full_redraw();
}

// Copying changes nothing that is shown or saved.
static void copy_event(gpointer /*priv*/) { copy_color(mark_selected + 1); }
static void copy_all_event(gpointer /*priv*/) { copy_color(0); }

// Each edit command takes its undo step first; a refused paste keeps it.
static void paste_event(gpointer /*priv*/)
{
    copy_mark_to_undo();
    paste_color();
    full_redraw();
}

static void keyframe_event(gpointer /*priv*/) { toggle_keyframe(); }

static void erase_event(gpointer /*priv*/)
{
    copy_mark_to_undo();
    erase_mark(0);
    full_redraw();
}

static void erase_color_event(gpointer /*priv*/)
{
    copy_mark_to_undo();
    erase_mark(mark_selected + 1);
    full_redraw();
}

// The zoom keeps its ratio (1, or 2 under field zoom) while it steps by 4
// sixteenths between 25 % and 400 %; only Zoom Field fits to the screen.
static void zoom_in_event(gpointer /*priv*/)
{
    if (img_scale_x >= 64)
        return;
    const int aspect = img_scale_y / img_scale_x;
    img_scale_x += 4;
    img_scale_y = img_scale_x * aspect;
    create_or_reset_pixbuf(0);
}

static void zoom_out_event(gpointer /*priv*/)
{
    if (img_scale_x <= 4)
        return;
    const int aspect = img_scale_y / img_scale_x;
    img_scale_x -= 4;
    img_scale_y = img_scale_x * aspect;
    create_or_reset_pixbuf(0);
}

// The Zoom Field item keeps its check: the zoom is 1:1 until it is switched.
static void zoom_100_event(gpointer /*priv*/)
{
    img_scale_x = img_scale_y = 16;
    create_or_reset_pixbuf(0);
}

static void zoom_field_event(gpointer priv)
{
    const bool fields = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(priv));
    img_scale_y = fields ? 2 * img_scale_x : img_scale_x;
    create_or_reset_pixbuf(1);
}

static void colorize_event(gpointer /*priv*/)
{
    if (rendered) {
        printerror("Disable colorized view first.");
        return;
    }
    if (img_mark_buffer)
        colorize_image();
}

static void palette_event(gpointer priv);
static void dummy_event(gpointer /*priv*/) {}

// The View check items set their flag and hand the state to the tool
// button; the redraw follows in the button's handler, which runs once per
// change whichever side the user used.
static void show_highlighted_event(gpointer priv)
{
    highlight = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(priv));
    set_button_toggel_by_label(TOGGLE_LABEL_HIGHLIGHT, highlight);
}

static void show_preview_event(gpointer priv)
{
    preview = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(priv));
    set_button_toggel_by_label(TOGGLE_LABEL_PREVIEW, preview);
}

static void show_colorized_event(gpointer priv)
{
    // The rendered view needs a sequence of two or more frames; otherwise
    // the item unchecks itself again.
    rendered = timeline_frames > 1 && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(priv));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(priv), rendered);
    set_button_toggel_by_label(TOGGLE_LABEL_RENDERED, rendered);
}

static void zoomin_button_clicked(GtkButton * /*button*/, gpointer /*index*/)
{
    zoom_in_event(nullptr);
}

static void zoomout_button_clicked(GtkButton * /*button*/, gpointer /*index*/)
{
    zoom_out_event(nullptr);
}

static void palette_button_clicked(GtkButton * /*button*/, gpointer /*index*/)
{
    palette_event(nullptr);
}

static void bc_button_clicked(GtkButton * /*button*/, gpointer /*index*/) { bc_event(nullptr); }

static void highlight_button_toggled(GtkButton *button, gpointer /*index*/)
{
    highlight = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    set_menu_toggel_by_label(TOGGLE_LABEL_HIGHLIGHT, highlight);
    full_redraw();
}

static void preview_button_toggled(GtkButton *button, gpointer /*index*/)
{
    preview = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    set_menu_toggel_by_label(TOGGLE_LABEL_PREVIEW, preview);
    full_redraw();
}

static void view_colorized_button_toggled(GtkButton *button, gpointer /*index*/)
{
    rendered = timeline_frames > 1 && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    gtk_toggle_button_set_active(show_colorized_button, rendered);
    set_menu_toggel_by_label(TOGGLE_LABEL_RENDERED, rendered);
    if (restoring_rendered)
        return;
    const bool had_frame = frame_list && img_pixbuf;
    if (timeline_select_and_save(timeline_selected, timeline_selected) || !had_frame) {
        rendered_shown = rendered;
        return;
    }
    if (rendered == rendered_shown)
        return;
    // The unsaved work could not be written, so the frame stayed as it was
    // shown: the button, the item and the flag go back with it.
    set_rendered_quietly(rendered_shown);
}

static void colorize_button_clicked(GtkButton * /*button*/, gpointer /*index*/)
{
    colorize_event(nullptr);
}

// ---------------------------------------------------------------------------
// Pointer, key and expose input of the image view and the timeline strip

// A text field with the focus (a palette name being edited, say) takes
// every key wherever the pointer is: its letters are not commands.
static bool text_field_has_focus()
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(main_window));
    return focus && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
}

static gboolean on_key_press(GtkWidget * /*widget*/, GdkEventKey *event, gpointer /*user_data*/)
{
    // Elsewhere the keys belong to the focused widget.
    if (!mouse_over_drawing_area && !mouse_over_timeline_area)
        return FALSE;
    if (text_field_has_focus())
        return FALSE;
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    switch (event->keyval) {
    case GDK_KEY_c:
        if (!control)
            return FALSE;
        copy_event(nullptr);
        return TRUE;
    case GDK_KEY_k:
        toggle_keyframe();
        return TRUE;
    case GDK_KEY_q:
    case GDK_KEY_w:
        if (!control)
            return FALSE;
        main_destroy();
        return TRUE;
    case GDK_KEY_r:
        redo_event(nullptr);
        return TRUE;
    case GDK_KEY_u:
    case GDK_KEY_z:
        undo_event(nullptr);
        return TRUE;
    case GDK_KEY_v:
        if (!control)
            return FALSE;
        paste_event(nullptr);
        return TRUE;
    case GDK_KEY_Home:
        timeline_select_and_save(timeline_selected, 0);
        return TRUE;
    case GDK_KEY_End:
        timeline_select_and_save(timeline_selected, timeline_frames - 1);
        return TRUE;
    case GDK_KEY_Left:
    case GDK_KEY_Right: {
        // With Shift the keys jump to the nearest frame that has marks or is
        // a keyframe; the frames between are not loaded.
        const int step = event->keyval == GDK_KEY_Right ? 1 : -1;
        int f = timeline_selected + step;
        if (shift && frame_list)
            while (f >= 0 && f < timeline_frames && !frame_list[f].marked &&
                   !frame_list[f].keyframe)
                f += step;
        if (f >= 0 && f < timeline_frames)
            timeline_select_and_save(timeline_selected, f);
        return TRUE;
    }
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        shift_pressed = 1;
        return FALSE;
    default:
        return FALSE;
    }
}

static gboolean on_key_release(GtkWidget * /*widget*/, GdkEventKey *event, gpointer /*user_data*/)
{
    if (event->keyval == GDK_KEY_Shift_L || event->keyval == GDK_KEY_Shift_R)
        shift_pressed = 0;
    return FALSE;
}

static gboolean enter_drawing_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                   gpointer /*user_data*/)
{
    mouse_over_drawing_area = 1;
    return FALSE;
}

static gboolean leave_drawing_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                   gpointer /*user_data*/)
{
    mouse_over_drawing_area = 0;
    return FALSE;
}

static gboolean enter_timeline_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                    gpointer /*user_data*/)
{
    mouse_over_timeline_area = 1;
    return FALSE;
}

// The status label goes back to the selected frame's name.
static gboolean leave_timeline_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                    gpointer /*user_data*/)
{
    mouse_over_timeline_area = 0;
    timeline_point(-1, -1);
    return FALSE;
}

static gboolean enter_palette_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                   gpointer /*user_data*/)
{
    mouse_over_palette_area = 1;
    return FALSE;
}

static gboolean leave_palette_area(GtkWidget * /*widget*/, GdkEventCrossing * /*event*/,
                                   gpointer /*user_data*/)
{
    mouse_over_palette_area = 0;
    return FALSE;
}

// The view rectangle (x0, y0) .. (x1, y1) that shows the brush square
// around image pixel (ix, iy) as far as it lies in the frame; false when no
// view pixel shows any of it.
static bool square_in_view(int ix, int iy, int *x0, int *y0, int *x1, int *y1)
{
    GdkWindow *window = img_drawing_area ? gtk_widget_get_window(img_drawing_area) : nullptr;
    if (!window || !img_pixbuf || brush_size <= 0)
        return false;
    const int c0 = std::max(ix - brush_size + 1, 0);
    const int c1 = std::min(ix + brush_size - 1, img_width - 1);
    const int r0 = std::max(iy - brush_size + 1, 0);
    const int r1 = std::min(iy + brush_size - 1, img_height - 1);
    // The frame sits centred as the view draws it.
    const int zw = gdk_pixbuf_get_width(img_pixbuf), zh = gdk_pixbuf_get_height(img_pixbuf);
    gint window_width = 0, window_height = 0;
    gdk_drawable_get_size(window, &window_width, &window_height);
    const int x_offset = (std::max(window_width, zw) - zw) / 2;
    const int y_offset = (std::max(window_height, zh) - zh) / 2;
    // The view columns showing image columns c0 .. c1, rows likewise.
    const int v0 = x_offset + (c0 * img_scale_x + 15) / 16;
    const int v1 = x_offset + ((c1 + 1) * img_scale_x + 15) / 16 - 1;
    const int w0 = y_offset + (r0 * img_scale_y + 15) / 16;
    const int w1 = y_offset + ((r1 + 1) * img_scale_y + 15) / 16 - 1;
    if (c0 > c1 || r0 > r1 || v0 > v1 || w0 > w1)
        return false;
    *x0 = v0, *x1 = v1, *y0 = w0, *y1 = w1;
    return true;
}

// The redraw of one brush stamp at view point (px, py). The rectangle
// measured from the pen size in view pixels can miss a column or row of the
// square between whole zooms (125 %, say), so it grows to take in every
// view pixel that shows a pixel of the square just stamped.
static void draw_brush(double px, double py)
{
    const int kx = (brush_size * img_scale_x) / 16, ky = (brush_size * img_scale_y) / 16;
    const int wr = (2 * brush_size * img_scale_x) / 16, hr = (2 * brush_size * img_scale_y) / 16;
    int x0 = static_cast<int>(px - kx + 1), y0 = static_cast<int>(py - ky + 1);
    int x1 = x0 + wr - 1, y1 = y0 + hr - 1;

    int ix, iy;
    view_to_image(static_cast<int>(px), static_cast<int>(py), &ix, &iy);
    int v0, w0, v1, w1;
    if (square_in_view(ix, iy, &v0, &w0, &v1, &w1)) {
        if (x0 > x1 || y0 > y1) {
            x0 = v0, x1 = v1, y0 = w0, y1 = w1;
        } else {
            x0 = std::min(x0, v0), x1 = std::max(x1, v1);
            y0 = std::min(y0, w0), y1 = std::max(y1, w1);
        }
    }
    if (x0 <= x1 && y0 <= y1)
        draw_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

static void stamp(double px, double py, int paint)
{
    paint_brush(static_cast<int>(px), static_cast<int>(py), brush_size, paint);
    draw_brush(px, py);
}

// A stamp around image pixel (ix, iy), redrawn where the view shows it.
static void stamp_pixel(int ix, int iy, int paint)
{
    paint_brush_pixel(ix, iy, brush_size, paint);
    int x0, y0, x1, y1;
    if (square_in_view(ix, iy, &x0, &y0, &x1, &y1))
        draw_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The segment from the stored stroke point to (x, y), one stamp per view
// pixel along the longer axis; the start point was stamped before.
static void segment_in_view_pixels(int x, int y, int paint)
{
    const int x0 = button_down_x, y0 = button_down_y;
    double step_x = 0, step_y = 0;
    const int dx = std::abs(x - x0), dy = std::abs(y - y0);
    if (dx > dy) {
        do {
            if (x0 < x) {
                step_x += 1;
                step_y += static_cast<double>(y0 - y) / (x0 - x);
            } else {
                step_x -= 1;
                step_y -= static_cast<double>(y0 - y) / (x0 - x);
            }
            stamp(x0 + step_x, y0 + step_y, paint);
        } while (x0 + step_x != x);
    } else {
        while (y0 + step_y != y) {
            if (y0 < y) {
                step_y += 1;
                step_x += static_cast<double>(x0 - x) / (y0 - y);
            } else {
                step_y -= 1;
                step_x -= static_cast<double>(x0 - x) / (y0 - y);
            }
            stamp(x0 + step_x, y0 + step_y, paint);
        }
    }
    // The accumulated minor offset can fall short of the end by rounding.
    stamp(x, y, paint);
}

// The same segment stepped over the image pixels under its ends, one stamp
// per pixel along the longer image axis (Bresenham), so that neighbouring
// stamps are at most one image pixel apart. Below 100 % a view pixel spans
// several image pixels, and stamps a view pixel apart would leave gaps in
// the marks that the view does not show.
static void segment_in_image_pixels(int x, int y, int paint)
{
    int ix, iy, end_x, end_y;
    view_to_image(button_down_x, button_down_y, &ix, &iy);
    view_to_image(x, y, &end_x, &end_y);
    if (ix == end_x && iy == end_y) {
        // A press, or a motion within one image pixel.
        stamp_pixel(end_x, end_y, paint);
        return;
    }
    const int dx = std::abs(end_x - ix), dy = -std::abs(end_y - iy);
    const int sx = ix < end_x ? 1 : -1, sy = iy < end_y ? 1 : -1;
    int err = dx + dy;
    while (ix != end_x || iy != end_y) {
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            ix += sx;
        }
        if (e2 <= dx) {
            err += dx;
            iy += sy;
        }
        stamp_pixel(ix, iy, paint);
    }
}

// One stroke segment from the stored stroke point to (x, y), which then
// becomes the stroke point.
static void draw_line(int x, int y, int paint)
{
    if (img_scale_x < 16 || img_scale_y < 16)
        segment_in_image_pixels(x, y, paint);
    else
        segment_in_view_pixels(x, y, paint);
    button_down_x = x;
    button_down_y = y;
}

static const guint any_button =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

// The pointer's position and buttons: a hint is answered by asking for the
// pointer, which also lets the next motion event come.
static void motion_position(GdkEventMotion *event, int *x, int *y, GdkModifierType *state)
{
    if (event->is_hint) {
        gdk_window_get_pointer(event->window, x, y, state);
    } else {
        *x = static_cast<int>(event->x);
        *y = static_cast<int>(event->y);
        *state = static_cast<GdkModifierType>(event->state);
    }
}

static gboolean button_press_event(GtkWidget * /*widget*/, GdkEventButton *event)
{
    const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
    button_num = static_cast<int>(event->button);
    // The press's own state says whether a button was already held. With
    // none held this is a new stroke, fill or move, whatever the flag kept
    // from earlier events says: the end of a stroke is seen only by a later
    // motion over the view, which need not have come. The extra events of a
    // double or triple click belong to the press just handled.
    if (event->type == GDK_BUTTON_PRESS && !(event->state & any_button))
        button_down = 0;
    // Presses of another button while one is held join the stroke's undo
    // step.
    if (button_down == 0)
        copy_mark_to_undo();
    if (fill_mode) {
        fill(x, y, button_num != 1);
        full_redraw();
    } else if (move_mode) {
        if (button_down == 1)
            return TRUE;
        button_down_x = x;
        button_down_y = y;
    } else {
        // With Shift a straight segment joins the previous stroke's end.
        // The press says whether Shift is down: a Shift let go over
        // another window never reaches the main window's key handler.
        const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
        if (!shift || button_down_x == -1000) {
            button_down_x = x;
            button_down_y = y;
        }
        draw_line(x, y, button_num == 1);
    }
    button_down = 1;
    return TRUE;
}

static gboolean motion_notify_event(GtkWidget * /*widget*/, GdkEventMotion *event)
{
    int x, y;
    GdkModifierType state;
    motion_position(event, &x, &y, &state);
    // A hint's own state is the one at the motion; the pointer read now may
    // already hold the button of a press still queued behind it, which
    // starts a stroke of its own. A button must be held at both.
    const guint held = state & event->state;
    if (!(held & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK))) {
        button_down = 0;
        return TRUE;
    }
    if (button_down != 1)
        return TRUE; // a drag that began outside the image view
    if (move_mode) {
        // Always the whole offset from the press, applied to the press's
        // snapshot, so that nothing accumulates.
        move_mark(((x - button_down_x) * 16) / img_scale_x,
                  ((y - button_down_y) * 16) / img_scale_y);
        full_redraw();
    } else if (!fill_mode) {
        draw_line(x, y, button_num == 1);
    }
    // A drag after a fill press does nothing more: the fill stored no
    // stroke point to draw from.
    return TRUE;
}

// Without a frame there is nothing to draw: the view keeps what it shows.
static gboolean img_expose_event(GtkWidget * /*widget*/, GdkEventExpose *event)
{
    if (img_pixbuf)
        draw_image(event->area.x, event->area.y, event->area.width, event->area.height);
    return FALSE;
}

static gboolean timeline_press_event(GtkWidget * /*widget*/, GdkEventButton *event)
{
    timeline_clicked(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
}

// Dragging along the strip with button 1 held selects every frame whose
// cell the pointer enters.
static gboolean timeline_motion_notify_event(GtkWidget * /*widget*/, GdkEventMotion *event)
{
    int x, y;
    GdkModifierType state;
    motion_position(event, &x, &y, &state);
    timeline_point(x, y);
    if (state & GDK_BUTTON1_MASK)
        timeline_clicked(x, y);
    return TRUE;
}

static gboolean timeline_expose_event(GtkWidget * /*widget*/, GdkEventExpose *event)
{
    draw_timeline(event->area.x, event->area.y, event->area.width, event->area.height);
    return FALSE;
}

// ---------------------------------------------------------------------------
// Palette list and color dialog

static void palette_change(GtkTreeSelection *selection, gpointer /*data*/)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    gchar *number = nullptr;
    gtk_tree_model_get(model, &iter, 0, &number, -1);
    mark_selected = atoi(number) - 1;
    g_free(number);

    if (colorseldlg) {
        const struct mark_palette &e = mark_palette[mark_selected];
        GdkColor color;
        color.pixel = 0;
        color.red = e.r * 256 + 128;
        color.green = e.g * 256 + 128;
        color.blue = e.b * 256 + 128;
        gtk_color_selection_set_current_color(colorsel, &color);
    }
    bc_set_current();
    level_set_current();
    if (highlight || preview)
        draw_image(0, 0, -1, -1);
}

// The name goes to the entry of the row that was edited: the selection may
// have moved on before the edit was committed.
static void palette_edited(GtkCellRendererText * /*renderer*/, gchar *path, gchar *new_text,
                           GtkTreeView *treeview)
{
    anything_modified = 1;
    GtkTreeModel *model = gtk_tree_view_get_model(treeview);
    GtkTreeIter iter;
    if (!model || !gtk_tree_model_get_iter_from_string(model, &iter, path))
        return;
    GtkTreePath *tree_path = gtk_tree_model_get_path(model, &iter);
    const int entry = gtk_tree_path_get_indices(tree_path)[0];
    gtk_tree_path_free(tree_path);
    if (entry < 0 || entry >= 255)
        return;
    // An edit that leaves the shown name as it was keeps the entry's own
    // bytes, which may not be UTF-8.
    if (palette_name_shown(entry) != new_text)
        set_palette_name(entry, new_text);
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, 2, palette_name_shown(entry).c_str(), -1);
}

static void color_changed(GtkWidget * /*widget*/, GtkColorSelection * /*colorsel*/) {}

static void color_response(GtkDialog * /*dialog*/, gint response_id, gpointer /*user_data*/)
{
    if (response_id == GTK_RESPONSE_CANCEL) {
        gtk_widget_destroy(colorseldlg);
        colorseldlg = nullptr;
    } else if (response_id == GTK_RESPONSE_OK) {
        anything_modified = 1;
        GdkColor color;
        gtk_color_selection_get_current_color(colorsel, &color);
        gtk_color_selection_set_previous_color(colorsel, &color);
        struct mark_palette &e = mark_palette[mark_selected];
        e.r = color.red >> 8;
        e.g = color.green >> 8;
        e.b = color.blue >> 8;
        update_color(mark_selected);
        draw_image(0, 0, -1, -1);
    }
}

static void color_destroy(GtkWidget * /*widget*/, gpointer /*data*/) { colorseldlg = nullptr; }

static void palette_event(gpointer /*priv*/)
{
    if (colorseldlg) {
        gtk_widget_destroy(colorseldlg);
        colorseldlg = nullptr;
        return;
    }
    const struct mark_palette &e = mark_palette[mark_selected];
    GdkColor color;
    color.pixel = 0;
    color.red = e.r * 256 + 128;
    color.green = e.g * 256 + 128;
    color.blue = e.b * 256 + 128;

    colorseldlg = gtk_color_selection_dialog_new("Select Color");
    colorsel = GTK_COLOR_SELECTION(
        gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(colorseldlg)));
    gtk_color_selection_set_previous_color(colorsel, &color);
    gtk_color_selection_set_current_color(colorsel, &color);
    g_signal_connect(colorsel, "color_changed", G_CALLBACK(color_changed), colorsel);
    g_signal_connect(colorseldlg, "response", G_CALLBACK(color_response), nullptr);
    g_signal_connect(colorseldlg, "destroy", G_CALLBACK(color_destroy), nullptr);
    gtk_widget_show(colorseldlg);
}

// ---------------------------------------------------------------------------
// Tables of the menus and the tool bar

struct my_menu_item {
    enum toggle_label label; // NONE, or the tool button the check item mirrors
    GtkWidget *widget;       // set when built
    const char *text;        // "" a separator, null ends the table
    void (*handler)(gpointer priv);
    const gchar *stock;      // GTK stock id, or null
};

struct my_menu {
    const char *text; // title with mnemonic, null ends the table
    struct my_menu_item *items;
};

struct paint_buttons {
    const guint8 *data; // icon; null ends the table
    GtkToggleButton *button; // set when built
    int toggle_state; // 1 for the one active tool
    int size;
    int move;
    int fill;
    const char *tooltip;
};

struct tool_buttons {
    enum toggle_label label; // the View check item the button mirrors
    GtkWidget *widget;       // set when built
    const guint8 *data;      // icon; null ends the table
    int toggle;              // 1: toggle button ("toggled"), 0: push button ("clicked")
    void (*handler)(GtkButton *button, gpointer index);
    GtkToggleButton **button; // a global that also receives the button, or null
    const char *tooltip;
};

static struct my_menu_item file_menu_items[] = {
    {TOGGLE_LABEL_NONE, nullptr, "Open", open_event, "gtk-open"},
    {TOGGLE_LABEL_NONE, nullptr, "Save", save_event, "gtk-save"},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Exit", exit_event, "gtk-quit"},
    {TOGGLE_LABEL_NONE, nullptr, nullptr, nullptr, nullptr},
};

static struct my_menu_item edit_menu_items[] = {
    {TOGGLE_LABEL_NONE, nullptr, "Undo", undo_event, "gtk-undo"},
    {TOGGLE_LABEL_NONE, nullptr, "Redo", redo_event, "gtk-redo"},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Copy", copy_event, "gtk-copy"},
    {TOGGLE_LABEL_NONE, nullptr, "Copy All", copy_all_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Paste", paste_event, "gtk-paste"},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Palette", palette_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Bright/Contrast", bc_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Adjust Levels", level_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Keyframe", keyframe_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "Clear", erase_event, "gtk-clear"},
    {TOGGLE_LABEL_NONE, nullptr, "Clear Color", erase_color_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, nullptr, nullptr, nullptr},
};

static struct my_menu_item view_menu_items[] = {
    {TOGGLE_LABEL_NONE, nullptr, "Zoom In", zoom_in_event, "gtk-zoom-in"},
    {TOGGLE_LABEL_NONE, nullptr, "Zoom Out", zoom_out_event, "gtk-zoom-out"},
    {TOGGLE_LABEL_NONE, nullptr, "Zoom 100", zoom_100_event, "gtk-zoom-100"},
    {TOGGLE_LABEL_ZOOMFIELDS, nullptr, "Zoom Field", zoom_field_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, "", dummy_event, nullptr},
    {TOGGLE_LABEL_HIGHLIGHT, nullptr, "Highlight color", show_highlighted_event, nullptr},
    {TOGGLE_LABEL_PREVIEW, nullptr, "Preview color", show_preview_event, nullptr},
    {TOGGLE_LABEL_RENDERED, nullptr, "Show colorized", show_colorized_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, nullptr, nullptr, nullptr},
};

static struct my_menu_item render_menu_items[] = {
    {TOGGLE_LABEL_NONE, nullptr, "Colorize Image", colorize_event, nullptr},
    {TOGGLE_LABEL_NONE, nullptr, nullptr, nullptr, nullptr},
};

static struct my_menu menus[] = {
    {"_File", file_menu_items},
    {"_Edit", edit_menu_items},
    {"_View", view_menu_items},
    {"_Render", render_menu_items},
    {nullptr, nullptr},
};

static struct paint_buttons paint_buttons[] = {
    {img_size_1, nullptr, 0, 1, 0, 0, "Set pen size to 1"},
    {img_size_3, nullptr, 1, 2, 0, 0, "Set pen size to 3"},
    {img_size_5, nullptr, 0, 3, 0, 0, "Set pen size to 5"},
    {img_size_9, nullptr, 0, 5, 0, 0, "Set pen size to 9"},
    {img_size_11, nullptr, 0, 6, 0, 0, "Set pen size to 11"},
    {img_size_19, nullptr, 0, 10, 0, 0, "Set pen size to 19"},
    {img_fill, nullptr, 0, 0, 0, 1, "FILL marked area"},
    {img_move, nullptr, 0, 0, 1, 0, "Move marked pixles"},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr},
};

static struct tool_buttons tool_buttons[] = {
    {TOGGLE_LABEL_NONE, nullptr, img_zoomin, 0, zoomin_button_clicked, nullptr, "Zoom in"},
    {TOGGLE_LABEL_NONE, nullptr, img_zoomout, 0, zoomout_button_clicked, nullptr, "Zoom out"},
    {TOGGLE_LABEL_NONE, nullptr, img_pal, 0, palette_button_clicked, nullptr, "Palette dialog"},
    {TOGGLE_LABEL_NONE, nullptr, img_bc, 0, bc_button_clicked, nullptr,
     "Brightness+Contrast dialog"},
    {TOGGLE_LABEL_HIGHLIGHT, nullptr, img_highlight, 1, highlight_button_toggled,
     &show_highlighted_button, "Highlight selected mark color"},
    {TOGGLE_LABEL_PREVIEW, nullptr, img_preview, 1, preview_button_toggled, &show_preview_button,
     "Show preview of selected mark color"},
    {TOGGLE_LABEL_RENDERED, nullptr, img_eye, 1, view_colorized_button_toggled,
     &show_colorized_button, "Show result of a rendered sequence"},
    {TOGGLE_LABEL_NONE, nullptr, img_col, 0, colorize_button_clicked, nullptr,
     "Colorize current image"},
    {TOGGLE_LABEL_NONE, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// The shell

std::string shown_name(const char *filename)
{
    gchar *shown = g_filename_display_name(filename);
    std::string out = shown;
    g_free(shown);
    return out;
}

void printerror(const char *fmt, ...)
{
    char message[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    // A name that is not UTF-8, or the cut at 4095 bytes, must not garble
    // the box.
    gchar *shown = g_utf8_make_valid(message, -1);

    GtkWidget *dialog =
        gtk_message_dialog_new(GTK_WINDOW(main_window), GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", shown);
    g_free(shown);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void main_destroy()
{
    if (anything_modified && !confirmed("Image has been changed, really quit?"))
        return;
    already_destroyed = 1;
    gtk_main_quit();
}

// The close request: TRUE keeps the window while the quit is not confirmed.
static gboolean destroy(GtkWidget * /*widget*/, GdkEvent * /*event*/, gpointer /*data*/)
{
    if (!already_destroyed)
        main_destroy();
    return already_destroyed ? FALSE : TRUE;
}

// A window that is already going away cannot be kept: end the loop.
static void main_window_destroyed(GtkWidget * /*widget*/, gpointer /*data*/)
{
    if (already_destroyed)
        return;
    already_destroyed = 1;
    gtk_main_quit();
}

void set_menu_toggel_by_label(enum toggle_label label, gboolean active)
{
    for (int m = 0; menus[m].text; m++)
        for (struct my_menu_item *item = menus[m].items; item->text; item++)
            if (item->label == label)
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), active);
}

void set_button_toggel_by_label(enum toggle_label label, gboolean active)
{
    for (int i = 0; tool_buttons[i].data; i++)
        if (tool_buttons[i].label == label)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tool_buttons[i].widget), active);
}

// The paint tools form a radio group: the recorded state of every row is
// written before its button is set, so the echoes return at once.
static void paint_button_toggled(GtkToggleButton *togglebutton, gpointer index)
{
    const int chosen = GPOINTER_TO_INT(index);
    if (paint_buttons[chosen].toggle_state == gtk_toggle_button_get_active(togglebutton))
        return;
    for (int i = 0; paint_buttons[i].button; i++) {
        if (i == chosen) {
            paint_buttons[i].toggle_state = 1;
            gtk_toggle_button_set_active(paint_buttons[i].button, TRUE);
            brush_size = paint_buttons[i].size;
            move_mode = paint_buttons[i].move;
            fill_mode = paint_buttons[i].fill;
        } else {
            paint_buttons[i].toggle_state = 0;
            gtk_toggle_button_set_active(paint_buttons[i].button, FALSE);
        }
    }
}

void create_menus(GtkWidget *menu_bar)
{
    for (int m = 0; menus[m].text; m++) {
        GtkWidget *menu = gtk_menu_new();
        for (struct my_menu_item *row = menus[m].items; row->text; row++) {
            GtkWidget *item;
            if (!row->text[0])
                item = gtk_separator_menu_item_new();
            else if (row->stock)
                item = gtk_image_menu_item_new_from_stock(row->stock, nullptr);
            else if (row->label != TOGGLE_LABEL_NONE)
                item = gtk_check_menu_item_new_with_label(row->text);
            else
                item = gtk_menu_item_new_with_label(row->text);
            row->widget = item;
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            g_signal_connect_swapped(item, "activate", G_CALLBACK(row->handler), item);
            gtk_widget_show(item);
        }
        GtkWidget *title = gtk_menu_item_new_with_mnemonic(menus[m].text);
        gtk_widget_show(title);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), title);
    }
}

static GtkWidget *icon_image(const guint8 *data)
{
    // GTK 2's own stock icons come in this inline format; gdk-pixbuf keeps
    // reading it although newer code is pointed elsewhere.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_inline(-1, data, FALSE, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_widget_show(image);
    return image;
}

static void pack_separator(GtkWidget *tool_box)
{
    GtkWidget *separator = gtk_vseparator_new();
    gtk_box_pack_start(GTK_BOX(tool_box), separator, FALSE, FALSE, 3);
    gtk_widget_show(separator);
}

static void create_tool_bar(GtkWidget *tool_box)
{
    for (int i = 0; paint_buttons[i].data; i++) {
        GtkWidget *button = gtk_toggle_button_new();
        gtk_container_add(GTK_CONTAINER(button), icon_image(paint_buttons[i].data));
        paint_buttons[i].button = GTK_TOGGLE_BUTTON(button);
        // Set before the handler is connected: nothing runs at start.
        if (paint_buttons[i].toggle_state == 1) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
            brush_size = paint_buttons[i].size;
        }
        g_signal_connect(button, "toggled", G_CALLBACK(paint_button_toggled), GINT_TO_POINTER(i));
        gtk_widget_set_tooltip_text(button, paint_buttons[i].tooltip);
        gtk_box_pack_start(GTK_BOX(tool_box), button, FALSE, FALSE, 2);
        gtk_widget_show(button);
    }

    for (int i = 0; tool_buttons[i].data; i++) {
        if (i == 0 || i == 2)
            pack_separator(tool_box);
        GtkWidget *image = icon_image(tool_buttons[i].data);
        GtkWidget *button;
        if (tool_buttons[i].toggle) {
            button = gtk_toggle_button_new();
            g_signal_connect(button, "toggled", G_CALLBACK(tool_buttons[i].handler), nullptr);
        } else {
            button = gtk_button_new();
            g_signal_connect(button, "clicked", G_CALLBACK(tool_buttons[i].handler), nullptr);
        }
        gtk_container_add(GTK_CONTAINER(button), image);
        tool_buttons[i].widget = button;
        if (tool_buttons[i].button)
            *tool_buttons[i].button = GTK_TOGGLE_BUTTON(button);
        gtk_widget_set_tooltip_text(button, tool_buttons[i].tooltip);
        gtk_box_pack_start(GTK_BOX(tool_box), button, FALSE, FALSE, 2);
        gtk_widget_show(button);
    }
}

static const GdkEventMask view_events = static_cast<GdkEventMask>(
    GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK |
    GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);

static void create_palette_list(GtkWidget *paned)
{
    GtkWidget *pal_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pal_scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_paned_pack1(GTK_PANED(paned), pal_scroll, FALSE, TRUE);
    gtk_widget_show(pal_scroll);

    palette_treeview = gtk_tree_view_new();
    gtk_widget_set_size_request(palette_treeview, 250, 400);
    gtk_widget_set_events(palette_treeview, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(palette_treeview, "enter_notify_event", G_CALLBACK(enter_palette_area),
                     nullptr);
    g_signal_connect(palette_treeview, "leave_notify_event", G_CALLBACK(leave_palette_area),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(pal_scroll), palette_treeview);
    gtk_widget_show(palette_treeview);

    GtkTreeView *view = GTK_TREE_VIEW(palette_treeview);
    GtkCellRenderer *number = gtk_cell_renderer_text_new();
    g_object_set(number, "editable", FALSE, nullptr);
    gtk_tree_view_insert_column_with_attributes(view, 0, "", number, "text", 0, nullptr);
    GtkCellRenderer *swatch = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_insert_column_with_attributes(view, 1, "", swatch, "pixbuf", 1, nullptr);
    GtkCellRenderer *name = gtk_cell_renderer_text_new();
    g_object_set(name, "editable", TRUE, nullptr);
    g_signal_connect(name, "edited", G_CALLBACK(palette_edited), palette_treeview);
    gtk_tree_view_insert_column_with_attributes(view, 2, "", name, "text", 2, nullptr);

    create_palette();

    g_signal_connect(gtk_tree_view_get_selection(view), "changed", G_CALLBACK(palette_change),
                     nullptr);
}

static void create_image_view(GtkWidget *paned)
{
    img_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(img_scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_paned_pack2(GTK_PANED(paned), img_scroll, TRUE, TRUE);
    gtk_widget_show(img_scroll);

    img_drawing_area = gtk_drawing_area_new();
    gtk_widget_set_events(img_drawing_area, view_events);
    g_signal_connect(img_drawing_area, "motion_notify_event", G_CALLBACK(motion_notify_event),
                     nullptr);
    g_signal_connect(img_drawing_area, "button_press_event", G_CALLBACK(button_press_event),
                     nullptr);
    g_signal_connect(img_drawing_area, "expose_event", G_CALLBACK(img_expose_event), nullptr);
    g_signal_connect(img_drawing_area, "enter_notify_event", G_CALLBACK(enter_drawing_area),
                     nullptr);
    g_signal_connect(img_drawing_area, "leave_notify_event", G_CALLBACK(leave_drawing_area),
                     nullptr);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(img_scroll), img_drawing_area);
    gtk_widget_show(img_drawing_area);
}

static void create_timeline_strip(GtkWidget *vbox)
{
    // Shown only while the frame list holds two or more frames.
    timeline_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(timeline_scroll), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_NEVER);
    gtk_box_pack_start(GTK_BOX(vbox), timeline_scroll, FALSE, FALSE, 0);

    timeline_drawing_area = gtk_drawing_area_new();
    gtk_widget_set_size_request(timeline_drawing_area, 10, 10);
    gtk_widget_set_events(timeline_drawing_area, view_events);
    g_signal_connect(timeline_drawing_area, "motion_notify_event",
                     G_CALLBACK(timeline_motion_notify_event), nullptr);
    g_signal_connect(timeline_drawing_area, "button_press_event",
                     G_CALLBACK(timeline_press_event), nullptr);
    g_signal_connect(timeline_drawing_area, "expose_event", G_CALLBACK(timeline_expose_event),
                     nullptr);
    g_signal_connect(timeline_drawing_area, "enter_notify_event", G_CALLBACK(enter_timeline_area),
                     nullptr);
    g_signal_connect(timeline_drawing_area, "leave_notify_event", G_CALLBACK(leave_timeline_area),
                     nullptr);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(timeline_scroll),
                                          timeline_drawing_area);
    gtk_widget_show(timeline_drawing_area);
}

void create_main_window()
{
    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(main_window, 400, 200);
    gtk_window_set_default_size(GTK_WINDOW(main_window), 800, 500);
    gtk_window_set_title(GTK_WINDOW(main_window), "Tintwell Version 0.2");
    gtk_container_set_border_width(GTK_CONTAINER(main_window), 2);
    g_signal_connect(main_window, "delete-event", G_CALLBACK(destroy), nullptr);
    g_signal_connect(main_window, "destroy", G_CALLBACK(main_window_destroyed), nullptr);
    g_signal_connect(main_window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(main_window, "key-release-event", G_CALLBACK(on_key_release), nullptr);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(main_window), vbox);
    gtk_widget_show(vbox);

    GtkWidget *menu_bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(vbox), menu_bar, FALSE, FALSE, 2);
    gtk_widget_show(menu_bar);
    create_menus(menu_bar);

    GtkWidget *tool_box = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), tool_box, FALSE, FALSE, 2);
    gtk_widget_show(tool_box);
    create_tool_bar(tool_box);

    GtkWidget *paned = gtk_hpaned_new();
    gtk_paned_set_position(GTK_PANED(paned), 250);
    gtk_box_pack_start(GTK_BOX(vbox), paned, TRUE, TRUE, 2);
    gtk_widget_show(paned);
    create_palette_list(paned);
    create_image_view(paned);

    create_timeline_strip(vbox);
    create_timeline(nullptr);

    img_label = GTK_LABEL(gtk_label_new(""));
    gtk_box_pack_start(GTK_BOX(vbox), GTK_WIDGET(img_label), FALSE, FALSE, 0);
    gtk_widget_show(GTK_WIDGET(img_label));

    gtk_widget_show(main_window);
}

int tintwell_main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    create_main_window();
    if (argc > 1) {
        create_timeline(argv[1]);
        if (frame_list)
            create_image(frame_list[timeline_selected].filename);
    }
    gtk_main();
    return 0;
}
