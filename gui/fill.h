#ifndef TINTWELL_GUI_FILL_H
#define TINTWELL_GUI_FILL_H

// Flood fill of the mark layer from the view point (x, y) with the selected
// entry's mark, or with 0 when clear is non-zero.
void fill(int x, int y, int clear);

#endif
