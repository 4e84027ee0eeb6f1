#ifndef TINTWELL_SRC_PPM_H
#define TINTWELL_SRC_PPM_H

#include <string>

// Image files through GraphicsMagick, and RGB byte buffers <-> planar arrays.
//
// RGB byte buffer: width * height * 3 bytes, rows top to bottom, R, G, B per
// pixel, no row padding; channel c of pixel (x, y) at (y * width + x) * 3 + c.
// Planar array: plane c (R, G, B or Y, U, V) of aw * ah doubles at offset
// c * aw * ah, element (x, y) at c * aw * ah + y * aw + x.

// Reads the first image of filename. offset < 0: a new buffer is malloc'ed
// and stored through *buffer (the caller frees it); offset >= 0: the pixels
// go into the buffer *buffer already points to. index is unused (pass 0).
// Returns 0 on success, -1 on failure; on a read failure width, height and
// *buffer are left untouched.
int load_img(int offset, unsigned char **buffer, int *width, int *height,
             const char *filename, int index);

// load_img that also says, on a refusal, why: in words for the user. The
// reason is empty for a file that simply cannot be read or decoded.
int load_img_reason(int offset, unsigned char **buffer, int *width, int *height,
                    const char *filename, std::string &reason);

// Writes an RGB byte buffer at quality 100, the format chosen from the name.
// index is unused (pass 0). Returns 0 on success, -1 on failure. The file is
// replaced only by a complete write: on failure a file that was there is
// kept as it was.
int save_img(unsigned char *buffer, int width, int height, const char *filename,
             int index);

// save_img that also says, on failure, why: in words for the user.
int save_img_reason(unsigned char *buffer, int width, int height, const char *filename,
                    std::string &reason);

// Byte buffer of iw * ih pixels into the top left corner of a planar array
// of aw * ah per plane (aw >= iw, ah >= ih); values byte / 255.
void img2array(unsigned char *img, int iw, int ih, double *array, int aw, int ah);

// The reverse: value * 255 + 0.5 truncated, clamped to 0 .. 255.
void array2img(double *array, int aw, int ah, unsigned char *img, int iw, int ih);

#endif
