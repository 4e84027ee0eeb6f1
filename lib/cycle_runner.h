// Carries out the steps of V-cycles on one or two components at once:
// consecutive sweeps of a level are gathered and run together when the next
// other step comes, each run in the fastest way its level allows.
#ifndef TINTWELL_LIB_CYCLE_RUNNER_H
#define TINTWELL_LIB_CYCLE_RUNNER_H

#include "lib/darray.h"
#include "lib/sweep_paired.h"
#include "lib/sweep_pipelined.h"

namespace solver {

class cycle_runner {
public:
    // values[c] and init[c]: component c's level table and known values; the
    // other tables as solve_mg takes them.
    cycle_runner(int ncomp, darray_t **const *values, const darray_t *const *init, darray_t **marks,
                 unsigned char **nb_list, darray_t **flows, int scalexyz);
    ~cycle_runner();
    cycle_runner(const cycle_runner &) = delete;
    cycle_runner &operator=(const cycle_runner &) = delete;

    // n sweeps of level l on every component.
    void sweeps(int l, int n);
    // restrict and prolong between levels l and l + 1 on every component: 0,
    // or the first negative result.
    int restrict_to(int l);
    int prolong_from(int l);
    // Runs the sweeps still gathered.
    void flush();

private:
    const darray_t *flow(int l) const;
    record_shape shape_of(int l);

    // Levels whose record shape is remembered within one solve.
    static const int SHAPE_LEVELS = 40;

    int ncomp_;
    darray_t **const *values_;
    const darray_t *const *init_;
    darray_t **marks_;
    unsigned char **nb_list_;
    darray_t **flows_;
    int scalexyz_;
    int level_ = -1;
    int pending_ = 0;
    bool inspected_[SHAPE_LEVELS];
    record_shape shapes_[SHAPE_LEVELS];
    pair_ring ring_;
};

}  // namespace solver

#endif
