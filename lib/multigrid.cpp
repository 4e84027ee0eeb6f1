#include "lib/multigrid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <vector>

const struct neigh_off neigh_off[27] = {
    {0, 0, 0},  {1, 0, 0},  {0, 1, 0},  {1, 1, 0},  {0, -1, 0},  {-1, 0, 0},  {-1, -1, 0},  {1, -1, 0},  {-1, 1, 0},
    {0, 0, 1},  {1, 0, 1},  {0, 1, 1},  {1, 1, 1},  {0, -1, 1},  {-1, 0, 1},  {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},
    {0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}, {0, -1, -1}, {-1, 0, -1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1},
};

// Test hook: the widest instructions the sweeps may choose (0: SSE2, which
// every x86-64 has; 1: AVX; 2: AVX-512), where the processor has them.
int sweep_widest = 2;
// Test hook: the width of the column tiles of a paired pass (small values
// make small frames cross many tiles).
int sweep_tile_width = 128;

namespace {

// Interpolation weight of a fine element's own coarse cell: the double
// nearest to the square root of one half.
const double A = 0.7071067811865476;
const double B = 1.0 - A;

// ln 0.01 as the weights use it.
const double LN_001 = -4.605170185988091;

size_t elements(const darray_t *array)
{
    return array->size / sizeof(double);
}

// Returns the displaced coordinate, or -1 when it leaves [0, n). The test is
// made on the double so that a huge or NaN displacement is simply outside.
int displaced(int position, double displacement, int n)
{
    double moved = position + std::round(displacement);
    if (!(moved >= 0.0 && moved < n))
        return -1;
    return (int)moved;
}

// Position plus displacement truncated toward zero (not rounded), or -1
// when it leaves [0, n).
int truncated(int position, double displacement, int n)
{
    double moved = std::trunc(position + displacement);
    if (!(moved >= 0.0 && moved < n))
        return -1;
    return (int)moved;
}

// Cube 0 (horizontal) and cube 1 (vertical) of plane z of a flow field.
struct flow_plane {
    const double *dx;
    const double *dy;
};

flow_plane plane_of(const darray_t *flow, int z)
{
    const size_t plane = (size_t)flow->dimension[0] * (size_t)flow->dimension[1];
    const size_t cube = plane * (size_t)flow->dimension[2];
    const double *p = flow->data + plane * (size_t)z;
    return {p, p + cube};
}

// Extent i of an array, 1 where it has fewer.
long long extent(const darray_t *array, int i)
{
    return i < array->ndimensions ? array->dimension[i] : 1;
}

// The frames of an array read as [w][h][k]; none when it holds no data (a
// zero extent past the third).
long long frames(const darray_t *array)
{
    return array->size ? extent(array, 2) : 0;
}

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

// ---- sweeps run together
//
// In one frame a voxel's record reaches only voxels within one row and one
// column of it, so the in-place sweep has a wavefront: while sweep s updates
// row y, sweep s + 1 may update row y - 1 two columns behind it and still
// read exactly what the plain order would give it (the row above with this
// sweep's values, the row below with the previous sweep's). Several sweeps
// then run in one pass over the records as independent chains, and up to
// two components share each record they read.

// Sweeps in flight in one pass; their rows of records stay in the caches.
// (The wide body below is instantiated for every count up to it.)
const int MAX_CHAINS = 12;
// Columns between a sweep and the one that follows it in the row above.
const int LAG = 2;
// Steps of a pass taken together, tile by tile (see pair_sweeps).
const int BLOCK_STEPS = 12;
// Components swept side by side.
const int MAX_COMPONENTS = 2;

// How the records of a single-frame level may be swept.
struct record_shape {
    bool local;      // every entry within one row and one column of its voxel
    bool standard;   // every interior record has all 9 entries in table order
};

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

// The components being swept together: their values and known values.
struct sweep_set {
    int n;
    double *value[MAX_COMPONENTS];
    const double *init[MAX_COMPONENTS];
};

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
void pipelined_sweeps(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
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
            pipelined_sweeps<NC, LEVEL0, true>(n, w, h, set, mark, records);
        else
            pipelined_sweeps<NC, LEVEL0, false>(n, w, h, set, mark, records);
        nsweeps -= n;
    }
}

#if defined(__SSE2__)
// Inlined into each of the two instruction-set versions of the pass below.
#define SWEEP_INLINE inline __attribute__((always_inline))

// Two components side by side, one in each lane of a vector: the rows that
// a pass touches are held in a ring of interleaved rows (value of the first
// component, value of the second), loaded as the pass reaches them and
// stored back once the last sweep of the pass is done with them. Every lane
// makes the plain sweep's operations in its order.

// Rows in the ring: those of the sweeps in flight and one either side.
inline int ring_rows(int nsweeps)
{
    return nsweeps + BLOCK_STEPS + 3;
}

struct pair_ring {
    double *data;  // ring_rows(MAX_CHAINS) rows of 2 x width doubles
    int width;     // the widest level's width
    bool zero;     // level 0's known values are +0.0 at every free voxel
};

inline double *ring_row(const pair_ring &ring, int rows, int y, int w)
{
    return ring.data + (size_t)(y % rows) * 2 * (size_t)w;
}

SWEEP_INLINE void ring_load(const pair_ring &ring, int rows, int y, int w, const sweep_set &set)
{
    double *r = ring_row(ring, rows, y, w);
    const double *a = set.value[0] + (size_t)w * (size_t)y;
    const double *b = set.value[1] + (size_t)w * (size_t)y;
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        const __m128d va = _mm_loadu_pd(a + x), vb = _mm_loadu_pd(b + x);
        _mm_storeu_pd(r + 2 * x, _mm_unpacklo_pd(va, vb));
        _mm_storeu_pd(r + 2 * x + 2, _mm_unpackhi_pd(va, vb));
    }
    for (; x < w; x++) {
        r[2 * x] = a[x];
        r[2 * x + 1] = b[x];
    }
}

SWEEP_INLINE void ring_store(const pair_ring &ring, int rows, int y, int w, const sweep_set &set)
{
    const double *r = ring_row(ring, rows, y, w);
    double *a = set.value[0] + (size_t)w * (size_t)y;
    double *b = set.value[1] + (size_t)w * (size_t)y;
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        const __m128d p0 = _mm_loadu_pd(r + 2 * x), p1 = _mm_loadu_pd(r + 2 * x + 2);
        _mm_storeu_pd(a + x, _mm_unpacklo_pd(p0, p1));
        _mm_storeu_pd(b + x, _mm_unpackhi_pd(p0, p1));
    }
    for (; x < w; x++) {
        a[x] = r[2 * x];
        b[x] = r[2 * x + 1];
    }
}

// Part `part` of `parts` of rows y0 to y1 - 1 of both components, fetched
// into the caches ahead of their loading into the ring.
SWEEP_INLINE void prefetch_rows(const sweep_set &set, int w, int y0, int y1, int part, int parts)
{
    if (y0 >= y1)
        return;
    const size_t bytes = sizeof(double) * (size_t)w * (size_t)(y1 - y0);
    const size_t from = bytes * (size_t)part / (size_t)parts, to = bytes * (size_t)(part + 1) / (size_t)parts;
    const char *a = (const char *)(set.value[0] + (size_t)w * (size_t)y0);
    const char *b = (const char *)(set.value[1] + (size_t)w * (size_t)y0);
    for (size_t i = from & ~(size_t)63; i < to; i += 64) {
        _mm_prefetch(a + i, _MM_HINT_T0);
        _mm_prefetch(b + i, _MM_HINT_T0);
    }
}

// Where a chain is: the ring rows above, at and below its row.
struct chain_rows {
    double *up;
    double *mid;
    double *down;
    int y;
    size_t row;  // first voxel of its row in the level
};

SWEEP_INLINE __m128d pair_init(const sweep_set &set, size_t v)
{
    return _mm_set_pd(set.init[1][v], set.init[0][v]);
}

// A voxel's update from its record (any entries within one row and column).
template <bool LEVEL0>
SWEEP_INLINE void pair_update_record(const sweep_set &set, const double *mark, const neighbors_2d &r, const chain_rows &c,
                               int x, int w)
{
    const size_t v = c.row + (size_t)x;
    double *self = c.mid + 2 * x;
    if (mark[v] < 0.5) {
        if (LEVEL0)
            _mm_storeu_pd(self, pair_init(set, v));
        return;
    }
    __m128d s = _mm_setzero_pd();
    for (int i = 1; i < r.num; i++) {
        const long d = (long)r.index[i] - (long)v;
        const long dy = d < -1 ? -1 : (d > 1 ? 1 : 0);
        const long dx = d - dy * w;
        const double *row = dy < 0 ? c.up : (dy > 0 ? c.down : c.mid);
        s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(r.weight[i]), _mm_loadu_pd(row + 2 * (x + dx))));
    }
    const __m128d w0 = _mm_set1_pd(r.weight[0]);
    if (LEVEL0)
        _mm_storeu_pd(self, _mm_div_pd(_mm_sub_pd(pair_init(set, v), s), w0));
    else
        _mm_storeu_pd(self, _mm_div_pd(_mm_xor_pd(s, _mm_set1_pd(-0.0)), w0));
}

// An interior voxel with the standard record; with ZERO the known values of
// every free voxel are +0.0 and are not read.
template <bool LEVEL0, bool ZERO>
SWEEP_INLINE void pair_update_standard(const sweep_set &set, const double *mark, const neighbors_2d &r,
                                 const chain_rows &c, int x)
{
    const size_t v = c.row + (size_t)x;
    double *self = c.mid + 2 * x;
    if (mark[v] < 0.5) {
        if (LEVEL0)
            _mm_storeu_pd(self, pair_init(set, v));
        return;
    }
    const double *wt = r.weight;
    const double *up = c.up + 2 * x;
    const double *down = c.down + 2 * x;
    __m128d s = _mm_setzero_pd();
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[1]), _mm_loadu_pd(self + 2)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[2]), _mm_loadu_pd(down)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[3]), _mm_loadu_pd(down + 2)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[4]), _mm_loadu_pd(up)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[5]), _mm_loadu_pd(self - 2)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[6]), _mm_loadu_pd(up - 2)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[7]), _mm_loadu_pd(up + 2)));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(wt[8]), _mm_loadu_pd(down - 2)));
    const __m128d w0 = _mm_set1_pd(wt[0]);
    if (LEVEL0)
        _mm_storeu_pd(self, _mm_div_pd(_mm_sub_pd(ZERO ? _mm_setzero_pd() : pair_init(set, v), s), w0));
    else
        _mm_storeu_pd(self, _mm_div_pd(_mm_xor_pd(s, _mm_set1_pd(-0.0)), w0));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define HAVE_WIDE_BODY 1
#define WIDE_BODY_NAME wide_body_avx
#define WIDE_BODY_TARGET "avx"
#include "lib/sweep_wide.inc"
#define WIDE_BODY_NAME wide_body_avx512
#define WIDE_BODY_TARGET "avx512f,avx512vl"
#include "lib/sweep_wide.inc"
#endif

// Where the chains of one step of a pass are, and which of its columns the
// wide body can take.
struct pass_step {
    int shift;    // column steps of chain 0's sweep behind the pass's first
    int chains;
    int g_end;    // one past the last column step
    int body_lo;  // the column steps where every chain is interior
    int body_hi;
    bool edge[MAX_CHAINS];
    chain_rows c[MAX_CHAINS];
};

SWEEP_INLINE void plan_step(pass_step &p, int t, int nsweeps, int w, int h, bool standard, const pair_ring &ring,
                            int rows)
{
    const int s_lo = t - (h - 1) > 0 ? t - (h - 1) : 0;
    const int s_hi = t < nsweeps - 1 ? t : nsweeps - 1;
    p.shift = LAG * s_lo;
    p.chains = s_hi - s_lo + 1;
    bool any_edge = false;
    for (int i = 0; i < p.chains; i++) {
        const int y = t - (s_lo + i);
        chain_rows &c = p.c[i];
        c.y = y;
        c.row = (size_t)w * (size_t)y;
        c.mid = ring_row(ring, rows, y, w);
        c.up = y > 0 ? ring_row(ring, rows, y - 1, w) : c.mid;
        c.down = y + 1 < h ? ring_row(ring, rows, y + 1, w) : c.mid;
        p.edge[i] = !standard || y == 0 || y == h - 1;
        any_edge = any_edge || p.edge[i];
    }
    p.g_end = w + LAG * (p.chains - 1);
    p.body_lo = 1 + LAG * (p.chains - 1);
    p.body_hi = w - 2;
    if (p.body_hi < p.body_lo || any_edge) {
        p.body_lo = p.g_end;
        p.body_hi = p.g_end - 1;
    }
}

// Column steps g_lo to g_hi - 1 of one step, chains in order at each.
template <bool LEVEL0, bool ZERO>
SWEEP_INLINE void edge_steps(const pass_step &p, int g_lo, int g_hi, int w, const sweep_set &set, const double *mark,
                             const neighbors_2d *records)
{
    for (int g = g_lo; g < g_hi; g++)
        for (int i = 0; i < p.chains; i++) {
            const int x = g - LAG * i;
            if (x < 0 || x >= w)
                continue;
            const neighbors_2d &r = records[p.c[i].row + (size_t)x];
            if (!p.edge[i] && x > 0 && x + 1 < w)
                pair_update_standard<LEVEL0, ZERO>(set, mark, r, p.c[i], x);
            else
                pair_update_record<LEVEL0>(set, mark, r, p.c[i], x, w);
        }
}

template <bool LEVEL0, bool ZERO, int WIDE>
SWEEP_INLINE void step_columns(const pass_step &p, int g_lo, int g_hi, int w, const sweep_set &set,
                               const double *mark, const neighbors_2d *records)
{
    const int a = g_lo, b = g_hi < p.body_lo ? g_hi : p.body_lo;
    if (a < b)
        edge_steps<LEVEL0, ZERO>(p, a, b, w, set, mark, records);
    int g = g_lo > p.body_lo ? g_lo : p.body_lo;
    const int body_end = g_hi < p.body_hi + 1 ? g_hi : p.body_hi + 1;
#if defined(HAVE_WIDE_BODY)
    if constexpr (WIDE != 0) {
        if (g < body_end) {
            switch (p.chains) {
#define WIDE_BODY(C)                                                                        \
    case C:                                                                                 \
        if constexpr (WIDE == 2)                                                            \
            wide_body_avx512<LEVEL0, ZERO, C>(g, body_end - 1, p.c, set, mark, records);     \
        else                                                                                \
            wide_body_avx<LEVEL0, ZERO, C>(g, body_end - 1, p.c, set, mark, records);        \
        break;
                WIDE_BODY(1) WIDE_BODY(2) WIDE_BODY(3) WIDE_BODY(4) WIDE_BODY(5) WIDE_BODY(6)
                WIDE_BODY(7) WIDE_BODY(8) WIDE_BODY(9) WIDE_BODY(10) WIDE_BODY(11) WIDE_BODY(12)
#undef WIDE_BODY
            }
            g = body_end;
        }
    }
#endif
    for (; g < body_end; g++)
        for (int i = 0; i < p.chains; i++) {
            const int x = g - LAG * i;
            pair_update_standard<LEVEL0, ZERO>(set, mark, records[p.c[i].row + (size_t)x], p.c[i], x);
        }
    const int c0 = g_lo > p.body_hi + 1 ? g_lo : p.body_hi + 1;
    if (c0 < g_hi)
        edge_steps<LEVEL0, ZERO>(p, c0, g_hi, w, set, mark, records);
}

// nsweeps (at most MAX_CHAINS) sweeps of two components in one pass, in
// the order of pipelined_sweeps. The steps go in blocks, and each block in
// tiles of columns slanted one column left per step, the columns counted
// for every sweep as for the pass's first (sweep s at column x is at column
// step x + LAG * s, whichever chain it is). Every voxel update still finds
// what the plain order gives it: what it reads at step t, column step g was
// written at step t - 1 no further right than g + 1, or earlier in its own
// step, and nothing it reads is overwritten before. Meanwhile the records
// of the rows in flight are reused from the second-level cache instead of
// being fetched again for every sweep.
template <bool LEVEL0, bool STANDARD, bool ZERO, int WIDE>
SWEEP_INLINE void pair_sweeps(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                              const neighbors_2d *records, const pair_ring &ring)
{
    const int rows = ring_rows(nsweeps);
    const int steps = h + nsweeps - 1;
    const int tile = sweep_tile_width > 0 ? sweep_tile_width : 1;
    pass_step plan[BLOCK_STEPS];
    for (int t0 = 0; t0 < steps; t0 += BLOCK_STEPS) {
        const int n = steps - t0 < BLOCK_STEPS ? steps - t0 : BLOCK_STEPS;
        // Every row the block reaches, before it starts: the ring holds the
        // rows of the sweeps in flight over the whole block.
        int u_end = 0;
        for (int j = 0; j < n; j++) {
            const int t = t0 + j;
            if (t == 0) {
                ring_load(ring, rows, 0, w, set);
                if (h > 1)
                    ring_load(ring, rows, 1, w, set);
            } else if (t + 1 < h) {
                ring_load(ring, rows, t + 1, w, set);
            }
            plan_step(plan[j], t, nsweeps, w, h, STANDARD, ring, rows);
            if (plan[j].shift + plan[j].g_end + j > u_end)
                u_end = plan[j].shift + plan[j].g_end + j;
        }
        // Tiles are cut in the columns of the pass's first sweep: a sweep
        // keeps its place whichever chain it is. The rows the next block
        // loads are fetched a part with each tile.
        const int next_lo = t0 + n + 1, next_hi = t0 + 2 * n + 1 < h ? t0 + 2 * n + 1 : h;
        const int tiles = (u_end + tile - 1) / tile;
        for (int u = 0, k = 0; u < u_end; u += tile, k++) {
            prefetch_rows(set, w, next_lo, next_hi, k, tiles);
            for (int j = 0; j < n; j++) {
                const pass_step &p = plan[j];
                const int from = u - j - p.shift, to = u + tile - j - p.shift;
                const int lo = from > 0 ? from : 0;
                const int hi = to < p.g_end ? to : p.g_end;
                if (lo < hi)
                    step_columns<LEVEL0, ZERO, WIDE>(p, lo, hi, w, set, mark, records);
            }
        }
        // The last sweep of the pass has left these rows for good.
        for (int j = 0; j < n; j++)
            if (t0 + j - nsweeps >= 0)
                ring_store(ring, rows, t0 + j - nsweeps, w, set);
    }
    // The last row is the last sweep's last.
    ring_store(ring, rows, h - 1, w, set);
}

template <bool LEVEL0, bool ZERO, int WIDE>
SWEEP_INLINE void pair_run_impl(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                                const neighbors_2d *records, bool standard, const pair_ring &ring)
{
    while (nsweeps > 0) {
        const int n = nsweeps < MAX_CHAINS ? nsweeps : MAX_CHAINS;
        if (standard)
            pair_sweeps<LEVEL0, true, ZERO, WIDE>(n, w, h, set, mark, records, ring);
        else
            pair_sweeps<LEVEL0, false, ZERO, WIDE>(n, w, h, set, mark, records, ring);
        nsweeps -= n;
    }
}

// The same operations in every encoding: SSE2, which every x86-64 has, AVX
// where the processor has it (fewer instructions for the same arithmetic:
// broadcasts and products from memory), and AVX-512 where it has that too
// (the same AVX code, given 32 vector registers, so that the chains'
// carried values stay in registers). No fused multiply-add is enabled in
// any of them.
#define PAIR_RUN_ARGS                                                                                      \
    int level, bool zero, int nsweeps, int w, int h, const sweep_set &set, const double *mark,           \
        const neighbors_2d *records, bool standard, const pair_ring &ring
#define PAIR_RUN_BODY(WIDE)                                                                                \
    if (level != 0)                                                                                        \
        pair_run_impl<false, false, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);              \
    else if (zero)                                                                                         \
        pair_run_impl<true, true, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);                \
    else                                                                                                   \
        pair_run_impl<true, false, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);

void pair_run_sse2(PAIR_RUN_ARGS)
{
    PAIR_RUN_BODY(0)
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define HAVE_PAIR_RUN_AVX 1
__attribute__((target("avx"))) void pair_run_avx(PAIR_RUN_ARGS)
{
    PAIR_RUN_BODY(1)
}

__attribute__((target("avx512f,avx512vl"))) void pair_run_avx512(PAIR_RUN_ARGS)
{
    PAIR_RUN_BODY(2)
}
#endif

void pair_run(PAIR_RUN_ARGS)
{
#if defined(HAVE_PAIR_RUN_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    if (avx512 && sweep_widest >= 2) {
        pair_run_avx512(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
        return;
    }
    if (avx && sweep_widest >= 1) {
        pair_run_avx(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
        return;
    }
#endif
    pair_run_sse2(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
}
#else
struct pair_ring {
    double *data;
    int width;
    bool zero;
};
#endif

// nsweeps sweeps of level `level` on every component of set: one frame in
// passes of several sweeps where its records allow, otherwise (frame
// stacks, whose temporal entries reach anywhere in the next and previous
// frames) sweep after sweep.
void sweep_run(int level, int nsweeps, const sweep_set &set, const darray_t *value, const darray_t *mark,
               const unsigned char *neighbors, const record_shape *shape, const pair_ring *ring)
{
    const size_t count = elements(value);
    const int w = value->dimension[0], h = value->dimension[1];
    if (value->dimension[2] != 1 || !shape || !shape->local) {
        for (int i = 0; i < nsweeps; i++)
            for (int c = 0; c < set.n; c++) {
                if (value->dimension[2] == 1)
                    smooth_records(level, set.value[c], mark->data, set.init[c], (const neighbors_2d *)neighbors,
                                   count);
                else
                    smooth_records(level, set.value[c], mark->data, set.init[c], (const neighbors_3d *)neighbors,
                                   count);
            }
        return;
    }
    const neighbors_2d *records = (const neighbors_2d *)neighbors;
    if (set.n == 1) {
        if (level == 0)
            pipelined_run<1, true>(nsweeps, w, h, set, mark->data, records, shape->standard);
        else
            pipelined_run<1, false>(nsweeps, w, h, set, mark->data, records, shape->standard);
    } else {
#if defined(__SSE2__)
        if (ring && ring->data && w <= ring->width) {
            pair_run(level, ring->zero, nsweeps, w, h, set, mark->data, records, shape->standard, *ring);
            return;
        }
#else
        (void)ring;
#endif
        if (level == 0)
            pipelined_run<2, true>(nsweeps, w, h, set, mark->data, records, shape->standard);
        else
            pipelined_run<2, false>(nsweeps, w, h, set, mark->data, records, shape->standard);
    }
}

// The one-dimensional interpolation from a coarse line c to a fine line f
// of n elements.
void expand_line(const double *c, double *f, int n)
{
    if (n <= 0)
        return;
    const int half = n / 2;
    f[0] = c[0];
    for (int j = 0; j + 2 <= half; j++) {
        f[2 * j + 1] = A * c[j] + B * c[j + 1];
        f[2 * j + 2] = A * c[j + 1] + B * c[j];
    }
    if (half >= 1)
        f[2 * half - 1] = c[half - 1];
    if (n % 2)
        f[n - 1] = c[half];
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

namespace {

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

// Whether init is +0.0 (all bits clear) at every voxel that mark leaves free,
// as the set-up makes it.
bool free_values_zero(const darray_t *mark, const darray_t *init)
{
    if (mark->size != init->size)
        return false;
    const size_t n = elements(mark);
    for (size_t i = 0; i < n; i++) {
        if (mark->data[i] < 0.5)
            continue;
        uint64_t bits;
        memcpy(&bits, &init->data[i], sizeof bits);
        if (bits != 0)
            return false;
    }
    return true;
}

// Levels whose record shape is remembered within one solve.
const int SHAPE_LEVELS = 40;

// The steps of V-cycles on one or two components; consecutive sweeps of a
// level are gathered and run together when the next other step comes.
class cycle_runner {
public:
    cycle_runner(int ncomp, darray_t **const *values, const darray_t *const *init, darray_t **marks,
                 unsigned char **nb_list, darray_t **flows, int scalexyz)
        : ncomp_(ncomp), values_(values), init_(init), marks_(marks), nb_list_(nb_list), flows_(flows),
          scalexyz_(scalexyz)
    {
        for (int l = 0; l < SHAPE_LEVELS; l++)
            inspected_[l] = false;
        ring_.data = nullptr;
        ring_.width = 0;
        // Without memory for the ring the pair is swept from its own arrays.
        ring_.zero = false;
        if (ncomp == 2 && values[0][0]->dimension[2] == 1) {
            ring_.width = values[0][0]->dimension[0];
            ring_.data = (double *)darray_alloc(sizeof(double) * 2 * (size_t)ring_.width *
                                                    (size_t)ring_rows(MAX_CHAINS), false);
            ring_.zero = free_values_zero(marks[0], init[0]) && free_values_zero(marks[0], init[1]);
        }
    }
    ~cycle_runner() { darray_free(ring_.data); }
    cycle_runner(const cycle_runner &) = delete;
    cycle_runner &operator=(const cycle_runner &) = delete;

    void sweeps(int level, int n)
    {
        if (n <= 0)
            return;
        if (level != level_)
            flush();
        level_ = level;
        pending_ += n;
    }

    int restrict_to(int l)
    {
        flush();
        for (int c = 0; c < ncomp_; c++) {
            int result = restrict(values_[c][l], values_[c][l + 1], flow(l));
            if (result < 0)
                return result;
        }
        return 0;
    }

    int prolong_from(int l)
    {
        flush();
        for (int c = 0; c < ncomp_; c++) {
            int result = prolong(values_[c][l], values_[c][l + 1], flow(l));
            if (result < 0)
                return result;
        }
        return 0;
    }

    void flush()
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
        const record_shape *shape = nullptr;
        record_shape here;
        if (value->dimension[2] == 1) {
            if (l < SHAPE_LEVELS && inspected_[l]) {
                shape = &shapes_[l];
            } else {
                here = inspect_records((const neighbors_2d *)nb_list_[l], value->dimension[0], value->dimension[1]);
                if (l < SHAPE_LEVELS) {
                    shapes_[l] = here;
                    inspected_[l] = true;
                }
                shape = &here;
            }
        }
        sweep_run(l, pending_, set, value, marks_[l], nb_list_[l], shape, &ring_);
        pending_ = 0;
    }

private:
    const darray_t *flow(int l) const { return (flows_ && l < scalexyz_) ? flows_[l] : nullptr; }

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

// ncycle V-cycles over levels 0 to nlevel - 1.
int run_cycles(cycle_runner &runner, int nlevel, int iters, int ncycle)
{
    for (int cycle = 0; cycle < ncycle; cycle++) {
        for (int l = 0; l + 1 < nlevel; l++) {
            runner.sweeps(l, iters);
            int result = runner.restrict_to(l);
            if (result < 0)
                return result;
        }
        runner.sweeps(nlevel - 1, 5 * iters);
        for (int l = nlevel - 2; l >= 0; l--) {
            int result = runner.prolong_from(l);
            if (result < 0)
                return result;
            runner.sweeps(l, iters);
        }
    }
    return 0;
}

}  // namespace

void smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
            const unsigned char *neighbors)
{
    check_sweep_arrays(value, mark, init);
    const size_t count = elements(value);
    if (value->dimension[2] == 1)
        smooth_records(level, value->data, mark->data, init->data, (const neighbors_2d *)neighbors, count);
    else
        smooth_records(level, value->data, mark->data, init->data, (const neighbors_3d *)neighbors, count);
}

int solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks,
             const darray_t *init, unsigned char **nb_list, darray_t **flows, int scalexyz)
{
    darray_t **const tables[1] = {values};
    const darray_t *const inits[1] = {init};
    cycle_runner runner(1, tables, inits, marks, nb_list, flows, scalexyz);
    int result = run_cycles(runner, nlevel, iters, ncycle);
    if (result < 0)
        return result;
    runner.flush();
    return 0;
}

int solve_mg_schedule(int ncalls, const int (*calls)[2], int repeat, int iters, int ncomp, darray_t **const *values,
                      const darray_t *const *init, darray_t **marks, unsigned char **nb_list, darray_t **flows,
                      int scalexyz)
{
    SOLVER_CHECK(ncomp >= 1 && ncomp <= MAX_COMPONENTS, "one or two components are solved together");
    cycle_runner runner(ncomp, values, init, marks, nb_list, flows, scalexyz);
    for (int r = 0; r < repeat; r++)
        for (int i = 0; i < ncalls; i++) {
            int result = run_cycles(runner, calls[i][0], iters, calls[i][1]);
            if (result < 0)
                return result;
        }
    runner.flush();
    return 0;
}

int shrink_xy(darray_t *src, darray_t *dst)
{
    SOLVER_CHECK(src->ndimensions >= 2, "Source array must have at least 2 dimensions");
    const int nd = src->ndimensions;
    const int ws = src->dimension[0];
    const int hs = src->dimension[1];
    size_t planes = 1;
    for (int i = 2; i < nd; i++)
        planes *= (size_t)src->dimension[i];

    darray_t *made = nullptr;
    if (!dst) {
        std::vector<int> extents(src->dimension, src->dimension + nd);
        extents[0] = (ws + 1) / 2;
        extents[1] = (hs + 1) / 2;
        made = darrayCreate(nd, extents.data());
        if (!made)
            return -1;
        dst = made;
    }

    SOLVER_CHECK(dst->ndimensions == nd, "Destination array must have equal dimensions than source array");
    const int wd = dst->dimension[0];
    const int hd = dst->dimension[1];
    if (ws % 2 == 0)
        SOLVER_CHECK(wd * 2 == ws, "x-size of source must be twice the size of destination (this is even source size)");
    else
        SOLVER_CHECK(ws - 1 == (wd - 1) * 2,
                     "x-size of source-1 must be twice the size of destination-1 (this odd source size)");
    if (hs % 2 == 0)
        SOLVER_CHECK(hd * 2 == hs, "y-size of source must be twice the size of destination (this is even source size)");
    else
        SOLVER_CHECK(hs - 1 == (hd - 1) * 2,
                     "y-size of source-1 must be twice the size of destination-1 (this odd source size)");
    bool same = true;
    for (int i = 2; i < nd; i++)
        if (dst->dimension[i] != src->dimension[i])
            same = false;
    SOLVER_CHECK(same, "dimension 3 and greater must be equal");

    const size_t src_plane = (size_t)ws * (size_t)hs;
    const size_t dst_plane = (size_t)wd * (size_t)hd;
    for (size_t p = 0; p < planes; p++) {
        const double *s = src->data + p * src_plane;
        double *d = dst->data + p * dst_plane;
        for (int y = 0; y < hs / 2; y++) {
            const double *r0 = s + (size_t)(2 * y) * ws;
            const double *r1 = r0 + ws;
            double *out = d + (size_t)y * wd;
            for (int x = 0; x < ws / 2; x++)
                out[x] = (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) * 0.25;
            if (ws % 2)
                out[ws / 2] = (r0[ws - 1] + r1[ws - 1]) * 0.5;
        }
        if (hs % 2) {
            const double *r = s + (size_t)(hs - 1) * ws;
            double *out = d + (size_t)(hs / 2) * wd;
            for (int x = 0; x < ws / 2; x++)
                out[x] = (r[2 * x] + r[2 * x + 1]) * 0.5;
            if (ws % 2)
                out[ws / 2] = r[ws - 1];
        }
    }

    if (made)
        darrayMove(made, src);
    return 0;
}

void expand_xy(const darray_t *src, darray_t *dst)
{
    SOLVER_CHECK(dst->ndimensions == 3, "nvalue array must have 3 dimensions");
    SOLVER_CHECK(src->ndimensions == 3, "value array must have 3 dimensions");
    const int ws = src->dimension[0];
    const int hs = src->dimension[1];
    const int wd = dst->dimension[0];
    const int hd = dst->dimension[1];
    if (wd % 2 == 0)
        SOLVER_CHECK(wd == 2 * ws,
                     "x-size of destination must be twice the size of source (this is even destination size)");
    else
        SOLVER_CHECK(wd - 1 == 2 * (ws - 1),
                     "x-size of destination-1 must be twice the size of source-1 (this odd destination size)");
    if (hd % 2 == 0)
        SOLVER_CHECK(hd == 2 * hs,
                     "y-size of destination must be twice the size of source (this is even destination size)");
    else
        SOLVER_CHECK(hd - 1 == 2 * (hs - 1),
                     "y-size of destination-1 must be twice the size of source-1 (this odd destination size)");
    SOLVER_CHECK(src->dimension[2] == dst->dimension[2], "z-size of source and destination must be equal");

    const int k = src->dimension[2];
    const int half = hd / 2;
    for (int z = 0; z < k; z++) {
        const double *coarse = src->data + (size_t)z * ws * hs;
        double *fine = dst->data + (size_t)z * wd * hd;
        // Along x into the lower rows, which serve as scratch for the pass
        // along y.
        for (int y = 0; y < hs; y++)
            expand_line(coarse + (size_t)y * ws, fine + (size_t)(half + y) * wd, wd);
        // Along y in increasing row order: no scratch row is overwritten
        // before it has been read.
        if (half > 0)
            for (int x = 0; x < wd; x++)
                fine[x] = fine[(size_t)half * wd + x];
        for (int y = 0; y + 2 <= half; y++) {
            const double *ra = fine + (size_t)(half + y) * wd;
            const double *rb = ra + wd;
            double *r1 = fine + (size_t)(2 * y + 1) * wd;
            double *r2 = r1 + wd;
            for (int x = 0; x < wd; x++) {
                const double a = ra[x];
                const double b = rb[x];
                r1[x] = A * a + B * b;
                r2[x] = A * b + B * a;
            }
        }
    }
}

int restrict(const darray_t *value, darray_t *nvalue, const darray_t *flow)
{
    SOLVER_CHECK(value->ndimensions == 3, "Source array must have 3 dimensions");
    SOLVER_CHECK(nvalue->ndimensions == 3, "Destination array must have 3 dimensions");
    const bool same_frames = value->dimension[2] == nvalue->dimension[2];
    SOLVER_CHECK(same_frames || flow, "when scaling z, flow vectors must be given");
    // With a destination given, shrink_xy leaves its source untouched.
    if (same_frames)
        return shrink_xy(const_cast<darray_t *>(value), nvalue);

    // Width and height first, then the frames, which is the order flow was
    // reduced in.
    int middle_ext[3] = {nvalue->dimension[0], nvalue->dimension[1], value->dimension[2]};
    darray_t *middle = darrayCreate(3, middle_ext);
    if (!middle)
        return -1;
    shrink_xy(const_cast<darray_t *>(value), middle);
    int result = shrink_z(middle, nvalue, flow);
    darrayDestroy(middle);
    return result;
}

int prolong(darray_t *value, const darray_t *nvalue, const darray_t *flow)
{
    SOLVER_CHECK(value->ndimensions == 3, "nvalue array must have 3 dimensions");
    SOLVER_CHECK(nvalue->ndimensions == 3, "value array must have 3 dimensions");
    const bool same_frames = value->dimension[2] == nvalue->dimension[2];
    SOLVER_CHECK(same_frames || flow, "when scaling z, flow vectors must be given");

    darray_t *fine = darrayCreate(3, value->dimension);
    if (!fine)
        return -1;
    darray_t *coarse = darrayCreate(3, nvalue->dimension);
    if (!coarse) {
        darrayDestroy(fine);
        return -1;
    }
    // Coarse width and height with the fine frame count.
    darray_t *middle = nullptr;
    if (!same_frames) {
        int middle_ext[3] = {nvalue->dimension[0], nvalue->dimension[1], value->dimension[2]};
        middle = darrayCreate(3, middle_ext);
        if (!middle) {
            darrayDestroy(coarse);
            darrayDestroy(fine);
            return -1;
        }
    }

    int result = 0;
    if (same_frames) {
        shrink_xy(value, coarse);
    } else {
        shrink_xy(value, middle);
        result = shrink_z(middle, coarse, flow);
    }
    if (result == 0) {
        const size_t nc = elements(coarse);
        for (size_t i = 0; i < nc; i++)
            coarse->data[i] -= nvalue->data[i];
        if (same_frames) {
            expand_xy(coarse, fine);
        } else {
            result = expand_z(coarse, middle, flow);
            if (result == 0)
                expand_xy(middle, fine);
        }
    }
    // value is changed only once everything that can fail has succeeded.
    if (result == 0) {
        const size_t nf = elements(fine);
        for (size_t i = 0; i < nf; i++)
            value->data[i] -= fine->data[i];
    }

    darrayDestroy(middle);
    darrayDestroy(coarse);
    darrayDestroy(fine);
    return result;
}

int shrink_z(darray_t *src, darray_t *dst, const darray_t *flow)
{
    SOLVER_CHECK(src->ndimensions == 3, "src array must have 3 dimensions");
    const int w = src->dimension[0];
    const int h = src->dimension[1];
    const int ks = src->dimension[2];
    const int kd = (ks + 1) / 2;

    darray_t *made = nullptr;  // the in-place form: moved into src at the end
    if (!dst) {
        int extents[3] = {w, h, kd};
        made = darrayCreate(3, extents);
        if (!made)
            return -1;
        dst = made;
    }
    SOLVER_CHECK(dst->ndimensions == 3, "dst array must have 3 dimensions");
    SOLVER_CHECK(dst->dimension[0] == w, "x-size of source and destination must be equal");
    SOLVER_CHECK(dst->dimension[1] == h, "y-size of source and destination must be equal");
    SOLVER_CHECK(dst->dimension[2] == kd,
                 "z-size of destination must be half of the source (+an extra plane if source z-size is odd)");
    ASSERT_FLOW(w, h, ks, flow, nullptr);
    // Two or more fine frames are merged along the field.
    SOLVER_CHECK(flow || ks < 2, "when scaling z, flow vectors must be given");

    darray_t *sum = darrayCreate(3, dst->dimension);
    if (!sum) {
        darrayDestroy(made);
        return -1;
    }
    const size_t plane = (size_t)w * (size_t)h;
    const size_t nd = elements(dst);
    for (size_t i = 0; i < nd; i++) {
        dst->data[i] = 0.0;
        sum->data[i] = 1.0;
    }

    for (int z = 0; z < ks; z += 2)
        for (size_t i = 0; i < plane; i++)
            dst->data[plane * (size_t)(z / 2) + i] = src->data[plane * (size_t)z + i];
    for (int z = 1; z < ks; z += 2) {
        const flow_plane f = plane_of(flow, z - 1);
        const double *fine = src->data + plane * (size_t)z;
        double *out = dst->data + plane * (size_t)((z - 1) / 2);
        double *count = sum->data + plane * (size_t)((z - 1) / 2);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                const int xx = truncated(x, f.dx[p], w);
                const int yy = truncated(y, f.dy[p], h);
                if (xx < 0 || yy < 0)
                    continue;
                out[p] += fine[(size_t)xx + (size_t)w * (size_t)yy];
                count[p] += 1.0;
            }
    }
    for (size_t i = 0; i < nd; i++)
        dst->data[i] /= sum->data[i];

    darrayDestroy(sum);
    if (made)
        darrayMove(made, src);
    return 0;
}

int shrink_flow_z(darray_t *src, darray_t *dst)
{
    SOLVER_CHECK(src->ndimensions == 4, "src array must have 4 dimensions");
    SOLVER_CHECK(src->dimension[3] == 2, "number of cubes must be 2");
    const int w = src->dimension[0];
    const int h = src->dimension[1];
    const int ks = src->dimension[2];
    // The last plane of an odd count links the lone last frame and is
    // dropped.
    const int kd = ks / 2;

    darray_t *made = nullptr;  // the in-place form: moved into src at the end
    if (!dst) {
        int extents[4] = {w, h, kd, 2};
        made = darrayCreate(4, extents);
        if (!made)
            return -1;
        dst = made;
    }
    SOLVER_CHECK(dst->ndimensions == 4, "dst array must have 4 dimensions");
    SOLVER_CHECK(dst->dimension[0] == w, "x-size must be equal");
    SOLVER_CHECK(dst->dimension[1] == h, "y-size must be equal");
    SOLVER_CHECK(dst->dimension[2] == kd, "z-size of dest must be half of the planes + optional odd plane");
    SOLVER_CHECK(dst->dimension[3] == 2, "number of cubes must be 2");

    const size_t plane = (size_t)w * (size_t)h;
    const size_t dst_cube = plane * (size_t)kd;
    for (int z = 0; z < kd; z++) {
        const flow_plane first = plane_of(src, 2 * z);
        const flow_plane second = plane_of(src, 2 * z + 1);
        double *out_x = dst->data + plane * (size_t)z;
        double *out_y = out_x + dst_cube;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                double fx = first.dx[p];
                double fy = first.dy[p];
                const int qx = displaced(x, fx, w);
                const int qy = displaced(y, fy, h);
                if (qx >= 0 && qy >= 0) {
                    const size_t q = (size_t)qx + (size_t)w * (size_t)qy;
                    fx += second.dx[q];
                    fy += second.dy[q];
                }
                out_x[p] = fx;
                out_y[p] = fy;
            }
    }

    if (made)
        darrayMove(made, src);
    return 0;
}

int expand_z(darray_t *src, const darray_t *dst, const darray_t *flow)
{
    SOLVER_CHECK(src->ndimensions == 3, "src array must have 3 dimensions");
    SOLVER_CHECK(dst->ndimensions == 3, "dst array must have 3 dimensions");
    const int w = src->dimension[0];
    const int h = src->dimension[1];
    const int ks = src->dimension[2];
    const int kd = dst->dimension[2];
    SOLVER_CHECK(dst->dimension[0] == w, "x-size of source and destination must be equal");
    SOLVER_CHECK(dst->dimension[1] == h, "y-size of source and destination must be equal");
    SOLVER_CHECK(ks == (kd + 1) / 2,
                 "z-size of source must be half of the destination (+an extra plane if destination z-size is odd)");
    ASSERT_FLOW(w, h, kd, flow, nullptr);
    // Two or more fine frames are reached along the field.
    SOLVER_CHECK(flow || kd < 2, "when scaling z, flow vectors must be given");

    darray_t *sum = darrayCreate(3, dst->dimension);
    if (!sum)
        return -1;
    const size_t plane = (size_t)w * (size_t)h;
    const size_t nd = elements(dst);
    for (size_t i = 0; i < nd; i++)
        dst->data[i] = 0.0;
    auto c = [&](int j) { return src->data + plane * (size_t)j; };
    auto f = [&](int t) { return dst->data + plane * (size_t)t; };
    auto s = [&](int t) { return sum->data + plane * (size_t)t; };
    const int m = kd / 2;

    if (kd >= 2)
        for (size_t p = 0; p < plane; p++) {
            f(0)[p] = c(0)[p];
            s(0)[p] = 1.0;
        }
    // Inner pairs: along each trajectory from fine frame 2j, the two fine
    // frames between coarse frames j and j + 1 take both, each mostly the
    // nearer one.
    for (int j = 0; j + 2 <= m; j++) {
        const flow_plane first = plane_of(flow, 2 * j);
        const flow_plane second = plane_of(flow, 2 * j + 1);
        const double *c0 = c(j), *c1 = c(j + 1);
        double *f1 = f(2 * j + 1), *f2 = f(2 * j + 2);
        double *s1 = s(2 * j + 1), *s2 = s(2 * j + 2);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                f2[p] += A * c1[p];
                s2[p] += A;
                const int x1 = displaced(x, first.dx[p], w);
                const int y1 = displaced(y, first.dy[p], h);
                if (x1 < 0 || y1 < 0)
                    continue;
                const size_t p1 = (size_t)x1 + (size_t)w * (size_t)y1;
                f1[p1] += A * c0[p];
                s1[p1] += A;
                // The two steps are added before rounding.
                const int x2 = displaced(x, first.dx[p] + second.dx[p1], w);
                const int y2 = displaced(y, first.dy[p] + second.dy[p1], h);
                if (x2 < 0 || y2 < 0)
                    continue;
                const size_t p2 = (size_t)x2 + (size_t)w * (size_t)y2;
                f2[p2] += B * c0[p];
                s2[p2] += B;
                f1[p1] += B * c1[p2];
                s1[p1] += B;
            }
    }
    // The last pair: its odd frame is the coarse frame carried one step.
    if (kd >= 2) {
        const flow_plane last = plane_of(flow, 2 * m - 2);
        const double *c0 = c(m - 1);
        double *f1 = f(2 * m - 1), *s1 = s(2 * m - 1);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                const int x1 = displaced(x, last.dx[p], w);
                const int y1 = displaced(y, last.dy[p], h);
                if (x1 < 0 || y1 < 0)
                    continue;
                const size_t p1 = (size_t)x1 + (size_t)w * (size_t)y1;
                f1[p1] += c0[p];
                s1[p1] += 1.0;
            }
    }
    if (kd % 2)
        for (size_t p = 0; p < plane; p++) {
            f(kd - 1)[p] = c(m)[p];
            s(kd - 1)[p] = 1.0;
        }
    // A fine voxel that no trajectory reached gets 0, not a coarse value.
    for (size_t i = 0; i < nd; i++)
        dst->data[i] = sum->data[i] > 0.1 ? dst->data[i] / sum->data[i] : 0.0;

    darrayDestroy(sum);
    return 0;
}

namespace {

// The vector of field element p from (x, y): the horizontal end rounded,
// the vertical one dy + 0.5 truncated. A vector whose end is no pixel
// position at all (not finite, or beyond any frame) is not drawn.
void draw_vector(double *frame, int w, int h, int x, int y, flow_plane f, size_t p, double color)
{
    const double ex = x + std::round(f.dx[p]);
    const double ey = y + std::trunc(f.dy[p] + 0.5);
    const double limit = 1 << 30;
    if (!(std::fabs(ex) < limit && std::fabs(ey) < limit))
        return;
    draw_line(frame, w, h, x, y, (int)ex, (int)ey, color);
}

}  // namespace

void paste(const darray_t *src, darray_t *dst, int xoff, int yoff, int zoff)
{
    const long long ws = extent(src, 0), hs = extent(src, 1), ks = frames(src);
    const long long wd = extent(dst, 0), hd = extent(dst, 1), kd = frames(dst);
    if (ws == 0 || hs == 0 || ks == 0)
        return;
    // Refused as a whole rather than clipped: a misplaced block shows up as
    // missing, not as a partial copy that looks right.
    if (xoff < 0 || yoff < 0 || zoff < 0 || xoff + ws > wd || yoff + hs > hd || zoff + ks > kd)
        return;
    for (long long z = 0; z < ks; z++)
        for (long long y = 0; y < hs; y++)
            for (long long x = 0; x < ws; x++)
                dst->data[(x + xoff) + wd * ((y + yoff) + hd * (z + zoff))] = src->data[x + ws * (y + hs * z)];
}

void draw_line(double *ptr, int w, int h, int x0, int y0, int x1, int y1, double color)
{
    // Wide enough that far end points cannot overflow the error terms.
    long long x = x0, y = y0;
    const long long dx = std::llabs((long long)x1 - x0);
    const long long dy = std::llabs((long long)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    long long err = dx - dy;
    for (;;) {
        if (x > 0 && x < w && y > 0 && y < h)
            ptr[x + (long long)w * y] = color;
        if (x == x1 && y == y1)
            break;
        const long long e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void draw_flow(darray_t *dst, const darray_t *flow, const darray_t *flow_i)
{
    if (!dst || !flow || !flow_i)
        return;
    if (flow->ndimensions != 4 || flow_i->ndimensions != 4 || flow->dimension[3] != 2)
        return;
    for (int i = 0; i < 4; i++)
        if (flow->dimension[i] != flow_i->dimension[i])
            return;
    const int ws = flow->dimension[0];
    const int hs = flow->dimension[1];
    const int ks = flow->dimension[2];
    if (ks == 0)
        return;  // one frame: no vectors
    if (frames(dst) < (long long)ks + 1)
        return;
    const int wd = (int)extent(dst, 0);
    const int hd = (int)extent(dst, 1);
    const size_t dst_plane = (size_t)wd * (size_t)hd;

    for (int z = 0; z <= ks; z++) {
        double *frame = dst->data + dst_plane * (size_t)z;
        for (int y = 2; y < hs - 1; y += 4)
            for (int x = 2; x < ws - 1; x += 4) {
                const size_t p = (size_t)x + (size_t)ws * (size_t)y;
                if (z < ks)
                    draw_vector(frame, wd, hd, x, y, plane_of(flow, z), p, 1.0);
                // Drawn second, so it wins where the two overlap.
                if (z > 0)
                    draw_vector(frame, wd, hd, x, y, plane_of(flow_i, z - 1), p, 0.0);
            }
    }
}
