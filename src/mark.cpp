#include "src/mark.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "src/replace_file.h"
#include "src/yuv.h"

struct mark_palette mark_palette[255];

namespace {

const int palette_entries = 255;

// Side files have always been named in a 256-byte buffer. A cut name could
// be the frame file itself, so a name that does not fit is treated as a
// file that cannot be opened.
const size_t side_name_max = 255;

bool side_name(const char *filename, const char *suffix, std::string &name)
{
    name = filename;
    name += suffix;
    return name.size() <= side_name_max;
}

// The palette file's numbers use "." whatever the locale; files written
// under a comma locale are still read, so "," is accepted as well.
std::string format_number(double value)
{
    char buf[512];
    g_ascii_formatd(buf, sizeof buf, "%f", value);
    return buf;
}

// Reads one decimal integer (leading white space skipped), advancing p.
// A number that does not fit an int counts as no number.
bool read_int(const char *&p, int &out)
{
    char *end;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// Reads one decimal number (leading white space skipped) from text in
// which "," has already been turned into ".", advancing p. A number that
// is not finite, or does not fit a float when float_field is set, counts as
// no number.
bool read_double(const char *&p, double &out, bool float_field)
{
    char *end;
    double v = g_ascii_strtod(p, &end);
    if (end == p || !std::isfinite(v))
        return false;
    if (float_field && std::fabs(v) > FLT_MAX)
        return false;
    out = v;
    p = end;
    return true;
}

std::string comma_to_point(const char *text)
{
    std::string s = text;
    for (char &c : s)
        if (c == ',')
            c = '.';
    return s;
}

void read_level(const char *text, double &level)
{
    std::string s = comma_to_point(text);
    const char *p = s.c_str();
    double v;
    if (read_double(p, v, false))
        level = v;
}

// Copies at most 63 bytes of a name, never splitting a UTF-8 character, so
// that what the editor shows stays valid text.
void set_name(char (&dst)[64], const char *src, size_t len)
{
    if (len > sizeof dst - 1) {
        len = sizeof dst - 1;
        while (len > 0 && (static_cast<unsigned char>(src[len]) & 0xC0) == 0x80)
            len--;
    }
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

} // namespace

int save_palette(const char *filename)
{
    std::string name;
    bool fits = side_name(filename, "_palette", name);

    std::string text;
    if (fits) {
        text.reserve(palette_entries * 100);
        char head[64];
        for (int i = 0; i < palette_entries; i++) {
            const struct mark_palette &e = mark_palette[i];
            std::snprintf(head, sizeof head, "%03d %03d %03d \"", e.r, e.g, e.b);
            text += head;
            text.append(e.name, strnlen(e.name, sizeof e.name));
            text += "\" ";
            text += format_number(e.bright);
            text += ' ';
            text += format_number(e.contrast);
            text += '\n';
        }
        text += "blacklevel " + format_number(black_level) + "\n";
        text += "whitelevel " + format_number(white_level) + "\n";
        text += "fadelevel " + format_number(fade_level) + "\n";
    }

    if (!fits || replace_file(name.c_str(), text.data(), text.size()) != 0) {
        std::printf("failed to save palette '%s'\n", name.c_str());
        return -1;
    }
    return 0;
}

int load_palette(const char *filename)
{
    std::string name;
    bool fits = side_name(filename, "_palette", name);

    // Carried from line to line: an entry line that leaves out numbers takes
    // those of the last line that gave them.
    int r = 0, g = 0, b = 0;
    double bright = 0.0, contrast = 1.0;

    FILE *f = fits ? std::fopen(name.c_str(), "r") : nullptr;
    if (!f) {
        std::printf("palette setting '%s' does not (yet) exists\n", name.c_str());
        return -1;
    }

    char line[256];
    for (int i = 0; std::fgets(line, sizeof line, f); i++) {
        size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == '\n')
            line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\r')
            line[--len] = '\0';

        if (std::strncmp(line, "blacklevel ", 11) == 0) {
            read_level(line + 11, black_level);
            continue;
        }
        if (std::strncmp(line, "whitelevel ", 11) == 0) {
            read_level(line + 11, white_level);
            continue;
        }
        if (std::strncmp(line, "fadelevel ", 10) == 0) {
            read_level(line + 10, fade_level);
            continue;
        }

        if (i >= palette_entries)
            break;

        const char *p = line;
        if (read_int(p, r) && read_int(p, g))
            read_int(p, b);

        const char *open = std::strchr(line, '"');
        if (!open)
            continue;
        const char *start = open + 1;
        const char *close = std::strchr(start, '"');
        struct mark_palette &e = mark_palette[i];
        set_name(e.name, start, close ? static_cast<size_t>(close - start) : std::strlen(start));

        if (close) {
            std::string rest = comma_to_point(close + 1);
            const char *q = rest.c_str();
            if (read_double(q, bright, true))
                read_double(q, contrast, true);
        }

        e.r = static_cast<unsigned char>(r & 0xff);
        e.g = static_cast<unsigned char>(g & 0xff);
        e.b = static_cast<unsigned char>(b & 0xff);
        e.bright = static_cast<float>(bright);
        e.contrast = static_cast<float>(contrast);
    }

    // A name that opens but cannot be read (a folder, say) gave no line.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) {
        std::printf("palette setting '%s' does not (yet) exists\n", name.c_str());
        return -1;
    }
    return 0;
}

namespace {

size_t layer_bytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

int save_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename)
{
    const size_t n = layer_bytes(width, height);
    std::string name;
    if (!side_name(filename, "_marked", name)) {
        std::printf("failed to save marked frame=%s\n", name.c_str());
        return -1;
    }

    bool any = false;
    for (size_t i = 0; i < n && !any; i++)
        any = img_mark_buffer[i] != 0;
    if (!any) {
        // The file need not exist; an unmarked frame simply has none. One
        // that stays would bring the erased marks back at the next opening.
        if (g_remove(name.c_str()) != 0 && errno != ENOENT) {
            std::printf("failed to save marked frame=%s\n", name.c_str());
            return -1;
        }
        return 0;
    }

    if (replace_file(name.c_str(), img_mark_buffer, n) != 0) {
        std::printf("failed to save marked frame=%s\n", name.c_str());
        return -1;
    }
    return 1;
}

int load_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename)
{
    const size_t n = layer_bytes(width, height);
    std::string name;
    if (!side_name(filename, "_marked", name))
        return -1;
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f)
        return -1;
    size_t got = std::fread(img_mark_buffer, 1, n, f);
    std::fclose(f);
    return got == n ? 0 : -1;
}

// Placeholders until the reasons are told apart: same results as above.
int save_palette_reason(const char *filename, std::string &reason)
{
    reason.clear();
    return save_palette(filename);
}

int load_palette_reason(const char *filename, std::string &reason)
{
    reason.clear();
    return load_palette(filename);
}

int save_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason)
{
    reason.clear();
    return save_marked(img_mark_buffer, width, height, filename);
}

int load_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason)
{
    reason.clear();
    return load_marked(img_mark_buffer, width, height, filename);
}
