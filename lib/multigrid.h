// Multigrid kernels of the color propagation solver: neighbour records and
// affinity weights of a level, Gauss-Seidel sweeps, V-cycles, and the grid
// transfers between a level and the next coarser one. Defined in
// lib/multigrid.cpp, but for the grid transfers (lib/transfer.cpp) and the
// array views at the end (lib/flow_draw.cpp).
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

// The calls solve_mg(calls[i][0], iters, calls[i][1], ...) one after the
// other, the whole list repeat times, on ncomp (1 or 2) components at once:
// values[c] and init[c] are component c's level table and known values, and
// each component ends exactly as those calls would leave it alone. 0, or
// the negative result of a grid transfer that ran out of memory.
int solve_mg_schedule(int ncalls, const int (*calls)[2], int repeat, int iters, int ncomp, darray_t **const *values,
                      const darray_t *const *init, darray_t **marks, unsigned char **nb_list, darray_t **flows,
                      int scalexyz);

// Halves width and height by averaging 2 x 2 blocks; with a null dst the
// result replaces src's contents. 0, or -1 when that array cannot be made.
int shrink_xy(darray_t *src, darray_t *dst);
// Doubles width and height by interpolation (src coarse, dst fine).
void expand_xy(const darray_t *src, darray_t *dst);
// Coarse values become the reduction of the fine ones. When the coarse
// level has fewer frames, flow (at the coarse width and height, with the
// fine frame count) links the frames that are merged.
int restrict(const darray_t *value, darray_t *nvalue, const darray_t *flow);
// The fine values gain the interpolated change of the coarse level; flow as
// for restrict.
int prolong(darray_t *value, const darray_t *nvalue, const darray_t *flow);

// ---- the frame axis
//
// A flow field of a stack of k frames is [w][h][k - 1][2]: cube 0 holds
// horizontal, cube 1 vertical displacements in pixels of its own grid, and
// plane z links frames z and z + 1. Halving a stack makes coarse frame j of
// fine frames 2j and 2j + 1; it keeps the pixel positions of frame 2j.

// Halves the frames of src [w][h][ks] into dst [w][h][(ks + 1) / 2]: the mean
// of frame 2j and of frame 2j + 1 read where the forward flow moves each
// pixel (position plus displacement truncated toward zero), frame 2j alone
// where that lies outside. With a null dst the result replaces src's
// contents. 0, or -1 (src and dst unchanged) when an array cannot be made.
int shrink_z(darray_t *src, darray_t *dst, const darray_t *flow);
// Halves the planes of a flow field src [w][h][ks][2] into dst
// [w][h][ks / 2][2]: each coarse plane is the displacement over two fine
// steps, the second taken where the first one ends. With a null dst the
// result replaces src's contents. 0, or -1 when that array cannot be made.
int shrink_flow_z(darray_t *src, darray_t *dst);
// Prolongs src [w][h][(kd + 1) / 2] to the kd frames of dst along the forward
// flow [w][h][kd - 1][2] of the fine stack. Only dst's elements are written;
// where no coarse value reaches a fine voxel it becomes 0. Used by prolong,
// declared here for its tests. 0, or -1 when the weights cannot be made.
int expand_z(darray_t *src, const darray_t *dst, const darray_t *flow);

// ---- looking at arrays
//
// None of these reports anything or allocates; a request that would write
// outside an array writes nothing at all.

// Copies src, read as [ws][hs][ks], into dst, read as [wd][hd][kd], with its
// element (0, 0, 0) at (xoff, yoff, zoff). Extents past the third are not
// visited. A block that does not lie wholly inside dst is not copied.
void paste(const darray_t *src, darray_t *dst, int xoff, int yoff, int zoff);
// Bresenham's line from (x0, y0) to (x1, y1), both ends included, in a plane
// of w x h doubles. Only points with 0 < x < w and 0 < y < h are painted.
void draw_line(double *ptr, int w, int h, int x0, int y0, int x1, int y1, double color);
// Draws, from every fourth pixel of each frame of a stack of ks + 1 frames,
// the forward vector in 1.0 and the backward vector in 0.0 into the frames
// of dst. Nothing is drawn unless both fields are given with the same
// extents [ws][hs][ks][2] and dst has at least ks + 1 frames.
void draw_flow(darray_t *dst, const darray_t *flow, const darray_t *flow_i);

#endif
