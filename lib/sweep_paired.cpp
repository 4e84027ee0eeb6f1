// The paired passes: two components side by side, one in each lane of a
// vector. The rows that a pass touches are held in a ring of interleaved
// rows (value of the first component, value of the second), loaded as the
// pass reaches them and stored back once the last sweep of the pass is done
// with them. Every lane makes the plain sweep's operations in its order.
// The steps of a pass go in blocks of column tiles, so that the rows in
// flight stay in the second-level cache; the interior of a tile takes two
// chains at once in the wide body (lib/sweep_wide.inc) where the processor
// has AVX.
#include "lib/sweep_paired.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "lib/solver_arrays.h"

int sweep_widest = 2;
int sweep_tile_width = 128;
int sweep_last_copy = -1;

namespace solver {

#if defined(__SSE2__)
namespace {

// Inlined into each instruction-set copy of the pass below.
#define SWEEP_INLINE inline __attribute__((always_inline))

// Rows in the ring: those of the sweeps in flight and one either side.
inline int ring_rows(int nsweeps)
{
    return nsweeps + BLOCK_STEPS + 3;
}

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
// the order of the pipelined passes (lib/sweep_pipelined.cpp). The steps go in blocks, and each block in
// tiles of columns slanted one column left per step, the columns counted
// for every sweep as for the pass's first (sweep s at column x is at column
// step x + LAG * s, whichever chain it is). Every voxel update still finds
// what the plain order gives it: what it reads at step t, column step g was
// written at step t - 1 no further right than g + 1, or earlier in its own
// step, and nothing it reads is overwritten before. Meanwhile the records
// of the rows in flight are reused from the second-level cache instead of
// being fetched again for every sweep.
template <bool LEVEL0, bool STANDARD, bool ZERO, int WIDE>
SWEEP_INLINE void pair_pass(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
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
SWEEP_INLINE void pair_run(int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                           const neighbors_2d *records, bool standard, const pair_ring &ring)
{
    while (nsweeps > 0) {
        const int n = nsweeps < MAX_CHAINS ? nsweeps : MAX_CHAINS;
        if (standard)
            pair_pass<LEVEL0, true, ZERO, WIDE>(n, w, h, set, mark, records, ring);
        else
            pair_pass<LEVEL0, false, ZERO, WIDE>(n, w, h, set, mark, records, ring);
        nsweeps -= n;
    }
}

template <int WIDE>
SWEEP_INLINE void pair_copy(int level, bool zero, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                            const neighbors_2d *records, bool standard, const pair_ring &ring)
{
    if (level != 0)
        pair_run<false, false, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);
    else if (zero)
        pair_run<true, true, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);
    else
        pair_run<true, false, WIDE>(nsweeps, w, h, set, mark, records, standard, ring);
}

// The same operations in every encoding: SSE2, which every x86-64 has, AVX
// where the processor has it (fewer instructions for the same arithmetic:
// broadcasts and products from memory), and AVX-512 where it has that too
// (the same AVX code, given 32 vector registers, so that the chains'
// carried values stay in registers). No fused multiply-add is enabled in
// any of them.
void pair_copy_sse2(int level, bool zero, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                    const neighbors_2d *records, bool standard, const pair_ring &ring)
{
    pair_copy<0>(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
}

#if defined(HAVE_WIDE_BODY)
__attribute__((target("avx"))) void pair_copy_avx(int level, bool zero, int nsweeps, int w, int h, const sweep_set &set,
                                                  const double *mark, const neighbors_2d *records, bool standard,
                                                  const pair_ring &ring)
{
    pair_copy<1>(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
}

__attribute__((target("avx512f,avx512vl"))) void pair_copy_avx512(int level, bool zero, int nsweeps, int w, int h,
                                                                  const sweep_set &set, const double *mark,
                                                                  const neighbors_2d *records, bool standard,
                                                                  const pair_ring &ring)
{
    pair_copy<2>(level, zero, nsweeps, w, h, set, mark, records, standard, ring);
}
#endif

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

}  // namespace

pair_ring pair_ring_make(int width, const darray_t *mark, const darray_t *init0, const darray_t *init1)
{
    pair_ring ring;
    ring.width = width;
    ring.data = (double *)darray_alloc(sizeof(double) * 2 * (size_t)width * (size_t)ring_rows(MAX_CHAINS), false);
    ring.zero = free_values_zero(mark, init0) && free_values_zero(mark, init1);
    return ring;
}

bool paired_sweeps(int level, int nsweeps, int w, int h, const sweep_set &set, const double *mark,
                   const neighbors_2d *records, bool standard, const pair_ring &ring)
{
    if (!ring.data || w > ring.width)
        return false;
#if defined(HAVE_WIDE_BODY)
    static const bool avx = __builtin_cpu_supports("avx");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    if (avx512 && sweep_widest >= 2) {
        sweep_last_copy = 2;
        pair_copy_avx512(level, ring.zero, nsweeps, w, h, set, mark, records, standard, ring);
        return true;
    }
    if (avx && sweep_widest >= 1) {
        sweep_last_copy = 1;
        pair_copy_avx(level, ring.zero, nsweeps, w, h, set, mark, records, standard, ring);
        return true;
    }
#endif
    sweep_last_copy = 0;
    pair_copy_sse2(level, ring.zero, nsweeps, w, h, set, mark, records, standard, ring);
    return true;
}
#else
pair_ring pair_ring_make(int width, const darray_t *, const darray_t *, const darray_t *)
{
    return {nullptr, width, false};
}

bool paired_sweeps(int, int, int, int, const sweep_set &, const double *, const neighbors_2d *, bool,
                   const pair_ring &)
{
    return false;
}
#endif

void pair_ring_free(pair_ring &ring)
{
    darray_free(ring.data);
    ring.data = nullptr;
}

}  // namespace solver
