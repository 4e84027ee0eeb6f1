#include "lib/multigrid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

const struct neigh_off neigh_off[27] = {
    {0, 0, 0},  {1, 0, 0},  {0, 1, 0},  {1, 1, 0},  {0, -1, 0},  {-1, 0, 0},  {-1, -1, 0},  {1, -1, 0},  {-1, 1, 0},
    {0, 0, 1},  {1, 0, 1},  {0, 1, 1},  {1, 1, 1},  {0, -1, 1},  {-1, 0, 1},  {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},
    {0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}, {0, -1, -1}, {-1, 0, -1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1},
};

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

        double s = 0.0;
        for (int i = 0; i < n; i++) {
            r.weight[i] = std::exp(-d[i] / sigma);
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
        return gen_records<neighbors_2d>(w, h, k, flow, flow_i, 9);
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

void smooth(int level, darray_t *value, const darray_t *mark, const darray_t *init,
            const unsigned char *neighbors)
{
    SOLVER_CHECK(value->ndimensions == 3, "value array must have 3 dimensions");
    SOLVER_CHECK(mark->ndimensions == 3, "mark array must have 3 dimensions");
    SOLVER_CHECK(init->ndimensions == 3, "init array must have 3 dimensions");
    SOLVER_CHECK(mark->dimension[0] == value->dimension[0], "x-sizes of mark array is different");
    SOLVER_CHECK(mark->dimension[1] == value->dimension[1], "y-sizes of mark array is different");
    SOLVER_CHECK(mark->dimension[2] == value->dimension[2], "z-sizes of mark array is different");
    const size_t count = elements(value);
    if (value->dimension[2] == 1)
        smooth_records(level, value->data, mark->data, init->data, (const neighbors_2d *)neighbors, count);
    else
        smooth_records(level, value->data, mark->data, init->data, (const neighbors_3d *)neighbors, count);
}

int solve_mg(int nlevel, int iters, int ncycle, darray_t **values, darray_t **marks,
             const darray_t *init, unsigned char **nb_list, darray_t **flows, int scalexyz)
{
    for (int cycle = 0; cycle < ncycle; cycle++) {
        for (int l = 0; l + 1 < nlevel; l++) {
            for (int i = 0; i < iters; i++)
                smooth(l, values[l], marks[l], init, nb_list[l]);
            const darray_t *f = (flows && l < scalexyz) ? flows[l] : nullptr;
            int result = restrict(values[l], values[l + 1], f);
            if (result < 0)
                return result;
        }
        const int bottom = nlevel - 1;
        for (int i = 0; i < 5 * iters; i++)
            smooth(bottom, values[bottom], marks[bottom], init, nb_list[bottom]);
        for (int l = nlevel - 2; l >= 0; l--) {
            const darray_t *f = (flows && l < scalexyz) ? flows[l] : nullptr;
            int result = prolong(values[l], values[l + 1], f);
            if (result < 0)
                return result;
            for (int i = 0; i < iters; i++)
                smooth(l, values[l], marks[l], init, nb_list[l]);
        }
    }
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
    if (!same_frames)
        solver_fatal(__FILE__, __func__, __LINE__, "halving the number of frames is not supported");
    // With a destination given, shrink_xy leaves its source untouched.
    return shrink_xy(const_cast<darray_t *>(value), nvalue);
}

int prolong(darray_t *value, const darray_t *nvalue, const darray_t *flow)
{
    SOLVER_CHECK(value->ndimensions == 3, "nvalue array must have 3 dimensions");
    SOLVER_CHECK(nvalue->ndimensions == 3, "value array must have 3 dimensions");
    const bool same_frames = value->dimension[2] == nvalue->dimension[2];
    SOLVER_CHECK(same_frames || flow, "when scaling z, flow vectors must be given");
    if (!same_frames)
        solver_fatal(__FILE__, __func__, __LINE__, "halving the number of frames is not supported");

    darray_t *fine = darrayCreate(3, value->dimension);
    if (!fine)
        return -1;
    darray_t *coarse = darrayCreate(3, nvalue->dimension);
    if (!coarse) {
        darrayDestroy(fine);
        return -1;
    }

    shrink_xy(value, coarse);
    const size_t nc = elements(coarse);
    for (size_t i = 0; i < nc; i++)
        coarse->data[i] -= nvalue->data[i];
    expand_xy(coarse, fine);
    const size_t nf = elements(fine);
    for (size_t i = 0; i < nf; i++)
        value->data[i] -= fine->data[i];

    darrayDestroy(coarse);
    darrayDestroy(fine);
    return 0;
}
