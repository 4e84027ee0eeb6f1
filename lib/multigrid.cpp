// The solver's algorithm: the neighbour records of a level and their
// affinity weights, the plain Gauss-Seidel sweep, and the V-cycles over the
// levels. The grid transfers are in lib/transfer.cpp; the V-cycles hand
// their sweeps to the cycle runner (lib/cycle_runner.cpp), which runs them
// with the faster kernels where a level allows, to the plain sweep's bits.
#include "lib/multigrid.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "lib/cycle_runner.h"
#include "lib/solver_arrays.h"
#include "lib/sweep_kernels.h"

using solver::displaced;
using solver::elements;

const struct neigh_off neigh_off[27] = {
    {0, 0, 0},  {1, 0, 0},  {0, 1, 0},  {1, 1, 0},  {0, -1, 0},  {-1, 0, 0},  {-1, -1, 0},  {1, -1, 0},  {-1, 1, 0},
    {0, 0, 1},  {1, 0, 1},  {0, 1, 1},  {1, 1, 1},  {0, -1, 1},  {-1, 0, 1},  {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},
    {0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}, {0, -1, -1}, {-1, 0, -1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1},
};

namespace {

// ln 0.01 as the weights use it.
const double LN_001 = -4.605170185988091;

template <class Record>
unsigned char *gen_records(int w, int h, int k, const darray_t *flow, const darray_t *flow_i, int noff)
{
    size_t count = (size_t)w * (size_t)h * (size_t)k;
    Record *records = (Record *)darray_alloc(count * sizeof(Record), true);
    if (!records) {
        printf("failed to allocate neighbor grid\n");
        return nullptr;
    }
    // Flow element (x, y, plane, cube) of a [w][h][k - 1][2] field.
    const size_t plane_size = (size_t)w * (size_t)h;
    const size_t cube_size = plane_size * (size_t)(k - 1);

    Record *r = records;
    for (int z = 0; z < k; z++) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++, r++) {
                int n = 0;
                for (int o = 0; o < noff; o++) {
                    int tx = x + neigh_off[o].x;
                    int ty = y + neigh_off[o].y;
                    int tz = z + neigh_off[o].z;
                    if (tx < 0 || ty < 0 || tz < 0 || tx >= w || ty >= h || tz >= k)
                        continue;
                    const darray_t *field = nullptr;
                    int plane = 0;
                    if (neigh_off[o].z == 1) {
                        field = flow;
                        plane = z;
                    } else if (neigh_off[o].z == -1) {
                        field = flow_i;
                        plane = z - 1;
                    }
                    if (field) {
                        size_t at = (size_t)tx + (size_t)w * (size_t)ty + plane_size * (size_t)plane;
                        int mx = displaced(tx, field->data[at], w);
                        int my = displaced(ty, field->data[at + cube_size], h);
                        if (mx < 0 || my < 0)
                            continue;
                        tx = mx;
                        ty = my;
                    }
                    int index = tx + w * (ty + h * tz);
                    bool seen = false;
                    for (int i = 0; i < n; i++)
                        if (r->index[i] == index)
                            seen = true;
                    if (seen)
                        continue;
                    r->index[n++] = index;
                }
                r->num = n;
            }
        }
    }
    return (unsigned char *)records;
}

// The records of one frame: the same as gen_records gives with the 9 offsets
// of the frame (which never reach the same voxel twice), without the
// search for repeats.
unsigned char *gen_records_2d(int w, int h)
{
    const size_t count = (size_t)w * (size_t)h;
    neighbors_2d *records = (neighbors_2d *)darray_alloc(count * sizeof(neighbors_2d), true);
    if (!records) {
        printf("failed to allocate neighbor grid\n");
        return nullptr;
    }
    neighbors_2d *r = records;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, r++) {
            int n = 0;
            for (int o = 0; o < 9; o++) {
                const int tx = x + neigh_off[o].x, ty = y + neigh_off[o].y;
                if (tx < 0 || ty < 0 || tx >= w || ty >= h)
                    continue;
                r->index[n++] = tx + w * ty;
            }
            r->num = n;
        }
    return (unsigned char *)records;
}

template <class Record>
void weighten_records(const double *luminance, Record *records, size_t count)
{
    double d[27];
    for (size_t v = 0; v < count; v++) {
        Record &r = records[v];
        const int n = r.num;
        // Reported as weighten's own check.
        if (n <= 3)
            solver_fatal(__FILE__, "weighten", __LINE__, "Every point must have at least 3 neighbors");

        const double y0 = luminance[r.index[0]];
        double sum = 0.0, sum2 = 0.0;
        for (int i = 0; i < n; i++) {
            const double yi = luminance[r.index[i]];
            d[i] = (yi - y0) * (yi - y0);
            sum += yi;
            sum2 += yi * yi;
        }
        const double mean = sum / n;
        const double variance = sum2 / n - mean * mean;
        double sigma = 0.6 * variance;

        // The closest neighbour's term never drops below 0.01 of the
        // voxel's own, so every voxel stays coupled to at least one.
        double m = d[1];
        for (int i = 2; i < n; i++)
            if (d[i] < m)
                m = d[i];
        if (-m / LN_001 > sigma)
            sigma = -m / LN_001;
        if (sigma < 0.000002)
            sigma = 0.000002;

        // The voxel's own term is exp(-0.0) = 1 whenever its luminance is a
        // number: the call is saved, the value is the same.
        double s = 0.0;
        for (int i = 0; i < n; i++) {
            r.weight[i] = i == 0 && d[0] == 0.0 && sigma > 0.0 ? 1.0 : std::exp(-d[i] / sigma);
            s += r.weight[i];
        }
        for (int i = 0; i < n; i++)
            r.weight[i] /= s;
        r.weight[0] -= 1.0;
    }
}

// The plain sweep, the one the faster kernels are held to: one in-place
// pass over the records in voxel order.
template <class Record>
void smooth_records(int level, double *value, const double *mark, const double *init,
                    const Record *records, size_t count)
{
    for (size_t v = 0; v < count; v++) {
        const Record &r = records[v];
        if (mark[v] < 0.5) {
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

void solver_fatal(const char *file, const char *function, int line, const char *text)
{
    fflush(stdout);
    fprintf(stderr, "%s %s() Error in line %d: %s\n", file, function, line, text);
    abort();
}

void quantize(darray_t *array, double threshold, double gt, double le)
{
    double *a = array->data;
    const size_t n = elements(array);
    for (size_t i = 0; i < n; i++)
        a[i] = a[i] > threshold ? gt : le;
}

void multiply(darray_t *array, double factor)
{
    double *a = array->data;
    const size_t n = elements(array);
    for (size_t i = 0; i < n; i++)
        a[i] *= factor;
}

void ASSERT_FLOW(int w, int h, int k, const darray_t *flow, const darray_t *flow_i)
{
    if (flow) {
        SOLVER_CHECK(flow->ndimensions == 4, "flow array must have 4 dimensions");
        SOLVER_CHECK(flow->dimension[0] == w, "x-sizes of flow vectors are different");
        SOLVER_CHECK(flow->dimension[1] == h, "y-sizes of flow vectors are different");
        SOLVER_CHECK(flow->dimension[2] == k - 1, "z-sizes of flow vectors are not k-1");
        SOLVER_CHECK(flow->dimension[3] == 2, "number of flow cubes are not 2");
    }
    if (flow_i) {
        SOLVER_CHECK(flow_i->ndimensions == 4, "flow_i array must have 4 dimensions");
        SOLVER_CHECK(flow_i->dimension[0] == w, "x-sizes of flow_i vectors are different");
        SOLVER_CHECK(flow_i->dimension[1] == h, "y-sizes of flow_i vectors are different");
        SOLVER_CHECK(flow_i->dimension[2] == k - 1, "z-sizes of flow_i vectors are not k-1");
        SOLVER_CHECK(flow_i->dimension[3] == 2, "number of flow_i cubes are not 2");
    }
}

unsigned char *gen_neighbor(int w, int h, int k, const darray_t *flow, const darray_t *flow_i)
{
    ASSERT_FLOW(w, h, k, flow, flow_i);
    if (k == 1)
        return gen_records_2d(w, h);
    return gen_records<neighbors_3d>(w, h, k, flow, flow_i, 27);
}

void weighten(const darray_t *luminance, unsigned char *neighbors)
{
    SOLVER_CHECK(luminance->ndimensions == 3, "luminance array must have 3 dimensions");
    const int k = luminance->dimension[2];
    const size_t count = elements(luminance);
    if (k == 1)
        weighten_records(luminance->data, (neighbors_2d *)neighbors, count);
    else
        weighten_records(luminance->data, (neighbors_3d *)neighbors, count);
}

namespace solver {

void plain_sweep(int level, double *value, const double *mark, const double *init, const unsigned char *neighbors,
                 size_t count, int frames)
{
    if (frames == 1)
        smooth_records(level, value, mark, init, (const neighbors_2d *)neighbors, count);
    else
        smooth_records(level, value, mark, init, (const neighbors_3d *)neighbors, count);
}

// The checks of smooth, made once for every run of sweeps.
void check_sweep_arrays(const darray_t *value, const darray_t *mark, const darray_t *init)
{
    const char *f = "smooth";
    if (value->ndimensions != 3)
        solver_fatal(__FILE__, f, __LINE__, "value array must have 3 dimensions");
    if (mark->ndimensions != 3)
        solver_fatal(__FILE__, f, __LINE__, "mark array must have 3 dimensions");
    if (init->ndimensions != 3)
        solver_fatal(__FILE__, f, __LINE__, "init array must have 3 dimensions");
    if (mark->dimension[0] != value->dimension[0])
        solver_fatal(__FILE__, f, __LINE__, "x-sizes of mark array is different");
    if (mark->dimension[1] != value->dimension[1])
        solver_fatal(__FILE__, f, __LINE__, "y-sizes of mark array is different");
    if (mark->dimension[2] != value->dimension[2])
        solver_fatal(__FILE__, f, __LINE__, "z-sizes of mark array is different");
}

}  // namespace solver

void smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
            const unsigned char *neighbors)
{
    solver::check_sweep_arrays(value, mark, init);
    solver::plain_sweep(level, value->data, mark->data, init->data, neighbors, elements(value), value->dimension[2]);
}

namespace {

// ncycle V-cycles over levels 0 to nlevel - 1, down with restrict and up
// with prolong; run carries out each step (and may gather the sweeps that
// follow each other on one level).
int v_cycles(solver::cycle_runner &run, int nlevel, int iters, int ncycle)
{
    for (int cycle = 0; cycle < ncycle; cycle++) {
        // Down to the coarsest level, a bottom solve there, and back up.
        for (int l = 0; l + 1 < nlevel; l++) {
            run.sweeps(l, iters);
            int result = run.restrict_to(l);
            if (result < 0)
                return result;
        }
        run.sweeps(nlevel - 1, 5 * iters);
        for (int l = nlevel - 2; l >= 0; l--) {
            int result = run.prolong_from(l);
            if (result < 0)
                return result;
            run.sweeps(l, iters);
        }
    }
    return 0;
}

}  // namespace

int solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks,
             const darray_t *init, unsigned char **nb_list, darray_t **flows, int scalexyz)
{
    darray_t **const tables[1] = {values};
    const darray_t *const inits[1] = {init};
    solver::cycle_runner run(1, tables, inits, marks, nb_list, flows, scalexyz);
    int result = v_cycles(run, nlevel, iters, ncycle);
    if (result < 0)
        return result;
    run.flush();
    return 0;
}

// One runner for the whole list, so that the sweeps at the end of one call
// and at the start of the next run together.
int solve_mg_schedule(int ncalls, const int (*calls)[2], int repeat, int iters, int ncomp, darray_t **const *values,
                      const darray_t *const *init, darray_t **marks, unsigned char **nb_list, darray_t **flows,
                      int scalexyz)
{
    SOLVER_CHECK(ncomp >= 1 && ncomp <= solver::MAX_COMPONENTS, "one or two components are solved together");
    solver::cycle_runner run(ncomp, values, init, marks, nb_list, flows, scalexyz);
    for (int r = 0; r < repeat; r++)
        for (int i = 0; i < ncalls; i++) {
            int result = v_cycles(run, calls[i][0], iters, calls[i][1]);
            if (result < 0)
                return result;
        }
    run.flush();
    return 0;
}
