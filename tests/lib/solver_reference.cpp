/*
 * Solves the colour components of an image by multigrid relaxation, in plain loops. Set-up fills a
 * zeroed solver struct, the solve loop copies one component at a time onto the finest grid, runs
 * V-cycles of varying depth there, and copies the result back into the image. Restriction,
 * prolongation, set-up and release are the solver's own, so only the relaxation and its scheduling
 * are done here. A negative result stops the work at once and travels up to the caller.
 */
#include "tests/lib/solver_reference.h"

#include <cstdio>
#include <cstring>

#include "lib/colorize.h"
#include "lib/multigrid.h"

namespace {

// Updates in place, so a voxel sees the new values of neighbours earlier in the order and the old
// ones of later neighbours; changing the order changes the bits. Entry 0 of a record holds the
// voxel's own weight, and neighbours start at 1. With weights -1, 0.5, 0.5, init 0 and neighbours
// 2 and 4, s is 3 and the voxel becomes 3.
template <class Record>
void sweep(int level, double *value, const double *mark, const double *init, const Record *records, size_t count)
{
    for (size_t v = 0; v < count; v++) {
        const Record &r = records[v];
        if (mark[v] < 0.5) {
            // A voxel marked below 0.5 is not relaxed: level 0 resets it to init, while coarser
            // levels keep what it holds.
            if (level == 0)
                value[v] = init[v];
            continue;
        }
        double s = 0.0;
        for (int i = 1; i < r.num; i++)
            s += r.weight[i] * value[r.index[i]];
        if (level == 0)
            value[v] = (init[v] - s) / r.weight[0];
        else
            value[v] = -s / r.weight[0];
    }
}

}  // namespace

void reference_smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
                      const unsigned char *neighbors)
{
    // size counts bytes. A third extent of 1 selects the 2D record type, so neighbors must have
    // been built for the same shape.
    const size_t count = value->size / sizeof(double);
    if (value->dimension[2] == 1)
        sweep(level, value->data, mark->data, init->data, (const neighbors_2d *)neighbors, count);
    else
        sweep(level, value->data, mark->data, init->data, (const neighbors_3d *)neighbors, count);
}

// Needs nlevel of at least 1. With nlevel 1 both level loops are skipped and only the 5 * iters
// sweeps on level 0 remain. init goes to every level, but the sweep reads it on level 0 only.
int reference_solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks, const darray_t *init,
                       unsigned char **nb_list, darray_t **flows, int scalexyz)
{
    for (int cycle = 0; cycle < ncycle; cycle++) {
        for (int l = 0; l + 1 < nlevel; l++) {
            for (int i = 0; i < iters; i++)
                reference_smooth(l, values[l], marks[l], init, nb_list[l]);
            // Only levels below scalexyz get a flow; the others pass null.
            const darray_t *f = (flows && l < scalexyz) ? flows[l] : nullptr;
            int result = restrict(values[l], values[l + 1], f);
            if (result < 0)
                return result;
        }
        const int bottom = nlevel - 1;
        for (int i = 0; i < 5 * iters; i++)
            reference_smooth(bottom, values[bottom], marks[bottom], init, nb_list[bottom]);
        for (int l = nlevel - 2; l >= 0; l--) {
            const darray_t *f = (flows && l < scalexyz) ? flows[l] : nullptr;
            int result = prolong(values[l], values[l + 1], f);
            if (result < 0)
                return result;
            for (int i = 0; i < iters; i++)
                reference_smooth(l, values[l], marks[l], init, nb_list[l]);
        }
    }
    return 0;
}

namespace {

int reference_solve(struct colorize *c)
{
    // Pairs of level count and V-cycles. A max_depth of 5 gives depths 5, 3, 2 and 1.
    const int schedule[4][2] = {
        {c->max_depth, 2},
        {(c->max_depth + 1) / 2, 2},
        {2, 2},
        {1, 4},
    };
    const size_t plane = (size_t)c->w * (size_t)c->h;
    const size_t voxels = plane * (size_t)c->k;
    double *values0 = c->values[0]->data;
    printf("-> apply component to grid and solve");
    // Component 0 is left as it is.
    for (int comp = 1; comp < c->comp; comp++) {
        printf(" #%d", comp);
        fflush(stdout);
        // The image interleaves components within each frame, while the grid is packed. With 3
        // components, component 1 of frame 2 is plane 1 + 2 * 3 = 7.
        for (int z = 0; z < c->k; z++)
            memcpy(values0 + plane * (size_t)z, c->image->data + plane * ((size_t)comp + (size_t)z * (size_t)c->comp),
                   plane * sizeof(double));
        // Clears what the previous component left on the coarser levels.
        for (int d = 1; d < c->max_depth; d++)
            memset(c->values[d]->data, 0, c->values[d]->size);
        // Must run before the solve, which overwrites values0.
        for (size_t i = 0; i < voxels; i++)
            c->init->data[i] = c->image_mark->data[i] > 0.5 ? values0[i] : 0.0;
        for (int o = 0; o < c->outer_iter; o++)
            for (const auto &call : schedule) {
                int result = reference_solve_mg(call[0], c->inner_iter, call[1], c->values, c->marks, c->init,
                                                c->nb_list, c->flows_xy, c->scalexyz);
                if (result < 0)
                    return result;
            }
        for (int z = 0; z < c->k; z++)
            memcpy(c->image->data + plane * ((size_t)comp + (size_t)z * (size_t)c->comp), values0 + plane * (size_t)z,
                   plane * sizeof(double));
    }
    printf("\n");
    fflush(stdout);
    return 0;
}

}  // namespace

int reference_colorize(const darray_t *image, const darray_t *image_mark, const darray_t *flow,
                       const darray_t *flow_i, int inner_iter, int outer_iter, int scalexyz)
{
    struct colorize c;
    // colorize_free runs even after a failed set-up, so fields not yet reached have to be zero.
    memset(&c, 0, sizeof c);
    c.image = image;
    c.image_mark = image_mark;
    c.flow = flow;
    c.flow_i = flow_i;
    c.inner_iter = inner_iter;
    c.outer_iter = outer_iter;
    c.scalexyz = scalexyz;
    int result = colorize_prepare(&c);
    if (result >= 0)
        result = reference_solve(&c) < 0 ? -1 : 0;
    colorize_free(&c);
    return result;
}
