#ifndef TINTWELL_SRC_IMAGE_GUARD_H
#define TINTWELL_SRC_IMAGE_GUARD_H

#include <cstddef>
#include <string>

#include <magick/api.h>

// What GraphicsMagick is allowed when it reads a frame: how large an image
// may be, and which decoders may run at all.

// Largest frame opened: 8192 x 8192 pixels, at most 65536 pixels along
// either side, and the library's pixel memory held to 1 GiB with no cache
// on disk.
constexpr long long max_frame_pixels = 8192LL * 8192LL;
constexpr long long max_frame_side = 65536;
constexpr long long max_pixel_memory = 1LL << 30;

// Puts the limits above in force; called after every InitializeMagick
// that precedes a read, since DestroyMagick forgets them.
void limit_image_reads();

// The same with the limits on the sides lifted, for learning the size of
// an image that failed to read: a decoder may fail on a side's limit
// without saying that it was one. The pixel, memory and disk limits stay.
void limit_image_reads_but_sides();

// Why a read failed, in words for the user, when the image was too large:
// its size (columns x rows, 0 x 0 when unknown) is over the limits, or the
// library stopped at one of them. Empty otherwise.
std::string too_large_reason(const ExceptionInfo &exception, unsigned long columns,
                             unsigned long rows);

// The library's entry for a format named exactly so (case aside), or null:
// the library's own lookup takes "*" for its first format.
const MagickInfo *exact_format(const char *name, ExceptionInfo *exception);

// True for the formats a frame is decoded from: raster images held in the
// file itself. Drawings, page descriptions, fonts, built-in patterns and
// inputs that fetch URLs, other files or run other programs are not.
bool raster_format(const char *name);

// The format the library decodes a file as: the one a "FORMAT:" prefix of
// the name it is given names; else the one its content's signature names,
// the file being read through the open descriptor fd; else the one the
// extension names.
std::string decoder_of(const char *library_name, int fd);

// Why a file is not decoded as a frame, naming its format.
std::string not_raster_reason(const char *format, ExceptionInfo *exception);

#endif
