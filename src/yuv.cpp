#include "src/yuv.h"

double black_level = 0.0;
double white_level = 1.0;
double fade_level = 0.2;

void rgb2yuv_pixle(double r, double g, double b, double *y, double *u, double *v)
{
    double ly = 0.299 * r + 0.587 * g + 0.114 * b;
    *y = ly;
    *u = (b - ly) * 0.492;
    *v = (r - ly) * 0.877;
}

namespace {

void inverse(double y, double u, double v, double *r, double *g, double *b)
{
    *r = y + v / 0.877;
    *g = y - 0.395 * u - 0.581 * v;
    *b = y + u / 0.492;
}

} // namespace

void yuv2rgb_pixle(double y, double u, double v, double *r, double *g, double *b)
{
    // Levels that leave no usable window paint every pixel one color, so the
    // user sees at once that the levels are wrong.
    if (black_level > 0.999) {
        *r = *g = *b = 1.0;
        return;
    }
    if (white_level < 0.001) {
        *r = *g = *b = 0.0;
        return;
    }
    if (white_level - black_level < 0.001) {
        *r = 1.0;
        *g = 0.0;
        *b = 1.0;
        return;
    }

    const bool window = black_level > 0.0 || white_level < 1.0;
    if (window) {
        double ny = (y - black_level) / (white_level - black_level);
        if (ny < 0.0 || ny > 1.0) {
            // Outside the window the pixel stays grey at its own luminance.
            *r = *g = *b = y;
            return;
        }
        y = ny;
    }

    if (y < fade_level && fade_level > 0.001) {
        double fade = y / fade_level;
        u *= fade;
        v *= fade;
    }

    double cr, cg, cb;
    inverse(y, u, v, &cr, &cg, &cb);

    // Gamut clamps: each scales U and V by one common factor, so hue and
    // luminance stay and only saturation shrinks. A zero divisor can only
    // come from a luminance outside 0 .. 1, where no chrominance can help;
    // the pixel then becomes grey.
    if (cg > 1.0 || cg < 0.0) {
        double uv = 0.395 * u + 0.581 * v;
        double nuv = cg > 1.0 ? y - 1.0 : y - 0.0;
        if (uv != 0.0) {
            u = u * nuv / uv;
            v = v * nuv / uv;
        } else {
            u = v = 0.0;
        }
        inverse(y, u, v, &cr, &cg, &cb);
    }
    if (cr > 1.0 || cr < 0.0) {
        double nv = cr > 1.0 ? (1.0 - y) * 0.877 : (0.0 - y) * 0.877;
        if (v != 0.0) {
            u = u * nv / v;
            v = nv;
        } else {
            u = v = 0.0;
        }
        inverse(y, u, v, &cr, &cg, &cb);
    }
    if (cb > 1.0 || cb < 0.0) {
        double nu = cb > 1.0 ? (1.0 - y) * 0.492 : (0.0 - y) * 0.492;
        if (u != 0.0) {
            v = v * nu / u;
            u = nu;
        } else {
            u = v = 0.0;
        }
        inverse(y, u, v, &cr, &cg, &cb);
    }

    if (window) {
        double span = white_level - black_level;
        cr = cr * span + black_level;
        cg = cg * span + black_level;
        cb = cb * span + black_level;
    }
    *r = cr;
    *g = cg;
    *b = cb;
}

// One flat run over the pixels; each pixel's three values are read before
// its results are written, which makes src == dst safe.
void rgb2yuv(double *src, double *dst, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = static_cast<long>(width) * height;
    for (long i = 0; i < n; i++) {
        double y, u, v;
        rgb2yuv_pixle(src[i], src[n + i], src[2 * n + i], &y, &u, &v);
        dst[i] = y;
        dst[n + i] = u;
        dst[2 * n + i] = v;
    }
}

void yuv2rgb(double *src, double *dst, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = static_cast<long>(width) * height;
    for (long i = 0; i < n; i++) {
        double r, g, b;
        yuv2rgb_pixle(src[i], src[n + i], src[2 * n + i], &r, &g, &b);
        dst[i] = r;
        dst[n + i] = g;
        dst[2 * n + i] = b;
    }
}
