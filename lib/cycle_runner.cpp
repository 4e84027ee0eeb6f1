#include "lib/cycle_runner.h"

#include <cstddef>

#include "lib/multigrid.h"
#include "lib/solver_arrays.h"
#include "lib/sweep_kernels.h"

namespace solver {

cycle_runner::cycle_runner(int ncomp, darray_t **const *values, const darray_t *const *init, darray_t **marks,
                           unsigned char **nb_list, darray_t **flows, int scalexyz)
    : ncomp_(ncomp), values_(values), init_(init), marks_(marks), nb_list_(nb_list), flows_(flows),
      scalexyz_(scalexyz), ring_{nullptr, 0, false}
{
    for (int l = 0; l < SHAPE_LEVELS; l++)
        inspected_[l] = false;
    // Without memory for the ring the pair is swept from its own arrays.
    if (ncomp == 2 && values[0][0]->dimension[2] == 1)
        ring_ = pair_ring_make(values[0][0]->dimension[0], marks[0], init[0], init[1]);
}

cycle_runner::~cycle_runner()
{
    pair_ring_free(ring_);
}

void cycle_runner::sweeps(int l, int n)
{
    if (n <= 0)
        return;
    if (l != level_)
        flush();
    level_ = l;
    pending_ += n;
}

int cycle_runner::restrict_to(int l)
{
    flush();
    for (int c = 0; c < ncomp_; c++) {
        int result = restrict(values_[c][l], values_[c][l + 1], flow(l));
        if (result < 0)
            return result;
    }
    return 0;
}

int cycle_runner::prolong_from(int l)
{
    flush();
    for (int c = 0; c < ncomp_; c++) {
        int result = prolong(values_[c][l], values_[c][l + 1], flow(l));
        if (result < 0)
            return result;
    }
    return 0;
}

// The gathered sweeps in the one way their level allows: a frame stack
// (whose temporal entries reach anywhere in the next and previous frames)
// or a frame whose records reach further sweep after sweep, component after
// component, with the plain sweep; any other frame in passes of several
// sweeps, two components paired in vector lanes where the ring takes it.
void cycle_runner::flush()
{
    if (pending_ == 0)
        return;
    const int l = level_;
    const darray_t *value = values_[0][l];
    sweep_set set;
    set.n = ncomp_;
    for (int c = 0; c < ncomp_; c++) {
        check_sweep_arrays(values_[c][l], marks_[l], init_[c]);
        set.value[c] = values_[c][l]->data;
        set.init[c] = init_[c]->data;
    }
    const int w = value->dimension[0], h = value->dimension[1], k = value->dimension[2];
    const record_shape shape = k == 1 ? shape_of(l) : record_shape{false, false};
    const double *mark = marks_[l]->data;
    const neighbors_2d *records = (const neighbors_2d *)nb_list_[l];
    if (!shape.local) {
        const size_t count = elements(value);
        for (int i = 0; i < pending_; i++)
            for (int c = 0; c < ncomp_; c++)
                plain_sweep(l, set.value[c], mark, set.init[c], nb_list_[l], count, k);
    } else if (ncomp_ == 1 || !paired_sweeps(l, pending_, w, h, set, mark, records, shape.standard, ring_)) {
        pipelined_sweeps(l, pending_, w, h, set, mark, records, shape.standard);
    }
    pending_ = 0;
}

const darray_t *cycle_runner::flow(int l) const
{
    return (flows_ && l < scalexyz_) ? flows_[l] : nullptr;
}

record_shape cycle_runner::shape_of(int l)
{
    if (l < SHAPE_LEVELS && inspected_[l])
        return shapes_[l];
    const darray_t *value = values_[0][l];
    const record_shape shape =
        inspect_records((const neighbors_2d *)nb_list_[l], value->dimension[0], value->dimension[1]);
    if (l < SHAPE_LEVELS) {
        shapes_[l] = shape;
        inspected_[l] = true;
    }
    return shape;
}

}  // namespace solver
