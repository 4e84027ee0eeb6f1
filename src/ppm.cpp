#include "src/ppm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <magick/api.h>

namespace {

// GraphicsMagick keeps a file name in a fixed field; a longer name would be
// cut and could name a different file, so it is refused instead.
bool copy_name(char (&field)[MaxTextExtent], const char *filename)
{
    size_t len = std::strlen(filename);
    if (len >= sizeof field)
        return false;
    std::memcpy(field, filename, len + 1);
    return true;
}

// Size in bytes of a width x height RGB byte buffer, or 0 when it cannot be
// represented (the dimensions must also fit the int width and height).
size_t rgb_bytes(unsigned long columns, unsigned long rows)
{
    const unsigned long max_dim = 0x7fffffffUL;
    if (columns == 0 || rows == 0 || columns > max_dim || rows > max_dim)
        return 0;
    if (columns > SIZE_MAX / 3 / rows)
        return 0;
    return static_cast<size_t>(columns) * rows * 3;
}

} // namespace

int load_img(int offset, unsigned char **buffer, int *width, int *height,
             const char *filename, int index)
{
    (void)index;
    int result = -1;

    InitializeMagick(nullptr);
    ImageInfo *info = CloneImageInfo(nullptr);
    ExceptionInfo exception;
    GetExceptionInfo(&exception);

    Image *image = nullptr;
    if (copy_name(info->filename, filename))
        image = ReadImage(info, &exception);

    if (image) {
        // Only the first image of a multi-image file is used.
        size_t bytes = rgb_bytes(image->columns, image->rows);
        unsigned char *pixels = nullptr;
        bool allocated = false;
        if (bytes == 0) {
            std::printf("failed to allocate image data\n");
            if (offset < 0)
                *buffer = nullptr;
        } else {
            *width = static_cast<int>(image->columns);
            *height = static_cast<int>(image->rows);
            if (offset < 0) {
                pixels = static_cast<unsigned char *>(std::malloc(bytes));
                *buffer = pixels;
                allocated = true;
                if (!pixels)
                    std::printf("failed to allocate image data\n");
            } else {
                pixels = *buffer;
            }
        }

        if (pixels) {
            if (DispatchImage(image, 0, 0, image->columns, image->rows, "RGB",
                              CharPixel, pixels, &exception) == MagickPass) {
                result = 0;
            } else if (allocated) {
                // Never hand out a frame of uninitialised bytes.
                std::free(pixels);
                *buffer = nullptr;
            }
        }
        DestroyImageList(image);
    }

    DestroyExceptionInfo(&exception);
    DestroyImageInfo(info);
    DestroyMagick();
    return result;
}

int save_img(unsigned char *buffer, int width, int height, const char *filename,
             int index)
{
    (void)index;
    int result = -1;

    InitializeMagick(nullptr);
    ImageInfo *info = CloneImageInfo(nullptr);
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    info->quality = 100;

    Image *image = nullptr;
    if (width > 0 && height > 0)
        image = ConstituteImage(static_cast<unsigned long>(width),
                                static_cast<unsigned long>(height), "RGB",
                                CharPixel, buffer, &exception);
    if (!image) {
        std::printf("failed to prepare to write image\n");
    } else if (!copy_name(image->filename, filename) || !WriteImage(info, image)) {
        std::printf("failed to write image\n");
    } else {
        result = 0;
    }

    if (image)
        DestroyImage(image);
    DestroyExceptionInfo(&exception);
    DestroyImageInfo(info);
    DestroyMagick();
    return result;
}

void img2array(unsigned char *img, int iw, int ih, double *array, int aw, int ah)
{
    const size_t plane = static_cast<size_t>(aw) * static_cast<size_t>(ah);
    for (int y = 0; y < ih; y++)
        for (int x = 0; x < iw; x++)
            for (int c = 0; c < 3; c++)
                array[c * plane + static_cast<size_t>(y) * aw + x] =
                    img[(static_cast<size_t>(y) * iw + x) * 3 + c] / 255.0;
}

void array2img(double *array, int aw, int ah, unsigned char *img, int iw, int ih)
{
    const size_t plane = static_cast<size_t>(aw) * static_cast<size_t>(ah);
    for (int y = 0; y < ih; y++)
        for (int x = 0; x < iw; x++)
            for (int c = 0; c < 3; c++) {
                double v = array[c * plane + static_cast<size_t>(y) * aw + x] * 255.0 + 0.5;
                // Clamp before converting: NaN or a double out of int range has
                // no defined conversion.
                int k = !(v > 0.0) ? 0 : v >= 255.0 ? 255 : static_cast<int>(v);
                img[(static_cast<size_t>(y) * iw + x) * 3 + c] = static_cast<unsigned char>(k);
            }
}
