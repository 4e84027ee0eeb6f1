#ifndef TINTWELL_SRC_MARK_H
#define TINTWELL_SRC_MARK_H

// The palette table of 255 mark colors, the palette file (entries and
// levels, one per sequence, "<first frame>_palette") and the marked-frame
// file (a frame's mark layer as raw bytes, "<frame>_marked").
//
// A mark value k (1 .. 255) in a mark layer means palette entry k - 1;
// 0 means unmarked.

#include <string>

struct mark_palette {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    float bright;   // neutral 0
    float contrast; // neutral 1
    char name[64];  // NUL-terminated, at most 63 bytes, may be empty
};

// Every field is 0 at process start until the editor sets the defaults.
// (The variable hides the struct's name: write "struct mark_palette".)
extern struct mark_palette mark_palette[255];

// Side file names are the frame's file name with the suffix appended; a
// name longer than the system takes as a path (PATH_MAX, NUL included) is
// never cut but counts as a file that cannot be opened.
//
// A side file that exists but could not be read when it was loaded (no read
// permission, a read error, a folder of its name) is never replaced: until a
// later load of the same name reads it or finds it gone, its saves fail (and
// an empty layer does not remove it), so that work the editor never showed,
// another user's say, is not lost.
//
// Saving goes through replace_file: a failed write keeps the previous file,
// and a file the user may not write is refused.

// Writes filename + "_palette"; prints "failed to save palette '<name>'" on
// failure. Returns 0 when written, -1 when not (the previous file is kept),
// so that the editor can keep a frame open rather than drop the user's
// palette silently.
int save_palette(const char *filename);

// Reads filename + "_palette" into the table and the levels. Lines may be
// of any length (a long name is cut to whole UTF-8 characters); a UTF-8 byte
// order mark at the start of the file is skipped. Returns 0 when read, -1
// when it could not be opened or read; then the table and the levels are as
// they were, and a line says "palette setting '<name>' does not (yet)
// exists" for a missing file, "palette setting '<name>' cannot be read:
// <reason>" for one that exists.
int load_palette(const char *filename);

// Writes the width * height bytes of the layer to filename + "_marked".
// Returns 1 when written, 0 when the layer holds no mark and the file was
// removed (or there was none), -1 when writing or removing failed (the
// previous file is kept; "failed to save marked frame=<name>" is printed).
int save_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename);

// Reads width * height bytes from filename + "_marked" into the layer.
// Returns 0 when a whole layer was read, -1 otherwise; nothing is printed.
// A shorter file's bytes stand at the start of the layer; a file that
// cannot be read leaves the layer as it was.
int load_marked(unsigned char *img_mark_buffer, int width, int height,
                const char *filename);

// The same four, saying why on failure, in words for the user (the
// system's error text, or that the file could not be read when the frame
// was opened). They print the same lines. A load gives 0 when read, -1 when
// the file does not exist (or, for the marks, holds less than a whole
// layer) with reason empty, and -2 when the file exists but cannot be
// read, with reason set. A save gives what the plain form gives, with
// reason set on failure.
int save_palette_reason(const char *filename, std::string &reason);
int load_palette_reason(const char *filename, std::string &reason);
int save_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason);
int load_marked_reason(unsigned char *img_mark_buffer, int width, int height,
                       const char *filename, std::string &reason);

#endif
