#include "gui/fill.h"

void fill(int /*x*/, int /*y*/, int /*clear*/) {}
