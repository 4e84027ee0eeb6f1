#ifndef TINTWELL_SRC_REPLACE_FILE_H
#define TINTWELL_SRC_REPLACE_FILE_H

#include <cstddef>

// Saves len bytes of data as target so that a failed save (a full disk, say)
// never destroys the previous good file. Returns 0, or -1 with errno saying
// why; on failure target holds what it held and no temporary file is left.
//
// The file keeps what it was, as an in-place write would have kept it:
// - a symbolic link (or a chain of them) is followed and the file it ends at
//   is saved; the link stays a link;
// - an existing file keeps its mode, and its owner and group;
// - a file the caller may not write (by the effective ids) is refused with
//   EACCES, even where its folder would allow a replacement;
// - a new file gets 0666 less the umask.
// Normally the bytes go to a temporary file in the target's folder that is
// renamed over the target once written, synced and closed whole. A file
// with further hard links, or one that cannot be replaced with its owner,
// group and mode kept (another user's file, a folder the caller may not
// write), is overwritten in place instead: the new length is reserved
// first, and the old bytes are written back if the write fails.
int replace_file(const char *target, const void *data, size_t len);

#endif
