#ifndef TINTWELL_GUI_TIMELINE_H
#define TINTWELL_GUI_TIMELINE_H

// The frame list of the opened sequence and the timeline strip under the
// image view.

#include <climits>

#include <gdk-pixbuf/gdk-pixbuf.h>

// One frame of the loaded list. Each name is held at its own length, so a
// long sequence costs about its names' bytes rather than PATH_MAX per frame;
// create_timeline allocates the names and destroy_timeline frees them.
struct frame_list {
    char *filename;     // full file name, at most PATH_MAX - 1 (4095) bytes
    int marked;         // 1 when a marked-frame file exists
    int keyframe;       // 1 when the frame is a keyframe
};

// The list (null while no file has been opened), its length and the index
// of the current frame. (The variable hides the struct's name: write
// "struct frame_list".)
extern struct frame_list *frame_list;
extern int timeline_frames;
extern int timeline_selected;

// The strip image: one cell of timeline_scale x timeline_height pixels per
// frame (RGB, no alpha), timeline_width pixels wide; null when none exists.
extern GdkPixbuf *timeline_pixbuf;
extern int timeline_scale;  // 10
extern int timeline_height; // 30
extern int timeline_width;

// Builds the frame list around filename (a numbered sequence or a single
// image; null gives the empty list), reads the marked flags, the sequence
// file and the first frame's palette file, and rebuilds the strip. The frame
// number is the digit run before the last "." of the base name. A base name
// without "." or a name longer than 4095 bytes is refused in an error box
// and everything stays as it was. A palette file that exists but cannot be
// read is reported in an error box. The caller then loads the selected
// frame.
void create_timeline(const char *filename);
// The refusal of create_timeline alone: true (and the error box shown) when
// filename cannot make a frame list, so that a caller can keep its document.
bool timeline_name_refused(const char *filename);
// Hides the strip and releases the list and the strip image.
void destroy_timeline();
// Copies a rectangle of the strip image to the strip's window.
void draw_timeline(int x, int y, int w, int h);
// Saves the work on old_frame while modified, then loads new_frame;
// 1 when it switched, 0 when there is no frame list or a write failed
// (shown in an error box with the reason; the current frame stays, still
// modified). A frame that failed to load can be left like any other; it has
// no marks to save.
int timeline_select_and_save(int old_frame, int new_frame);
// Shows the status text for the cell under strip position (x, y); 0.
int timeline_point(int x, int y);
void timeline_show_name(int frame);
// Selects the frame under strip position x; the switch's result, or 0.
int timeline_clicked(int x, int y);
void toggle_keyframe();
// Reads the keyframe flags from the "sequence" file in the first frame's
// folder, in chunks through a fixed buffer however long its lines are; 0,
// or -1 when it cannot be opened.
int load_sequence();
// Writes that file; 1 written, 0 nothing to write, -1 when it cannot be
// opened.
int save_sequence();

#endif
