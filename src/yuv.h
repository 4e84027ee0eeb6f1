#ifndef TINTWELL_SRC_YUV_H
#define TINTWELL_SRC_YUV_H

// The one color model of the program: RGB <-> YUV (analogue TV, BT.601
// luminance weights) and the three levels that shape every displayed or
// written color. Values are doubles; R, G, B and Y run nominally 0 .. 1.

// Luminance window [black_level, white_level] (active when black_level > 0
// or white_level < 1) and the windowed luminance below which chrominance
// fades to nothing. Defaults 0, 1 and 0.2; only YUV -> RGB applies them.
extern double black_level;
extern double white_level;
extern double fade_level;

// One pixel, no levels, no clamping.
void rgb2yuv_pixle(double r, double g, double b, double *y, double *u, double *v);

// One pixel under the current levels, with the gamut clamp that keeps hue
// and luminance. The caller passes y within 0 .. 1.
void yuv2rgb_pixle(double y, double u, double v, double *r, double *g, double *b);

// Planar arrays: plane c of width * height doubles at offset
// c * width * height. src may equal dst (in-place); only the first three
// planes are read or written.
void rgb2yuv(double *src, double *dst, int width, int height);
void yuv2rgb(double *src, double *dst, int width, int height);

// A channel of 0 .. 1 as the byte every view, swatch and render shows:
// value * 255 truncated toward zero, then limited to 0 .. 255 (tested
// before the conversion, so no value overflows it; not a number gives 0).
inline unsigned char color_byte(double value)
{
    const double v = value * 255.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<unsigned char>(v);
}

#endif
