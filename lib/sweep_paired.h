// Two components of a single-frame level swept side by side, one in each
// lane of a vector (the kernels' invariants: lib/sweep_kernels.h).
#ifndef TINTWELL_LIB_SWEEP_PAIRED_H
#define TINTWELL_LIB_SWEEP_PAIRED_H

#include "lib/darray.h"
#include "lib/multigrid.h"
#include "lib/sweep_kernels.h"

namespace solver {

// The rows a paired pass touches, interleaved (value of the first
// component, value of the second), for every level up to `width` wide.
struct pair_ring {
    double *data;  // ring_rows(MAX_CHAINS) rows of 2 x width doubles, or null
    int width;     // the widest level's width
    bool zero;     // level 0's known values are +0.0 at every free voxel
};

// The ring for levels up to width wide whose level-0 marks and the known
// values of both components are given. Without memory for it (or without
// the instructions) its data is null and no paired pass runs.
pair_ring pair_ring_make(int width, const darray_t *mark, const darray_t *init0, const darray_t *init1);
void pair_ring_free(pair_ring &ring);

// nsweeps sweeps of level `level` on both components of set over a w x h
// frame whose records are local (standard: as inspect_records found them).
// False, with nothing done, where the ring cannot take the frame.
bool paired_sweeps(int level, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                   const neighbors_2d *records, bool standard, const pair_ring &ring);

}  // namespace solver

#endif
