// Multigrid kernels of the color propagation solver: neighbour records and
// affinity weights of a level, Gauss-Seidel sweeps, V-cycles, and the grid
// transfers between a level and the next coarser one.
#ifndef TINTWELL_LIB_MULTIGRID_H
#define TINTWELL_LIB_MULTIGRID_H

#include "lib/darray.h"

// Offsets of the voxels a voxel is coupled to: the first 9 lie in its own
// frame (itself first), the next 9 in the next frame, the last 9 in the
// previous frame.
struct neigh_off {
    int x;
    int y;
    int z;
};
extern const struct neigh_off neigh_off[27];

// One record per voxel of a level, in voxel order; entry 0 is the voxel
// itself and entries past num stay 0. After weighten the weights of a record
// sum to 0 and weight[0] is negative.
struct neighbors_2d {
    int num;
    int index[9];
    double weight[9];
};
struct neighbors_3d {
    int num;
    int index[27];
    double weight[27];
};

// A violated precondition of the solver's callers: prints
// "<file> <function>() Error in line <line>: <text>" on standard error and
// aborts, standard output flushed first.
[[noreturn]] void solver_fatal(const char *file, const char *function, int line, const char *text);
#define SOLVER_CHECK(condition, text)                               \
    do {                                                            \
        if (!(condition))                                           \
            solver_fatal(__FILE__, __func__, __LINE__, (text));     \
    } while (0)

void quantize(darray_t *array, double threshold, double gt, double le);
void multiply(darray_t *array, double factor);

// Checks that each flow field given is [w][h][k - 1][2].
void ASSERT_FLOW(int w, int h, int k, const darray_t *flow, const darray_t *flow_i);

// The record block of a w x h x k level (neighbors_2d for one frame, else
// neighbors_3d); null, after printing a line, when it cannot be allocated.
// Null flow fields count as zero displacement. Release with darray_free.
unsigned char *gen_neighbor(int w, int h, int k, const darray_t *flow, const darray_t *flow_i);

void weighten(const darray_t *luminance, unsigned char *neighbors);

// One in-place Gauss-Seidel sweep over value; level 0 takes the known values
// from init, coarser levels solve the equations without right-hand side.
void smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
            const unsigned char *neighbors);

// ncycle V-cycles over levels 0 to nlevel - 1; 0, or the negative result of
// a grid transfer that ran out of memory.
int solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks,
             const darray_t *init, unsigned char **nb_list, darray_t **flows, int scalexyz);

// Halves width and height by averaging 2 x 2 blocks; with a null dst the
// result replaces src's contents. 0, or -1 when that array cannot be made.
int shrink_xy(darray_t *src, darray_t *dst);
// Doubles width and height by interpolation (src coarse, dst fine).
void expand_xy(const darray_t *src, darray_t *dst);
// Coarse values become the reduction of the fine ones.
int restrict(const darray_t *value, darray_t *nvalue, const darray_t *flow);
// The fine values gain the interpolated change of the coarse level.
int prolong(darray_t *value, const darray_t *nvalue, const darray_t *flow);

#endif
