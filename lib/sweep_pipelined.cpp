// In one frame a voxel's record reaches only voxels within one row and one
// column of it, so the in-place sweep has a wavefront: while sweep s updates
// row y, sweep s + 1 may update row y - 1 two columns behind it and still
// read exactly what the plain order would give it (the row above with this
// sweep's values, the row below with the previous sweep's). Several sweeps
// then run in one pass over the records as independent chains, and up to
// two components share each record they read.
#include "lib/sweep_pipelined.h"

#include <cstddef>

namespace solver {

record_shape inspect_records(const neighbors_2d *records, int w, int h)
{
    record_shape shape = {true, true};
    const long ww = w;
    const long standard[9] = {0, 1, ww, ww + 1, -ww, -1, -ww - 1, -ww + 1, ww - 1};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const long v = x + ww * y;
            const neighbors_2d &r = records[v];
            if (r.num < 1 || r.num > 9)
                return {false, false};
            const bool interior = x > 0 && y > 0 && x + 1 < w && y + 1 < h;
            if (interior && r.num == 9) {
                bool same = true;
                for (int i = 1; i < 9; i++)
                    same = same && r.index[i] == v + standard[i];
                if (same)
                    continue;
            }
            if (interior)
                shape.standard = false;
            for (int i = 1; i < r.num; i++) {
                const long d = r.index[i] - v;
                const long dy = d < -1 ? -1 : (d > 1 ? 1 : 0);
                const long tx = x + (d - dy * ww), ty = y + dy;
                // The target must be the neighbour that d names.
                if (r.index[i] < 0 || tx < 0 || tx >= w || ty >= h || ty < 0 || tx - x < -1 || tx - x > 1 ||
                    tx + ww * ty != r.index[i])
                    return {false, false};
            }
        }
    return shape;
}

namespace {

// One voxel's update from its record, as the plain sweep makes it.
template <int NC, bool LEVEL0>
inline void update_record(const sweep_set &set, const double *mark, const neighbors_2d &r, size_t v)
{
    if (mark[v] < 0.5) {
        if (LEVEL0)
            for (int c = 0; c < NC; c++)
                set.value[c][v] = set.init[c][v];
        return;
    }
    for (int c = 0; c < NC; c++) {
        double *value = set.value[c];
        double s = 0.0;
        for (int i = 1; i < r.num; i++)
            s += r.weight[i] * value[r.index[i]];
        if (LEVEL0)
            value[v] = (set.init[c][v] - s) / r.weight[0];
        else
            value[v] = -s / r.weight[0];
    }
}

// The same for an interior voxel with the standard record: the neighbours
// follow from its position, in table order.
template <int NC, bool LEVEL0>
inline void update_standard(const sweep_set &set, const double *mark, const neighbors_2d &r, size_t v, size_t w)
{
    if (mark[v] < 0.5) {
        if (LEVEL0)
            for (int c = 0; c < NC; c++)
                set.value[c][v] = set.init[c][v];
        return;
    }
    const double *wt = r.weight;
    for (int c = 0; c < NC; c++) {
        double *p = set.value[c] + v;
        double s = 0.0;
        s += wt[1] * p[1];
        s += wt[2] * p[w];
        s += wt[3] * p[w + 1];
        s += wt[4] * p[-(ptrdiff_t)w];
        s += wt[5] * p[-1];
        s += wt[6] * p[-(ptrdiff_t)w - 1];
        s += wt[7] * p[-(ptrdiff_t)w + 1];
        s += wt[8] * p[w - 1];
        if (LEVEL0)
            *p = (set.init[c][v] - s) / wt[0];
        else
            *p = -s / wt[0];
    }
}

// nsweeps (at most MAX_CHAINS) sweeps over a w x h frame in one pass: at
// step t sweep s updates row t - s, LAG columns behind sweep s - 1.
template <int NC, bool LEVEL0, bool STANDARD>
void pipelined_pass(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                    const neighbors_2d *records)
{
    const size_t ww = (size_t)w;
    for (int t = 0; t < h + nsweeps - 1; t++) {
        // Sweeps with a row in this step: s_lo to s_hi.
        const int s_lo = t - (h - 1) > 0 ? t - (h - 1) : 0;
        const int s_hi = t < nsweeps - 1 ? t : nsweeps - 1;
        const int chains = s_hi - s_lo + 1;
        // Per chain: the first voxel of its row, and whether it is an edge row.
        size_t row[MAX_CHAINS];
        bool edge[MAX_CHAINS];
        bool any_edge = false;
        for (int i = 0; i < chains; i++) {
            const int y = t - (s_lo + i);
            row[i] = ww * (size_t)y;
            edge[i] = !STANDARD || y == 0 || y == h - 1;
            any_edge = any_edge || edge[i];
        }
        // Chain i is at column g - LAG * i.
        const int g_end = w + LAG * (chains - 1);
        // Where every chain is at an interior column: 1 + LAG * (chains - 1)
        // <= g <= w - 2.
        int body_lo = 1 + LAG * (chains - 1);
        int body_hi = w - 2;
        if (body_hi < body_lo || any_edge) {
            body_lo = g_end;
            body_hi = g_end - 1;
        }
        // Column steps where some chain is at an edge or outside its row.
        auto edge_steps = [&](int from, int to) {
            for (int g = from; g < to; g++)
                for (int i = 0; i < chains; i++) {
                    const int x = g - LAG * i;
                    if (x < 0 || x >= w)
                        continue;
                    const size_t v = row[i] + (size_t)x;
                    if (!edge[i] && x > 0 && x + 1 < w)
                        update_standard<NC, LEVEL0>(set, mark, records[v], v, ww);
                    else
                        update_record<NC, LEVEL0>(set, mark, records[v], v);
                }
        };
        edge_steps(0, body_lo);
        for (int g = body_lo; g <= body_hi; g++)
            for (int i = 0; i < chains; i++) {
                const size_t v = row[i] + (size_t)(g - LAG * i);
                update_standard<NC, LEVEL0>(set, mark, records[v], v, ww);
            }
        edge_steps(body_hi + 1 > body_lo ? body_hi + 1 : body_lo, g_end);
    }
}

template <int NC, bool LEVEL0>
void pipelined_run(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                   const neighbors_2d *records, bool standard)
{
    while (nsweeps > 0) {
        const int n = nsweeps < MAX_CHAINS ? nsweeps : MAX_CHAINS;
        if (standard)
            pipelined_pass<NC, LEVEL0, true>(n, w, h, set, mark, records);
        else
            pipelined_pass<NC, LEVEL0, false>(n, w, h, set, mark, records);
        nsweeps -= n;
    }
}

}  // namespace

void pipelined_sweeps(int level, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                      const neighbors_2d *records, bool standard)
{
    if (set.n == 1) {
        if (level == 0)
            pipelined_run<1, true>(nsweeps, w, h, set, mark, records, standard);
        else
            pipelined_run<1, false>(nsweeps, w, h, set, mark, records, standard);
    } else {
        if (level == 0)
            pipelined_run<2, true>(nsweeps, w, h, set, mark, records, standard);
        else
            pipelined_run<2, false>(nsweeps, w, h, set, mark, records, standard);
    }
}

}  // namespace solver
