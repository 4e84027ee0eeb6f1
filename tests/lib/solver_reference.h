// The solver's relaxation as the plain loops: every sweep one in-place pass
// over the records in voxel order, V-cycles sweep after sweep, components
// one after the other. The solver's own kernels must give the same bits;
// the tests and the solver benchmark hold them to it.
#ifndef TINTWELL_TESTS_LIB_SOLVER_REFERENCE_H
#define TINTWELL_TESTS_LIB_SOLVER_REFERENCE_H

#include "lib/darray.h"

// One sweep, as smooth.
void reference_smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
                      const unsigned char *neighbors);

// ncycle V-cycles with reference_smooth, as solve_mg.
int reference_solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks, const darray_t *init,
                       unsigned char **nb_list, darray_t **flows, int scalexyz);

// colorize with the solver's set-up and release and the reference solve.
int reference_colorize(const darray_t *image, const darray_t *image_mark, const darray_t *flow,
                       const darray_t *flow_i, int inner_iter, int outer_iter, int scalexyz);

#endif
