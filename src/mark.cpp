#include "src/mark.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "src/replace_file.h"
#include "src/yuv.h"

struct mark_palette mark_palette[255];

namespace {

const int palette_entries = 255;

// A side file's name may be as long as the system takes a path. A cut name
// could be the frame file itself, so a longer one is treated as a file that
// cannot be opened.
bool side_name(const char *filename, const char *suffix, std::string &name)
{
    name = filename;
    name += suffix;
    return name.size() < PATH_MAX;
}

// Side files that exist but could not be read when they were loaded. Saving
// over one would destroy work (another user's marks, say) that the editor
// never showed, so its saves fail until a load reads it or finds it gone.
std::set<std::string> unreadable_side_files;

const char *const kept_unread = "it could not be read when the frame was opened";

void note_read(const std::string &name, bool readable)
{
    if (readable)
        unreadable_side_files.erase(name);
    else
        unreadable_side_files.insert(name);
}

// Whether a side file may be written; reason says why not: a name too long
// for the system, or a file that could not be read.
bool may_save(const std::string &name, bool fits, std::string &reason)
{
    if (!fits)
        reason = g_strerror(ENAMETOOLONG);
    else if (unreadable_side_files.count(name) != 0)
        reason = kept_unread;
    else
        return true;
    return false;
}

// Opens a side file for reading. On failure missing says whether the file
// does not exist (so may be written), else reason says why it could not be
// opened.
FILE *open_side(const std::string &name, bool fits, const char *mode, bool &missing,
                std::string &reason)
{
    // A name longer than the system takes cannot name an existing file.
    missing = !fits;
    if (!fits)
        return nullptr;
    FILE *f = std::fopen(name.c_str(), mode);
    if (!f) {
        const int cause = errno;
        if (cause == ENOENT || cause == ENOTDIR || cause == ENAMETOOLONG)
            missing = true;
        else
            reason = g_strerror(cause);
    }
    return f;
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

int save_palette_reason(const char *filename, std::string &reason)
{
    reason.clear();
    std::string name;
    const bool fits = side_name(filename, "_palette", name);

    if (may_save(name, fits, reason)) {
        std::string text;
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
        if (replace_file(name.c_str(), text.data(), text.size()) == 0)
            return 0;
        reason = g_strerror(errno);
    }
    std::printf("failed to save palette '%s'\n", name.c_str());
    return -1;
}

int save_palette(const char *filename)
{
    std::string reason;
    return save_palette_reason(filename, reason);
}

namespace {

// The palette file's settings, read into a copy first so that a file that
// fails part way changes nothing.
struct palette_settings {
    struct mark_palette table[palette_entries];
    double black, white, fade;
};

// Applies the lines of an open palette file to s. Returns 0, or the error
// number of a failed read.
int read_palette_lines(FILE *f, palette_settings &s)
{
    // Carried from line to line: an entry line that leaves out numbers takes
    // those of the last line that gave them.
    int r = 0, g = 0, b = 0;
    double bright = 0.0, contrast = 1.0;

    char *buf = nullptr;
    size_t cap = 0;
    int cause = 0;
    for (int i = 0;; i++) {
        errno = 0;
        if (getline(&buf, &cap, f) < 0) {
            if (std::ferror(f))
                cause = errno != 0 ? errno : EIO;
            break;
        }
        char *line = buf;
        // A byte order mark that some editors put at the start of a text file.
        if (i == 0 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0)
            line += 3;
        // Up to a NUL byte, as the line's text has always been taken.
        size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == '\n')
            line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\r')
            line[--len] = '\0';

        if (std::strncmp(line, "blacklevel ", 11) == 0) {
            read_level(line + 11, s.black);
            continue;
        }
        if (std::strncmp(line, "whitelevel ", 11) == 0) {
            read_level(line + 11, s.white);
            continue;
        }
        if (std::strncmp(line, "fadelevel ", 10) == 0) {
            read_level(line + 10, s.fade);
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
        struct mark_palette &e = s.table[i];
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
    std::free(buf);
    return cause;
}

} // namespace

int load_palette_reason(const char *filename, std::string &reason)
{
    reason.clear();
    std::string name;
    const bool fits = side_name(filename, "_palette", name);

    bool missing;
    FILE *f = open_side(name, fits, "r", missing, reason);
    if (!f && missing) {
        note_read(name, true);
        std::printf("palette setting '%s' does not (yet) exists\n", name.c_str());
        return -1;
    }

    int cause = 0;
    std::unique_ptr<palette_settings> s;
    if (f) {
        s.reset(new palette_settings);
        std::memcpy(s->table, mark_palette, sizeof s->table);
        s->black = black_level;
        s->white = white_level;
        s->fade = fade_level;
        // A folder of the file's name opens but fails at the first read.
        cause = read_palette_lines(f, *s);
        std::fclose(f);
        if (cause != 0)
            reason = g_strerror(cause);
    }
    if (!f || cause != 0) {
        note_read(name, false);
        std::printf("palette setting '%s' cannot be read: %s\n", name.c_str(), reason.c_str());
        return -2;
    }

    std::memcpy(mark_palette, s->table, sizeof s->table);
    black_level = s->black;
    white_level = s->white;
    fade_level = s->fade;
    note_read(name, true);
    return 0;
}

int load_palette(const char *filename)
{
    std::string reason;
    return load_palette_reason(filename, reason) == 0 ? 0 : -1;
}

namespace {

size_t layer_bytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

int save_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason)
{
    reason.clear();
    const size_t n = layer_bytes(width, height);
    std::string name;
    const bool fits = side_name(filename, "_marked", name);

    int result = -1;
    if (may_save(name, fits, reason)) {
        bool any = false;
        for (size_t i = 0; i < n && !any; i++)
            any = img_mark_buffer[i] != 0;
        if (!any) {
            // The file need not exist; an unmarked frame simply has none. One
            // that stays would bring the erased marks back at the next opening.
            if (g_remove(name.c_str()) == 0 || errno == ENOENT)
                result = 0;
            else
                reason = g_strerror(errno);
        } else if (replace_file(name.c_str(), img_mark_buffer, n) == 0) {
            result = 1;
        } else {
            reason = g_strerror(errno);
        }
    }
    if (result < 0)
        std::printf("failed to save marked frame=%s\n", name.c_str());
    return result;
}

int save_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename)
{
    std::string reason;
    return save_marked_reason(img_mark_buffer, width, height, filename, reason);
}

int load_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason)
{
    reason.clear();
    const size_t n = layer_bytes(width, height);
    std::string name;
    const bool fits = side_name(filename, "_marked", name);

    bool missing;
    FILE *f = open_side(name, fits, "rb", missing, reason);
    if (!f) {
        note_read(name, missing);
        return missing ? -1 : -2;
    }
    // Read aside first: a file that fails part way leaves the layer as it was.
    std::vector<unsigned char> bytes(n);
    errno = 0;
    const size_t got = std::fread(bytes.data(), 1, n, f);
    const int cause = got < n && std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    if (cause != 0) {
        reason = g_strerror(cause);
        note_read(name, false);
        return -2;
    }
    if (got > 0)
        std::memcpy(img_mark_buffer, bytes.data(), got);
    note_read(name, true);
    return got == n ? 0 : -1;
}

int load_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename)
{
    std::string reason;
    return load_marked_reason(img_mark_buffer, width, height, filename, reason) == 0 ? 0 : -1;
}
