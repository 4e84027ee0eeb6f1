// Several sweeps of a single-frame level in one pass over its records, for
// one or two components (the kernels' invariants: lib/sweep_kernels.h).
#ifndef TINTWELL_LIB_SWEEP_PIPELINED_H
#define TINTWELL_LIB_SWEEP_PIPELINED_H

#include "lib/multigrid.h"
#include "lib/sweep_kernels.h"

namespace solver {

// How the records of a single-frame level may be swept.
struct record_shape {
    bool local;      // every entry within one row and one column of its voxel
    bool standard;   // every interior record has all 9 entries in table order
};

record_shape inspect_records(const neighbors_2d *records, int w, int h);

// nsweeps sweeps of level `level` on every component of set over a w x h
// frame whose records are local (standard: as inspect_records found them).
void pipelined_sweeps(int level, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                      const neighbors_2d *records, bool standard);

}  // namespace solver

#endif
