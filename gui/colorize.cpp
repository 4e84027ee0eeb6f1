#include "gui/colorize.h"

// The render is not written yet.
void colorize_image() {}
