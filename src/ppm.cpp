#include "src/ppm.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>
#include <magick/api.h>

#include "src/image_guard.h"
#include "src/replace_file.h"

namespace {

// GraphicsMagick keeps a file name in a fixed field, shorter than the
// paths the system takes. A longer name is never cut (it could name a
// different file): the file is read or written here, and the library is
// given only what chooses the format, the "FORMAT:" prefix and base name.
bool copy_name(char (&field)[MaxTextExtent], const char *filename)
{
    size_t len = std::strlen(filename);
    if (len >= sizeof field)
        return false;
    std::memcpy(field, filename, len + 1);
    return true;
}

// The length of a "FORMAT:" prefix of filename, 0 without one.
size_t format_prefix(const char *filename)
{
    size_t n = 0;
    while (g_ascii_isalnum(filename[n]))
        n++;
    return n > 0 && filename[n] == ':' ? n + 1 : 0;
}

// What the library is given of a name: all of it when it fits its field,
// else the prefix and the base name; false when even those do not fit.
bool format_name(char (&field)[MaxTextExtent], const char *filename)
{
    if (copy_name(field, filename))
        return true;
    const size_t prefix = format_prefix(filename);
    const char *slash = std::strrchr(filename + prefix, '/');
    std::string shortened(filename, prefix);
    shortened += slash ? slash + 1 : filename + prefix;
    return copy_name(field, shortened.c_str());
}

// The whole file, for a name too long for the library to open itself.
bool read_whole_file(const char *filename, std::vector<unsigned char> &data)
{
    FILE *f = std::fopen(filename, "rb");
    if (!f)
        return false;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok && !data.empty();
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

// True when the decoder said that the image data ended before the image
// did: libjpeg then fills the missing rows with grey and only warns,
// "Premature end of JPEG file" when the file ends, "Corrupt JPEG data:
// premature end of data segment" when a scan does.
bool data_ended_early(const ExceptionInfo &exception)
{
    if (exception.severity != CorruptImageWarning || !exception.reason)
        return false;
    gchar *reason = g_ascii_strdown(exception.reason, -1);
    bool ended = std::strstr(reason, "premature end of") != nullptr;
    g_free(reason);
    return ended;
}

// The image's pixels as 8-bit R, G, B. A colour conversion leaves values
// between the 8-bit levels, which the library's own 8-bit copy would cut
// down; they are rounded instead, so that a file saved and opened again
// keeps its colours.
bool copy_pixels(Image *image, bool converted, unsigned char *pixels, ExceptionInfo *exception)
{
    if (!converted)
        return DispatchImage(image, 0, 0, image->columns, image->rows, "RGB", CharPixel,
                             pixels, exception) == MagickPass;
    const size_t row_values = static_cast<size_t>(image->columns) * 3;
    std::vector<unsigned short> row(row_values);
    for (unsigned long y = 0; y < image->rows; y++) {
        if (DispatchImage(image, 0, static_cast<long>(y), image->columns, 1, "RGB", ShortPixel,
                          row.data(), exception) != MagickPass)
            return false;
        unsigned char *out = pixels + y * row_values;
        for (size_t i = 0; i < row_values; i++)
            out[i] = static_cast<unsigned char>((row[i] * 255U + 32767U) / 65535U);
    }
    return true;
}

// Applies change to the red, green and blue sample of every pixel.
template <typename Change>
bool change_samples(Image *image, Change change)
{
    for (unsigned long y = 0; y < image->rows; y++) {
        PixelPacket *q = GetImagePixels(image, 0, static_cast<long>(y), image->columns, 1);
        if (!q)
            return false;
        for (unsigned long x = 0; x < image->columns; x++, q++) {
            change(q->red);
            change(q->green);
            change(q->blue);
        }
        if (!SyncImagePixels(image))
            return false;
    }
    return true;
}

// The library's conversion from Cineon log values looks the top code, 1023,
// up in a table entry it never fills: such samples (a scan's clipped
// highlights) came in black or as whatever the heap held. Every code from
// 686 up is already white, so they are taken as code 1022.
bool clip_top_log_code(Image *image)
{
    const unsigned top = 1022U * 64U + 63U; // code 1022's last 16-bit value
    return change_samples(image, [top](Quantum &q) {
        if (ScaleQuantumToShort(q) > top)
            q = ScaleShortToQuantum(top);
    });
}

// The library is refused anything but a raster image: a drawing, a page
// description or a script names other files or runs a program, and would
// show or fetch what the frame's name does not. The format is checked
// before anything is decoded, and the decoder that ran is checked after.
Image *read_raster(ImageInfo *info, const char *filename, std::string &reason,
                   ExceptionInfo *exception)
{
    const char *path = filename + format_prefix(filename);
    // A name that starts with '@' is taken by the library for a list of
    // other files to read: such a file is read here, as it is named.
    const bool whole_name = copy_name(info->filename, filename) && path[0] != '@';
    std::vector<unsigned char> data;
    if (!whole_name) {
        if (!format_name(info->filename, filename) || !read_whole_file(path, data))
            return nullptr;
        const size_t prefix = format_prefix(info->filename);
        char *base = info->filename + prefix;
        const size_t skip = std::strspn(base, "@");
        std::memmove(base, base + skip, std::strlen(base + skip) + 1);
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const std::string format = decoder_of(info->filename, fd);
    close(fd);
    const MagickInfo *decoder = exact_format(format.c_str(), exception);
    if (!decoder || !decoder->decoder)
        return nullptr; // no decoder for it: unreadable, as the library would find
    if (!raster_format(format.c_str())) {
        reason = not_raster_reason(format.c_str(), exception);
        return nullptr;
    }

    Image *image = whole_name ? ReadImage(info, exception)
                              : BlobToImage(info, data.data(), data.size(), exception);
    if (!image) {
        // The size, when the header can still be read, says whether the
        // image was over the limits whatever the decoder's words.
        unsigned long columns = 0, rows = 0;
        limit_image_reads_but_sides();
        ExceptionInfo ping_exception;
        GetExceptionInfo(&ping_exception);
        Image *pinged = whole_name ? PingImage(info, &ping_exception)
                                   : PingBlob(info, data.data(), data.size(), &ping_exception);
        if (pinged) {
            columns = pinged->columns;
            rows = pinged->rows;
            DestroyImageList(pinged);
        }
        DestroyExceptionInfo(&ping_exception);
        limit_image_reads();
        reason = too_large_reason(*exception, columns, rows);
    } else if (!raster_format(image->magick)) {
        // The file changed between the look and the read.
        reason = not_raster_reason(image->magick, exception);
        DestroyImageList(image);
        image = nullptr;
    }
    return image;
}

} // namespace

int load_img(int offset, unsigned char **buffer, int *width, int *height,
             const char *filename, int index)
{
    (void)index;
    std::string reason;
    return load_img_reason(offset, buffer, width, height, filename, reason);
}

int load_img_reason(int offset, unsigned char **buffer, int *width, int *height,
                    const char *filename, std::string &reason)
{
    int result = -1;
    reason.clear();

    InitializeMagick(nullptr);
    limit_image_reads();
    ImageInfo *info = CloneImageInfo(nullptr);
    ExceptionInfo exception;
    GetExceptionInfo(&exception);

    // Only the first image of a multi-image file is used, so only it is
    // decoded: every page of a long TIFF would cost its full pixel memory.
    info->subimage = 0;
    info->subrange = 1;

    Image *image = read_raster(info, filename, reason, &exception);

    // A JPEG cut short still decodes, its missing part grey; it is refused
    // as a cut PNG or TIFF is. The library's CIELab to RGB conversion gives
    // wrong colours (L = 100 white comes in green), so such a file is
    // refused, never shown wrong. The pixel copy takes the channels as they
    // are stored: a CMYK image would come in as its negative, a Cineon film
    // scan as its log values, so only grey and plain RGB images are copied
    // as they stand.
    const bool converted = image && !IsRGBColorspace(image->colorspace);
    if (image && (data_ended_early(exception) || image->colorspace == LABColorspace ||
                  (image->colorspace == CineonLogRGBColorspace && !clip_top_log_code(image)) ||
                  (converted && TransformColorspace(image, RGBColorspace) != MagickPass))) {
        DestroyImageList(image);
        image = nullptr;
    }

    if (image) {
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
            if (copy_pixels(image, converted, pixels, &exception)) {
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

namespace {

// The library's own words for a failure, or fallback when it gave none.
std::string exception_text(const ExceptionInfo &exception, const char *fallback)
{
    std::string text = exception.reason ? exception.reason : "";
    if (exception.description && exception.description[0])
        text = text.empty() ? exception.description : text + " (" + exception.description + ")";
    return text.empty() ? fallback : text;
}

// Why a name selects no format that can be written, for the user.
std::string no_writer_reason(const char *filename, const char *without_prefix)
{
    const size_t len = std::strlen(filename), rest = std::strlen(without_prefix);
    gchar *base = g_path_get_basename(without_prefix[0] ? without_prefix : filename);
    std::string text;
    if (rest < len && std::strcmp(filename + len - rest, without_prefix) == 0)
        text = "the prefix '" + std::string(filename, len - rest) + "' of '" + base +
               "' names no image format that can be written";
    else
        text = std::string("'") + base +
               "' has no file name extension of an image format that can be written; "
               "add one such as .png or .jpg";
    g_free(base);
    return text;
}

// The Cineon writer keeps 10 bits of each log value by cutting off the
// rest, which takes up to a whole step (2 levels near white) off every
// save. Converted to log here and raised by half a step, the cut becomes a
// rounding, and a frame saved and opened again keeps its colours.
bool cineon_log_rounded(Image *image)
{
    if (TransformColorspace(image, CineonLogRGBColorspace) != MagickPass)
        return false;
    const unsigned half_step = 65535U / 1023U / 2; // in 16-bit units
    return change_samples(image, [half_step](Quantum &q) {
        unsigned v = ScaleQuantumToShort(q) + half_step;
        q = ScaleShortToQuantum(v > 65535U ? 65535U : v);
    });
}

// Encoded in memory first and then put in place whole, so that a failed
// write leaves the file that was there. Returns 0 or -1.
int write_blob(ImageInfo *info, Image *image, const char *target, ExceptionInfo *exception,
               std::string &reason)
{
    int result = -1;
    size_t length = 0;
    void *blob = ImageToBlob(info, image, &length, exception);
    if (!blob) {
        std::printf("failed to write image\n");
        reason = exception_text(*exception, "the image could not be encoded");
    } else if (replace_file(target, blob, length) != 0) {
        std::printf("failed to write image\n");
        reason = g_strerror(errno);
    } else {
        result = 0;
    }
    MagickFree(blob);
    return result;
}

} // namespace

int save_img(unsigned char *buffer, int width, int height, const char *filename,
             int index)
{
    (void)index;
    std::string reason;
    return save_img_reason(buffer, width, height, filename, reason);
}

int save_img_reason(unsigned char *buffer, int width, int height, const char *filename,
                    std::string &reason)
{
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
        reason = exception_text(exception, "the image could not be prepared");
    } else if (!format_name(image->filename, filename) || !format_name(info->filename, filename)) {
        std::printf("failed to write image\n");
        reason = g_strerror(ENAMETOOLONG);
    } else {
        // The format comes from a "FORMAT:" prefix or the extension, as the
        // library's writer takes it; the prefix is not part of the file's
        // name. Without a format that it can write the library would write
        // its own (MIFF) under that name, a file hardly anything opens.
        const std::string given = info->filename;
        const bool whole_name = given == filename;
        info->magick[0] = '\0';
        SetImageInfo(info, MagickTrue, &exception);
        // The format must be named exactly: "*" would pass as the first.
        const MagickInfo *format = exact_format(info->magick, &exception);
        DestroyExceptionInfo(&exception);
        GetExceptionInfo(&exception);
        if (!format || !format->encoder) {
            std::printf("failed to write image\n");
            reason = no_writer_reason(given.c_str(), info->filename);
        } else {
            std::memcpy(image->magick, info->magick, sizeof image->magick);
            if (g_ascii_strcasecmp(info->magick, "CIN") == 0 && !cineon_log_rounded(image)) {
                std::printf("failed to write image\n");
                reason = exception_text(image->exception, "the image could not be encoded");
            } else {
                // The file's name is the given one less its prefix, which
                // the library took off a name that fitted its field.
                const char *target = whole_name ? info->filename : filename + format_prefix(filename);
                result = write_blob(info, image, target, &exception, reason);
            }
        }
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
