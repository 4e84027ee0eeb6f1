#ifndef TINTWELL_GUI_PALETTE_H
#define TINTWELL_GUI_PALETTE_H

// The palette list beside the image view: defaults of the palette table,
// the rows' swatches and the selected entry.

#include <string>

#include "src/mark.h" // the table mark_palette[255]

// The selected palette entry, counted from 0; marks of it hold the value
// mark_selected + 1. Only the palette list's selection changes it.
extern int mark_selected;

// The small sun painted in red over a swatch's corner while its entry has a
// brightness other than 0 or a contrast other than 1: 11 rows of 11
// characters, '*' for a set pixel.
extern const char bc_pic[11][12];

// Sets the palette's defaults and builds the palette list's store; once, at
// start-up, after palette_treeview and its columns exist.
void create_palette();

// Redraws row entry's swatch and shows its name; a missing row is ignored.
void update_color(int entry);

// Stores text as the name of entry, in the form the palette file can hold:
// double quotes and control characters become blanks, and the name is cut
// to 63 bytes at a character boundary.
void set_palette_name(int entry, const char *text);

// The name of entry as the palette list shows it: valid UTF-8, whatever
// bytes the name holds.
std::string palette_name_shown(int entry);

#endif
