#ifndef TINTWELL_GUI_ADJUST_H
#define TINTWELL_GUI_ADJUST_H

#include <gtk/gtk.h>

// The frame that the Brightness + Contrast and the levels windows share:
// the window with its File > Close menu and close keys, labelled sliders,
// and the row of Reset and Apply buttons. Each window keeps its own pointer
// (null while it is closed) and its own adjustments.

// Destroys the window that *window holds, if any, and clears *window; true
// when there was one.
bool adjust_close(GtkWidget **window);

// Builds a window 500 wide and as high as its contents, titled title, into
// *window. Every way the window ends (File > Close, Ctrl+q or Ctrl+w, the
// window manager, adjust_close) clears *window. Returns the vertical box
// that holds its menu bar, for the sliders.
GtkWidget *adjust_window_new(GtkWidget **window, const char *title);

// Packs a label and, below it, a horizontal scale on a new adjustment of
// value, lower and upper, with step, page and page size 1. The adjustment
// ends with the window.
GtkObject *adjust_add_slider(GtkWidget *box, const char *label, double value, double lower,
                             double upper);

// Loads a slider. A value beyond the bounds (possible from a palette file)
// is clamped by the adjustment to lower .. upper; a value that is not a
// number would pass the clamp, so it loads as the neutral value instead.
void adjust_load_slider(GtkObject *adj, double value, double neutral);

// Stores the slider's value / scale into *value and returns true, unless it
// is not a finite number: then *value keeps its value.
bool adjust_read_slider(GtkObject *adj, double scale, double *value);

// Packs the button row (Reset, then Apply at the right edge) below the
// sliders and shows the window.
void adjust_window_show(GtkWidget *window, GtkWidget *box, void (*reset)(gpointer *),
                        void (*apply)(gpointer *));

#endif
