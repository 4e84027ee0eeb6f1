#include "gui/fill.h"

#include <cstdlib>

#include "gui/image.h"
#include "gui/palette.h"

namespace {

struct fill_state {
    unsigned char *layer;
    unsigned char *map; // 1 where the fill has set the pixel
    int width, height;
    unsigned char old_value, new_value;
    bool diagonal; // a mark patch is 8-connected, an unmarked area 4-connected
};

// Fills (px, py) when it lies in the frame and still holds the old value.
inline int try_pixel(fill_state &f, int px, int py)
{
    if (px < 0 || px >= f.width || py < 0 || py >= f.height)
        return 0;
    const size_t i = static_cast<size_t>(py) * f.width + px;
    if (f.layer[i] != f.old_value)
        return 0;
    f.layer[i] = f.new_value;
    f.map[i] = 1;
    return 1;
}

// One pass along row py in direction dx (1 left to right, -1 right to
// left), spreading from every filled pixel sideways, towards row py + dy
// and, for mark patches, diagonally. Pixels filled on the way are seen by
// the rest of the pass.
int pass(fill_state &f, int py, int dx, int dy)
{
    int filled = 0;
    const unsigned char *map_row = f.map + static_cast<size_t>(py) * f.width;
    const int first = dx > 0 ? 0 : f.width - 1;
    const int end = dx > 0 ? f.width : -1;
    for (int px = first; px != end; px += dx) {
        if (!map_row[px])
            continue;
        filled += try_pixel(f, px + dx, py);
        filled += try_pixel(f, px, py + dy);
        if (f.diagonal)
            filled += try_pixel(f, px + dx, py + dy);
    }
    return filled;
}

} // namespace

// Sweeps down and up over the frame until a pair of sweeps fills nothing
// more: no stack or queue, only one map byte per pixel.
void fill(int x, int y, int clear)
{
    if (!img_mark_buffer)
        return;
    int sx, sy;
    view_to_image(x, y, &sx, &sy);
    if (sx < 0 || sx >= img_width || sy < 0 || sy >= img_height)
        return;

    fill_state f;
    f.layer = img_mark_buffer;
    f.width = img_width;
    f.height = img_height;
    f.old_value = img_mark_buffer[static_cast<size_t>(sy) * img_width + sx];
    f.new_value = static_cast<unsigned char>(clear ? 0 : mark_selected + 1);
    if (f.old_value == f.new_value)
        return;
    f.diagonal = f.old_value != 0;

    unsigned char *img_fill_buffer = static_cast<unsigned char *>(
        std::calloc(static_cast<size_t>(img_width) * img_height, 1));
    if (!img_fill_buffer)
        return;
    f.map = img_fill_buffer;

    const size_t seed = static_cast<size_t>(sy) * img_width + sx;
    f.layer[seed] = f.new_value;
    f.map[seed] = 1;

    int filled;
    do {
        filled = 0;
        for (int py = 0; py < f.height; py++) {
            filled += pass(f, py, 1, 1);
            filled += pass(f, py, -1, 1);
        }
        for (int py = f.height - 1; py >= 0; py--) {
            filled += pass(f, py, 1, -1);
            filled += pass(f, py, -1, -1);
        }
    } while (filled > 0);

    std::free(img_fill_buffer);
}
