#include "src/image_guard.h"

#include <cstring>

#include <glib.h>

namespace {

// Raster formats whose decoders read only the file they are given. Left
// out on purpose: drawings and page descriptions (SVG, MVG, PS, EPS, PDF,
// XPS, PCL, WMF, EMF, and WPG, which can carry PostScript), scripts (MSL),
// fonts, text rendered with fonts (TXT), camera raw files (decoded by
// running another program), inputs that fetch URLs or read other files or
// the screen (HTTP, FTP, FILE, VID, TILE, STEGANO, MPC, MPR, X), built-in
// patterns (XC, GRADIENT, PLASMA, LABEL and the like), raw samples that
// need a size given (RGB, GRAY, CMYK, YUV, UYVY, MONO) and metadata blocks.
const char *const raster_formats[] = {
    "ART", "AVIF", "AVS", "BIE", "BIGTIFF", "BMP", "BMP2", "BMP3", "CAL", "CALS",
    "CIN", "CUR", "CUT", "DCM", "DCX", "DIB", "DPX", "FAX", "FITS", "G3",
    "GIF", "GIF87", "GROUP4", "HEIC", "HEIF", "HRZ", "ICB", "ICO", "ICODIB", "ICON",
    "IM1", "IM24", "IM8", "JBG", "JBIG", "JNG", "JNX", "JPEG", "JPG", "JXL",
    "MAC", "MAT", "MIFF", "MNG", "MTV", "OTB", "P7", "PALM", "PAM", "PBM",
    "PCD", "PCDS", "PCT", "PCX", "PDB", "PGM", "PICON", "PICT", "PIX", "PM",
    "PNG", "PNG00", "PNG24", "PNG32", "PNG48", "PNG64", "PNG8", "PNM", "PPM", "PTIF",
    "PWP", "RAS", "RLA", "RLE", "SCT", "SFW", "SGI", "SUN", "TGA", "TIF",
    "TIFF", "TIFF64", "TIM", "TOPOL", "VDA", "VICAR", "VIFF", "VST", "WBMP", "WEBP",
    "XBM", "XCF", "XPM", "XV", "XWD",
};

// SetImageInfo's flag for a file that will be read, which has it look at
// the file's first bytes; the library's header keeps the name to itself.
constexpr unsigned set_magick_read = 0x2;

bool contains_no_case(const char *text, const char *part)
{
    gchar *lower = g_ascii_strdown(text, -1);
    const bool found = std::strstr(lower, part) != nullptr;
    g_free(lower);
    return found;
}

} // namespace

void limit_image_reads()
{
    limit_image_reads_but_sides();
    SetMagickResourceLimit(WidthResource, max_frame_side);
    SetMagickResourceLimit(HeightResource, max_frame_side);
}

void limit_image_reads_but_sides()
{
    const long long unlimited = 0x7fffffffLL; // what an int width can hold
    SetMagickResourceLimit(PixelsResource, max_frame_pixels);
    SetMagickResourceLimit(WidthResource, unlimited);
    SetMagickResourceLimit(HeightResource, unlimited);
    SetMagickResourceLimit(MemoryResource, max_pixel_memory);
    SetMagickResourceLimit(MapResource, max_pixel_memory);
    // The pixel cache would otherwise go on to a file in the temporary
    // folder as large as the image that the file claims.
    SetMagickResourceLimit(DiskResource, 0);
}

std::string too_large_reason(const ExceptionInfo &exception, unsigned long columns,
                             unsigned long rows)
{
    const char *limits =
        "a frame may have at most 67108864 pixels (8192 x 8192) and 65536 on a side";
    const bool over = columns > static_cast<unsigned long long>(max_frame_side) ||
                      rows > static_cast<unsigned long long>(max_frame_side) ||
                      static_cast<unsigned long long>(columns) * rows >
                          static_cast<unsigned long long>(max_frame_pixels);
    if (over)
        return "the image is too large to open: it has " + std::to_string(columns) + " x " +
               std::to_string(rows) + " pixels, and " + limits;
    const ExceptionType severity = exception.severity;
    const bool limit =
        severity == ResourceLimitWarning || severity == ResourceLimitError ||
        severity == ResourceLimitFatalError ||
        // Decoders pass a limit on as their own error, in the library's words.
        (exception.reason && (contains_no_case(exception.reason, "resource limit") ||
                              contains_no_case(exception.reason, "limit exceeded")));
    if (!limit)
        return std::string();
    std::string text = "the image is too large to open";
    if (exception.reason && exception.reason[0])
        text += std::string(" (") + exception.reason + ")";
    return text + "; " + limits;
}

const MagickInfo *exact_format(const char *name, ExceptionInfo *exception)
{
    if (!name || !name[0])
        return nullptr;
    const MagickInfo *format = GetMagickInfo(name, exception);
    if (!format || !format->name || g_ascii_strcasecmp(format->name, name) != 0)
        return nullptr;
    return format;
}

bool raster_format(const char *name)
{
    for (const char *raster : raster_formats)
        if (g_ascii_strcasecmp(raster, name) == 0)
            return true;
    return false;
}

std::string decoder_of(const char *library_name, int fd)
{
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    ImageInfo *probe = CloneImageInfo(nullptr);
    g_strlcpy(probe->filename, library_name, sizeof probe->filename);
    // Without the read flag the library goes by the name alone; affirm is
    // then set when a prefix (or a compressed file's inner extension)
    // decides the format.
    SetImageInfo(probe, MagickFalse, &exception);
    std::string format = probe->magick;
    const bool affirmed = probe->affirm;
    DestroyImageInfo(probe);

    if (!affirmed) {
        // The content is looked at through a name without an extension,
        // so that only a signature can name a format, and one that is
        // short whatever the file's own name.
        probe = CloneImageInfo(nullptr);
        g_snprintf(probe->filename, sizeof probe->filename, "/proc/self/fd/%d", fd);
        probe->magick[0] = '\0';
        SetImageInfo(probe, set_magick_read, &exception);
        if (probe->magick[0])
            format = probe->magick;
        DestroyImageInfo(probe);
    }
    DestroyExceptionInfo(&exception);
    return format;
}

std::string not_raster_reason(const char *format, ExceptionInfo *exception)
{
    std::string text = std::string("the file holds ") + format;
    const MagickInfo *info = exact_format(format, exception);
    if (info && info->description && info->description[0])
        text += std::string(" (") + info->description + ")";
    text += ", which is not a raster image format; frames are read only from raster images";
    return text;
}
