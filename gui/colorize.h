#ifndef TINTWELL_GUI_COLORIZE_H
#define TINTWELL_GUI_COLORIZE_H

// The render: the current frame and its marks through the solver into a new
// Colorized window, from which the result can be saved.

#include <climits>

#include <gtk/gtk.h>

// One Colorized window; allocated when the window is built, freed by its
// "destroy" handler, and handed to the window's handlers as user data.
struct colorize_priv {
    GtkWidget *window;
    GdkPixbuf *pixbuf; // the rendered image (RGB, 8 bits); the reference is ours
    int width;         // the frame's width
    int height;        // the frame's height, twice it under field zoom
    char filename[256]; // proposed name: "colorized_" + the frame's base name
    char folder[PATH_MAX]; // the frame's folder with its trailing '/', or empty
};

// Renders the current frame from its marks and shows the result in a new
// Colorized window. Does nothing without a loaded frame; a frame under 5 x 5
// pixels and every failure are reported in an error box, and no array of the
// solver is left alive on any path.
void colorize_image();

// The Colorized window's "destroy" and "key_press_event" handlers: Ctrl+q and
// Ctrl+w close the window.
void colorize_destroy(GtkWidget *widget, gpointer priv);
gboolean colorize_key_press(GtkWidget *widget, GdkEventKey *event, gpointer priv);

#endif
