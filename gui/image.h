#ifndef TINTWELL_GUI_IMAGE_H
#define TINTWELL_GUI_IMAGE_H

// The current frame in the image view (loading, zoom, drawing) and its mark
// layer with the undo ring and the copy buffer.

#include <gdk-pixbuf/gdk-pixbuf.h>

// Current frame.
extern unsigned char *img_grey_buffer; // RGB bytes as loaded, or null
extern int img_width, img_height;
extern GdkPixbuf *img_pixbuf; // the zoomed view as last composed, or null
extern int img_scale_x, img_scale_y; // zoom in sixteenths (16 = 100 %)
extern int anything_modified; // the document's modified flag
extern char imgfile[256]; // the path loaded last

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
void create_image(const char *filename);
void create_or_reset_pixbuf(int resize);
void destroy_image();
// Recomposes and draws a rectangle of the image view; negative w or h stand
// for the window's width or height, so (0, 0, -1, -1) redraws it all.
void draw_image(int x, int y, int w, int h);

// Mark-layer editing; none of these redraws.
void paint_brush(int x, int y, int size, int paint);
void erase_mark(int index);
void move_mark(int x, int y);
void copy_mark_to_undo();
void copy_undo_to_mark(int redo);
void copy_color(int index);
void paste_color();

#endif
