#ifndef TINTWELL_GUI_COLORIZE_H
#define TINTWELL_GUI_COLORIZE_H

// Renders the current frame from its marks and shows the result in a new
// Colorized window.
void colorize_image();

#endif
