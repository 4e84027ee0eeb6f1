#include "gui/image.h"

unsigned char *img_grey_buffer;
int img_width, img_height;
GdkPixbuf *img_pixbuf;
int img_scale_x = 16, img_scale_y = 16;
int anything_modified;
char imgfile[256];

unsigned char *img_mark_buffer;

unsigned char *img_mark_buffer_undo[20];
int button_down_x_undo[20], button_down_y_undo[20];
int undo_num, undo_current;

unsigned char *img_mark_buffer_copy;
int copy_width, copy_height;

// Frame loading and drawing are not written yet: the editor runs without a
// frame until then.
void create_image(const char * /*filename*/) {}
void create_or_reset_pixbuf(int /*resize*/) {}
void destroy_image() {}
void draw_image(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}

void paint_brush(int /*x*/, int /*y*/, int /*size*/, int /*paint*/) {}
void erase_mark(int /*index*/) {}
void move_mark(int /*x*/, int /*y*/) {}
void copy_mark_to_undo() {}
void copy_undo_to_mark(int /*redo*/) {}
void copy_color(int /*index*/) {}
void paste_color() {}
