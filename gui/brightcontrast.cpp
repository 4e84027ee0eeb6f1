#include "gui/brightcontrast.h"

// The Brightness + Contrast window is not written yet.
void bc_event(gpointer /*priv*/) {}
void bc_set_current() {}
