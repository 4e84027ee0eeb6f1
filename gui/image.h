#ifndef TINTWELL_GUI_IMAGE_H
#define TINTWELL_GUI_IMAGE_H

// The current frame in the image view (loading, zoom, drawing) and its mark
// layer with the undo ring and the copy buffer.

#include <climits>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

// Current frame.
extern unsigned char *img_grey_buffer; // RGB bytes as loaded, or null
extern int img_width, img_height;
extern GdkPixbuf *img_pixbuf; // the zoomed view as last composed, or null
extern int img_scale_x, img_scale_y; // zoom in sixteenths (16 = 100 %)
extern int anything_modified; // the document's modified flag
extern char imgfile[PATH_MAX]; // the path loaded last

// Mark layer: img_width * img_height bytes, 0 unmarked, k entry k - 1;
// null while no frame is loaded.
extern unsigned char *img_mark_buffer;

// Undo ring of 20 snapshots, each with its stroke point.
extern unsigned char *img_mark_buffer_undo[20];
extern int button_down_x_undo[20], button_down_y_undo[20];
extern int undo_num, undo_current;

// Copy buffer and the size of the frame it was taken from.
extern unsigned char *img_mark_buffer_copy;
extern int copy_width, copy_height;

// Frame view.
// Makes the named frame current (in the rendered view its colorized frame
// file) with its marks; clears anything_modified. A grey frame that cannot
// be read is reported in an error box and leaves no frame, of size 0 x 0; a
// missing colorized frame shows a black 16 x 16 placeholder without a mark
// layer. A marks file that exists but cannot be read is reported in an
// error box.
void create_image(const char *filename);
// Rebuilds the view pixbuf and the view's size request for the current
// zoom; with resize non-zero it first lowers the zoom and grows the main
// window so that the frame fits the screen.
void create_or_reset_pixbuf(int resize);
// Releases the frame buffer, the mark layer, the undo slots and the view
// pixbuf. The copy buffer stays.
void destroy_image();
// Recomposes and draws a rectangle of the image view; negative w or h stand
// for the window's width or height, so (0, 0, -1, -1) redraws it all.
void draw_image(int x, int y, int w, int h);

// The image pixel under view point (x, y) of the image view, which shows
// the frame centred (the result may lie outside the frame).
void view_to_image(int x, int y, int *ix, int *iy);

// The colorized frame file of a frame: its folder, "colorized_", its base
// name. False when that would exceed 4095 bytes (no such file is then read
// or written).
bool colorized_frame_name(const char *filename, std::string &name);

// Mark-layer editing; none of these redraws, and without a mark layer none
// changes anything.
// Stamps the square of 2 * size - 1 image pixels around the pixel under
// view point (x, y), clipped to the frame: mark_selected + 1, or 0 when
// paint is 0.
void paint_brush(int x, int y, int size, int paint);
// The same square around image pixel (ix, iy), which may lie outside the
// frame: below 100 % not every image pixel lies under a view point.
void paint_brush_pixel(int ix, int iy, int size, int paint);
// index 0: removes every mark; else the marks of value index.
void erase_mark(int index);
// The layer becomes the snapshot taken at the move's press shifted by
// (x, y) image pixels.
void move_mark(int x, int y);
// Takes an undo snapshot with the stroke point and sets anything_modified;
// without a mark layer it does neither.
void copy_mark_to_undo();
// 0: Undo one step; non-zero: Redo one step.
void copy_undo_to_mark(int redo);
// Copy buffer from the layer: index 0 all marks, else only value index.
void copy_color(int index);
// Writes the copy buffer's marks over the layer; a copy of another frame
// size is refused in an error box.
void paste_color();

#endif
