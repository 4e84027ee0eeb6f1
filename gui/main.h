#ifndef TINTWELL_GUI_MAIN_H
#define TINTWELL_GUI_MAIN_H

// The editor's shell: start-up, the main window with its menus and tool
// bar, the paint tools, the View flags, the error box and quitting.

#include <string>

#include <gtk/gtk.h>

// Ties a View check item to the tool toggle button that mirrors it.
enum toggle_label {
    TOGGLE_LABEL_NONE = 0, // a row without a toggle
    TOGGLE_LABEL_HIGHLIGHT,
    TOGGLE_LABEL_PREVIEW,
    TOGGLE_LABEL_RENDERED,
    TOGGLE_LABEL_ZOOMFIELDS
};

// Widgets of the main window; they live until the process ends.
extern GtkWidget *main_window;
extern GtkWidget *img_drawing_area; // the image view
extern GtkWidget *img_scroll;
extern GtkWidget *palette_treeview; // the palette list
extern GtkWidget *timeline_drawing_area; // the timeline strip
extern GtkWidget *timeline_scroll;
extern GtkLabel *img_label; // the status label
extern GtkToggleButton *show_highlighted_button;
extern GtkToggleButton *show_preview_button;
extern GtkToggleButton *show_colorized_button;

// View flags, 0 or 1.
extern int highlight; // marks of the selected entry shown highlighted
extern int preview;   // the selected entry's color previewed on the frame
extern int rendered;  // the rendered view (only with two or more frames)

// Paint-tool state: exactly one paint tool is active.
extern int brush_size; // the brush is 2 * brush_size - 1 image pixels wide
extern int move_mode;
extern int fill_mode;

// The stored stroke point in the image view's window coordinates, where the
// last stroke segment ended or the current move was pressed; x -1000: none
// yet. Every undo snapshot keeps the pair and every undo or redo restores it.
extern int button_down_x, button_down_y;

// 1 while a stroke, fill or move is in progress: from a press on the image
// view until the first motion over it with none of the buttons 1 to 3 held,
// the next press without a button held before it, or the next frame load.
extern int button_down;
extern int button_num;    // the last press's button: 1 paints, others erase
// A Shift key is down, as the main window saw it; the stroke reads Shift
// from the press event instead.
extern int shift_pressed;

// Where the pointer is; the main window's keys act only over the image view
// or the timeline strip, and never while a text field has the focus.
extern int mouse_over_drawing_area;
extern int mouse_over_timeline_area;
extern int mouse_over_palette_area;

// The open "Select Color" dialog, or null; its color selection is used only
// while the dialog is open.
extern GtkWidget *colorseldlg;
extern GtkColorSelection *colorsel;

// The process entry: initialises GTK, builds and shows the main window,
// opens the frame named by the first argument, runs the main loop.
// Returns 0. The program's main() only calls this.
int tintwell_main(int argc, char **argv);

// Builds the main window with its whole widget tree and shows it (start-up
// before any frame is opened). GTK must be initialised.
void create_main_window();

void create_menus(GtkWidget *menu_bar);

// Shows a printf-style message in a modal error box over the main window;
// the text is cut to 4095 characters and shown literally.
void printerror(const char *fmt, ...) G_GNUC_PRINTF(1, 2);
// A file name as the user is shown it: valid UTF-8 whatever bytes the name
// has on disk.
std::string shown_name(const char *filename);

// Quits: asks "Image has been changed, really quit?" while the document is
// modified; any answer but OK keeps everything as it was.
void main_destroy();

// Keep a View check item and its tool button in step; called only with
// the HIGHLIGHT, PREVIEW and RENDERED labels.
void set_menu_toggel_by_label(enum toggle_label label, gboolean active);
void set_button_toggel_by_label(enum toggle_label label, gboolean active);

#endif
