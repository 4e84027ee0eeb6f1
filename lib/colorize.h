// The solver's entry: spreads the components after the luminance from the
// marked voxels over a stack of frames by multigrid relaxation.
#ifndef TINTWELL_LIB_COLORIZE_H
#define TINTWELL_LIB_COLORIZE_H

#include "lib/darray.h"

// The problem record of one call of colorize.
struct colorize {
    const darray_t *image;       // [w][h][comp][k]; components 1 and up are overwritten
    const darray_t *image_mark;  // [w][h][k]; above 0.5 marks a voxel
    const darray_t *flow;        // forward flow [w][h][k - 1][2] or null
    const darray_t *flow_i;      // backward flow, same extents, or null
    int inner_iter;              // relaxation sweeps per level visit
    int outer_iter;              // repetitions of the solve schedule
    int scalexyz;                // finest level transitions that also halve the frames
    int w;
    int h;
    int k;
    int comp;
    int max_depth;               // number of levels
    unsigned char **nb_list;     // per level: weighted neighbour records
    darray_t **values;           // per level: the component being solved
    darray_t **marks;            // per level: 1.0 free, 0.0 fixed
    darray_t *init;              // level 0: marked values, 0.0 elsewhere
    darray_t **flows;            // per level: forward flow
    darray_t **flows_i;          // per level: backward flow
    darray_t **flows_xy;         // per level below scalexyz: flow at the next level's size
};

// Solves components 1 to comp - 1 of image in place: marked voxels keep their
// values, component 0 guides the weights and is never changed. 0 on success,
// -1 when memory ran out (every array it made is destroyed either way).
// A violated precondition (shapes, a frame under 5 x 5) ends the process.
int colorize(const darray_t *image, const darray_t *image_mark, const darray_t *flow, const darray_t *flow_i,
             int inner_iter, int outer_iter, int scalexyz);

// The steps of colorize: set-up of every level, solving, release.
int colorize_prepare(struct colorize *c);
int colorize_solve(struct colorize *c, int quick);
void colorize_free(struct colorize *c);

#endif
