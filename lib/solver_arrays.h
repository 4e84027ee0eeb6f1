// How the solver's units read their arrays: element counts, the planes of a
// flow field and positions moved along it.
#ifndef TINTWELL_LIB_SOLVER_ARRAYS_H
#define TINTWELL_LIB_SOLVER_ARRAYS_H

#include <cmath>
#include <cstddef>

#include "lib/darray.h"

namespace solver {

inline size_t elements(const darray_t *array)
{
    return array->size / sizeof(double);
}

// Returns the displaced coordinate, or -1 when it leaves [0, n). The test is
// made on the double so that a huge or NaN displacement is simply outside.
inline int displaced(int position, double displacement, int n)
{
    double moved = position + std::round(displacement);
    if (!(moved >= 0.0 && moved < n))
        return -1;
    return (int)moved;
}

// Cube 0 (horizontal) and cube 1 (vertical) of plane z of a flow field.
struct flow_plane {
    const double *dx;
    const double *dy;
};

inline flow_plane plane_of(const darray_t *flow, int z)
{
    const size_t plane = (size_t)flow->dimension[0] * (size_t)flow->dimension[1];
    const size_t cube = plane * (size_t)flow->dimension[2];
    const double *p = flow->data + plane * (size_t)z;
    return {p, p + cube};
}

}  // namespace solver

#endif
