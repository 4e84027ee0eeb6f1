// Looking at arrays rather than solving: copying a block of one array into
// another, and drawing lines and the vectors of a pair of flow fields.
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "lib/multigrid.h"
#include "lib/solver_arrays.h"

namespace {

// Extent i of an array, 1 where it has fewer.
long long extent(const darray_t *array, int i)
{
    return i < array->ndimensions ? array->dimension[i] : 1;
}

// The frames of an array read as [w][h][k]; none when it holds no data (a
// zero extent past the third).
long long frames(const darray_t *array)
{
    return array->size ? extent(array, 2) : 0;
}

// The vector of field element p from (x, y): the horizontal end rounded,
// the vertical one dy + 0.5 truncated. A vector whose end is no pixel
// position at all (not finite, or beyond any frame) is not drawn.
void draw_vector(double *frame, int w, int h, int x, int y, solver::flow_plane f, size_t p, double color)
{
    const double ex = x + std::round(f.dx[p]);
    const double ey = y + std::trunc(f.dy[p] + 0.5);
    const double limit = 1 << 30;
    if (!(std::fabs(ex) < limit && std::fabs(ey) < limit))
        return;
    draw_line(frame, w, h, x, y, (int)ex, (int)ey, color);
}

}  // namespace

void paste(const darray_t *src, darray_t *dst, int xoff, int yoff, int zoff)
{
    const long long ws = extent(src, 0), hs = extent(src, 1), ks = frames(src);
    const long long wd = extent(dst, 0), hd = extent(dst, 1), kd = frames(dst);
    if (ws == 0 || hs == 0 || ks == 0)
        return;
    // Refused as a whole rather than clipped: a misplaced block shows up as
    // missing, not as a partial copy that looks right.
    if (xoff < 0 || yoff < 0 || zoff < 0 || xoff + ws > wd || yoff + hs > hd || zoff + ks > kd)
        return;
    for (long long z = 0; z < ks; z++)
        for (long long y = 0; y < hs; y++)
            for (long long x = 0; x < ws; x++)
                dst->data[(x + xoff) + wd * ((y + yoff) + hd * (z + zoff))] = src->data[x + ws * (y + hs * z)];
}

void draw_line(double *ptr, int w, int h, int x0, int y0, int x1, int y1, double color)
{
    // Wide enough that far end points cannot overflow the error terms.
    long long x = x0, y = y0;
    const long long dx = std::llabs((long long)x1 - x0);
    const long long dy = std::llabs((long long)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    long long err = dx - dy;
    for (;;) {
        if (x > 0 && x < w && y > 0 && y < h)
            ptr[x + (long long)w * y] = color;
        if (x == x1 && y == y1)
            break;
        const long long e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void draw_flow(darray_t *dst, const darray_t *flow, const darray_t *flow_i)
{
    if (!dst || !flow || !flow_i)
        return;
    if (flow->ndimensions != 4 || flow_i->ndimensions != 4 || flow->dimension[3] != 2)
        return;
    for (int i = 0; i < 4; i++)
        if (flow->dimension[i] != flow_i->dimension[i])
            return;
    const int ws = flow->dimension[0];
    const int hs = flow->dimension[1];
    const int ks = flow->dimension[2];
    if (ks == 0)
        return;  // one frame: no vectors
    if (frames(dst) < (long long)ks + 1)
        return;
    const int wd = (int)extent(dst, 0);
    const int hd = (int)extent(dst, 1);
    const size_t dst_plane = (size_t)wd * (size_t)hd;

    for (int z = 0; z <= ks; z++) {
        double *frame = dst->data + dst_plane * (size_t)z;
        for (int y = 2; y < hs - 1; y += 4)
            for (int x = 2; x < ws - 1; x += 4) {
                const size_t p = (size_t)x + (size_t)ws * (size_t)y;
                if (z < ks)
                    draw_vector(frame, wd, hd, x, y, solver::plane_of(flow, z), p, 1.0);
                // Drawn second, so it wins where the two overlap.
                if (z > 0)
                    draw_vector(frame, wd, hd, x, y, solver::plane_of(flow_i, z - 1), p, 0.0);
            }
    }
}
