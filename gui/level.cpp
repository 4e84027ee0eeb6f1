#include "gui/level.h"

// The levels window is not written yet.
void level_event(gpointer /*priv*/) {}
void level_set_current() {}
