// The fast sweeps of a single-frame level, beside the plain one.
//
// The plain sweep (plain_sweep, lib/multigrid.cpp) is the normative one: one
// in-place pass over the records in voxel order. The pipelined passes
// (lib/sweep_pipelined.cpp) run several sweeps of one or two components in
// one pass over the records; the paired passes (lib/sweep_paired.cpp) run
// two components side by side in the lanes of a vector. The cycle runner
// (lib/cycle_runner.cpp) chooses among the three. Every kernel gives the
// plain sweep's bits, because these hold:
//
// - Dependency order. Where every record of a frame reaches at most one
//   row and one column from its voxel (the runner checks; otherwise the
//   plain sweep runs), sweep s + 1 may update row y - 1 LAG columns behind
//   sweep s in row y and still read what the plain order gives it: this
//   sweep's values above and to the left, the previous sweep's below and to
//   the right. The column tiles of a paired pass slant one column left per
//   step so that no update runs before one it reads. Held by SweepCycles
//   (1 to 25 sweeps in a row, frames from 5 x 5 to 5 x 700 and 700 x 5),
//   SweepPairs (the same with two components, and tiles of 1 and 3 columns)
//   and SweepUnusualRecords (records in another order, with fewer entries,
//   with an entry two rows away).
// - Ring size. A paired pass holds the rows it touches in a ring of
//   ring_rows(n) = n + BLOCK_STEPS + 3 interleaved rows: those of the n
//   sweeps in flight over a whole block of BLOCK_STEPS steps and one either
//   side. A row is loaded before the first sweep of the pass reaches it and
//   stored once the last has left it. Held by SweepPairs (runs of 1 to 25
//   sweeps, 700 rows), which fails with a ring of fewer than
//   n + BLOCK_STEPS + 1 rows, and by
//   SweepRecords.PairWithoutMemoryForItsRowsGivesTheReferenceResult (no
//   ring: the pair is swept from its own arrays).
// - The +0.0 known values. Level 0 may skip reading the known values of
//   free voxels only where every one of them has all bits clear, as the
//   set-up makes them: (-0.0 - s) and (+0.0 - s) differ when s is zero.
//   Held by SweepRecords.NegativeZeroKnownValuesAreRead and SweepPairs
//   (known values that are not zero).
// - No FMA. Every lane makes the plain sweep's products and sums one by one,
//   each rounded, in its order: the solver is built with -ffp-contract=off,
//   and the AVX and AVX-512 copies take their instructions per function
//   (target attributes), never per file, so that no shared inline code is
//   compiled for them by accident. Held by SolverGolden (recorded bits) and
//   SweepPairs and SweepColorize on every copy against the plain loops of
//   tests/lib/solver_reference.
#ifndef TINTWELL_LIB_SWEEP_KERNELS_H
#define TINTWELL_LIB_SWEEP_KERNELS_H

#include <cstddef>

#include "lib/darray.h"

// ---- test hooks
//
// The widest instructions the paired passes may choose, where the processor
// has them: 0 SSE2 (every x86-64), 1 AVX, 2 AVX-512.
extern int sweep_widest;
// The width of the column tiles of a paired pass; small values make small
// frames cross many tiles.
extern int sweep_tile_width;
// The copy of the paired pass that ran last (numbered as sweep_widest), -1
// while none has run since it was last set to -1.
extern int sweep_last_copy;

namespace solver {

// Sweeps in flight in one pass; their rows of records stay in the caches.
// (The wide body of the paired pass is instantiated for every count up to
// it.)
const int MAX_CHAINS = 12;
// Columns between a sweep and the one that follows it in the row above.
const int LAG = 2;
// Steps of a paired pass taken together, tile by tile.
const int BLOCK_STEPS = 12;
// Components swept side by side.
const int MAX_COMPONENTS = 2;

// The components being swept together: their values and known values.
struct sweep_set {
    int n;
    double *value[MAX_COMPONENTS];
    const double *init[MAX_COMPONENTS];
};

// The plain sweep of count voxels with the records of a level of `frames`
// frames (lib/multigrid.cpp).
void plain_sweep(int level, double *value, const double *mark, const double *init, const unsigned char *neighbors,
                 size_t count, int frames);

// smooth's checks of its arrays, fatal under its name (lib/multigrid.cpp).
void check_sweep_arrays(const darray_t *value, const darray_t *mark, const darray_t *init);

}  // namespace solver

#endif
