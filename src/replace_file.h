#ifndef TINTWELL_SRC_REPLACE_FILE_H
#define TINTWELL_SRC_REPLACE_FILE_H

#include <cstddef>

// Writes len bytes of data to a temporary file in target's folder and
// renames it over target only when every write, the sync and the close
// succeeded, so that a failed save (a full disk, say) never destroys the
// previous good file. Returns 0, or -1 with errno saying why; on failure
// target is as it was and no temporary file is left.
int replace_file(const char *target, const void *data, size_t len);

#endif
