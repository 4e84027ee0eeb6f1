#ifndef TINTWELL_GUI_LEVEL_H
#define TINTWELL_GUI_LEVEL_H

#include <glib.h>

// Opens the levels window, or closes it when it is open.
void level_event(gpointer priv);

// Reloads the open window's sliders from the levels.
void level_set_current();

#endif
