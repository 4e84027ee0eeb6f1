#ifndef TINTWELL_GUI_BRIGHTCONTRAST_H
#define TINTWELL_GUI_BRIGHTCONTRAST_H

#include <glib.h>

// Opens the Brightness + Contrast window for the selected palette entry,
// or closes it when it is open.
void bc_event(gpointer priv);

// Reloads the open window's sliders from the selected entry.
void bc_set_current();

#endif
