// The grid transfers between a level and the next coarser one: halving and
// doubling width and height (shrink_xy, expand_xy), halving the frames of an
// array or of a flow field and prolonging along the flow (shrink_z,
// shrink_flow_z, expand_z), and the V-cycle's restrict and prolong built
// from them.
#include <cmath>
#include <cstddef>
#include <vector>

#include "lib/multigrid.h"
#include "lib/solver_arrays.h"

using solver::displaced;
using solver::elements;
using solver::flow_plane;
using solver::plane_of;

namespace {

// Interpolation weight of a fine element's own coarse cell: the double
// nearest to the square root of one half.
const double A = 0.7071067811865476;
// The two weights add up to 1, so interpolating between equal coarse values gives that value back
// up to rounding. B is about 0.293, the share of the farther coarse cell.
const double B = 1.0 - A;

// Position plus displacement truncated toward zero (not rounded), or -1
// when it leaves [0, n).
int truncated(int position, double displacement, int n)
{
    // Position 3 with displacement 1.9 gives 4, and position 0 with -0.7 gives -0.0, which still
    // passes the test below and becomes 0.
    double moved = std::trunc(position + displacement);
    // Written as a negated range test so that a NaN displacement also ends in -1. It has to come
    // before the cast, because converting an out-of-range double to int is undefined.
    if (!(moved >= 0.0 && moved < n))
        return -1;
    return (int)moved;
}

// The one-dimensional interpolation from a coarse line c to a fine line f
// of n elements.
void expand_line(const double *c, double *f, int n)
{
    if (n <= 0)
        return;
    // c must hold half elements, plus one more when n is odd.
    const int half = n / 2;
    f[0] = c[0];
    // Fine elements 2j + 1 and 2j + 2 lie between coarse cells j and j + 1, and each takes A of
    // the nearer one. For n = 6, half is 3: j = 0 fills f[1] and f[2], j = 1 fills f[3] and f[4],
    // and the two ends f[0] and f[5] are plain copies of c[0] and c[2].
    for (int j = 0; j + 2 <= half; j++) {
        f[2 * j + 1] = A * c[j] + B * c[j + 1];
        f[2 * j + 2] = A * c[j + 1] + B * c[j];
    }
    // With n = 1 there is no pair, and the index would be -1.
    if (half >= 1)
        f[2 * half - 1] = c[half - 1];
    // The odd last element has a coarse cell of its own, the one shrink_xy filled from it alone,
    // so it is copied and not blended with its neighbour.
    if (n % 2)
        f[n - 1] = c[half];
}

}  // namespace

// Averages each 2 x 2 block of a plane into one element. An odd last column or row has no partner
// and is averaged only along its own direction. With dst null the result replaces src; otherwise
// src is only read and nothing is allocated for the result, so -1 can come back only from the
// in-place form.
int shrink_xy(darray_t *src, darray_t *dst)
{
    SOLVER_CHECK(src->ndimensions >= 2, "Source array must have at least 2 dimensions");
    const int nd = src->ndimensions;
    const int ws = src->dimension[0];
    const int hs = src->dimension[1];
    // Everything beyond the first two dimensions is treated as a run of independent planes, so the
    // same loop serves 2, 3 or 4 dimensions. It stays 1 for a plain 2-dimensional array.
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
        // From here both forms share the checks and loops; made stays null when the caller
        // supplied dst, which is how the end tells them apart.
        dst = made;
    }

    SOLVER_CHECK(dst->ndimensions == nd, "Destination array must have equal dimensions than source array");
    const int wd = dst->dimension[0];
    const int hd = dst->dimension[1];
    // Both branches amount to wd being ws / 2 rounded up: 6 goes with 3, and 5 goes with 3 because
    // 4 == 2 * 2. The loops below index by ws and hs, so they rely on this to stay inside dst.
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
            // For ws = 5, column 4 is alone: out[2] is the mean of its two rows, not a quarter sum
            // that would reach into the next row.
            if (ws % 2)
                out[ws / 2] = (r0[ws - 1] + r1[ws - 1]) * 0.5;
        }
        // The lone last row, averaged in pairs along x only.
        if (hs % 2) {
            const double *r = s + (size_t)(hs - 1) * ws;
            double *out = d + (size_t)(hs / 2) * wd;
            for (int x = 0; x < ws / 2; x++)
                out[x] = (r[2 * x] + r[2 * x + 1]) * 0.5;
            // With both sizes odd, the corner is a block of one element and keeps its value.
            if (ws % 2)
                out[ws / 2] = r[ws - 1];
        }
    }

    // This has to wait until the loops are done, since they read src up to the last plane.
    if (made)
        darrayMove(made, src);
    return 0;
}

// Applies the scheme of expand_line along x and then along y. The pass along y writes that scheme
// out by rows and needs no buffer beside dst. src and dst must be different arrays, as dst is
// overwritten while src is still being read.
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
    // The size checks make hs equal to hd - half, so the hs scratch rows starting at row half fill
    // the frame exactly to its end.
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
        // The last rows need no step of their own. Scratch row half + y holds coarse row y, so row
        // 2 * half - 1 already holds coarse row half - 1, and for odd hd row hd - 1 holds the last
        // coarse row. With hd = 5, rows 2, 3 and 4 start as coarse rows 0, 1 and 2; only rows 1
        // and 2 are written here, and 3 and 4 are already final.
        for (int y = 0; y + 2 <= half; y++) {
            const double *ra = fine + (size_t)(half + y) * wd;
            const double *rb = ra + wd;
            double *r1 = fine + (size_t)(2 * y + 1) * wd;
            double *r2 = r1 + wd;
            for (int x = 0; x < wd; x++) {
                // Both values are taken before either store because in the last step r2 is the
                // same row as ra: with half = 2 and y = 0 both are row 2.
                const double a = ra[x];
                const double b = rb[x];
                r1[x] = A * a + B * b;
                r2[x] = A * b + B * a;
            }
        }
    }
}

// Takes value down to the size of nvalue, through shrink_xy alone when the frame counts match and
// through shrink_z as well when they differ. In the second case flow must have the coarse width
// and height but belong to the fine frames, since it is applied after the reduction in x and y.
// Returns 0, or -1 when memory runs out.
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
    // The result can be ignored: shrink_xy fails only when it has to allocate its own destination.
    shrink_xy(const_cast<darray_t *>(value), middle);
    int result = shrink_z(middle, nvalue, flow);
    darrayDestroy(middle);
    return result;
}

// Corrects value by what the coarse level changed: value is restricted, nvalue is subtracted, and
// the difference is expanded and taken away from value. If value is 5 everywhere and nvalue is 3,
// the coarse difference is 2 and value becomes 3. Detail that the coarse grid cannot represent
// stays in value, which copying an expanded nvalue over it would lose.
int prolong(darray_t *value, const darray_t *nvalue, const darray_t *flow)
{
    SOLVER_CHECK(value->ndimensions == 3, "nvalue array must have 3 dimensions");
    SOLVER_CHECK(nvalue->ndimensions == 3, "value array must have 3 dimensions");
    const bool same_frames = value->dimension[2] == nvalue->dimension[2];
    SOLVER_CHECK(same_frames || flow, "when scaling z, flow vectors must be given");

    // All work goes through separate arrays, so a failure at any point returns -1 with value as it
    // was.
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
        // coarse now turns from the restricted value into the difference to be removed.
        for (size_t i = 0; i < nc; i++)
            coarse->data[i] -= nvalue->data[i];
        if (same_frames) {
            expand_xy(coarse, fine);
        } else {
            // middle is used a second time here. Its restricted values are no longer needed, and
            // expand_z clears its destination before adding to it.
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

// Merges fine frames 2j and 2j + 1 into coarse frame j, reading the odd frame where the flow
// carries each voxel of the even one. Five frames become three: 0 with 1, 2 with 3, and 4 alone.
// With dst null the result replaces src. Returns -1 when memory runs out, before src or a given
// dst has been changed.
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
    // The count starts at 1 for the even frame's value, which every coarse voxel receives, so the
    // final divisor is 1 or 2 and never 0.
    for (size_t i = 0; i < nd; i++) {
        dst->data[i] = 0.0;
        sum->data[i] = 1.0;
    }

    for (int z = 0; z < ks; z += 2)
        for (size_t i = 0; i < plane; i++)
            dst->data[plane * (size_t)(z / 2) + i] = src->data[plane * (size_t)z + i];
    for (int z = 1; z < ks; z += 2) {
        // Flow plane z - 1 leads from the even frame z - 1 to the odd frame z.
        const flow_plane f = plane_of(flow, z - 1);
        const double *fine = src->data + plane * (size_t)z;
        double *out = dst->data + plane * (size_t)((z - 1) / 2);
        double *count = sum->data + plane * (size_t)((z - 1) / 2);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                const int xx = truncated(x, f.dx[p], w);
                const int yy = truncated(y, f.dy[p], h);
                // The trajectory leaves the frame, so the coarse voxel keeps the even frame's
                // value alone, with a count of 1.
                if (xx < 0 || yy < 0)
                    continue;
                out[p] += fine[(size_t)xx + (size_t)w * (size_t)yy];
                count[p] += 1.0;
            }
    }
    // Values 4 and 6 give 10 / 2 = 5; a voxel without a partner is divided by 1.
    for (size_t i = 0; i < nd; i++)
        dst->data[i] /= sum->data[i];

    darrayDestroy(sum);
    if (made)
        darrayMove(made, src);
    return 0;
}

// Chains two successive flow steps into one, so that plane z of the result leads from fine frame
// 2z to 2z + 2, which are neighbouring frames after shrink_z. src holds all x displacements first
// and then all y displacements. With dst null the result replaces src.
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
        // The y displacements form the second cube, directly behind the kd planes of x
        // displacements.
        double *out_y = out_x + dst_cube;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)x + (size_t)w * (size_t)y;
                double fx = first.dx[p];
                double fy = first.dy[p];
                // The second step is looked up where the first one lands, not at the starting
                // voxel. From x = 2 with fx = 1 it is read at column 3; if it says 2 there, the
                // combined displacement is 3.
                const int qx = displaced(x, fx, w);
                const int qy = displaced(y, fy, h);
                // If the first step leaves the frame there is no second vector to read, and the
                // first displacement is kept by itself.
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

// Spreads the coarse frames over the fine ones along the flow. Values are pushed forward to where
// trajectories land, so a fine voxel may receive several or none; sum collects the weights and the
// last loop divides by them. src is only read. Returns -1 when memory runs out, with dst not yet
// touched.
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
    // Only dst is cleared here. sum is added to as darrayCreate returns it, so its elements have
    // to start at zero.
    for (size_t i = 0; i < nd; i++)
        dst->data[i] = 0.0;
    auto c = [&](int j) { return src->data + plane * (size_t)j; };
    auto f = [&](int t) { return dst->data + plane * (size_t)t; };
    auto s = [&](int t) { return sum->data + plane * (size_t)t; };
    // Number of complete fine pairs. For kd = 7, m is 3: frame 0 is copied, the inner pairs fill
    // frames 1 to 4, the last pair fills 5, and the odd tail fills 6.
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
                // Fine frame 2j + 2 is the one coarse frame j + 1 stands for, so this share needs
                // no motion. It comes before the exits below, which gives every voxel of these
                // even frames at least weight A.
                f2[p] += A * c1[p];
                s2[p] += A;
                const int x1 = displaced(x, first.dx[p], w);
                const int y1 = displaced(y, first.dy[p], h);
                if (x1 < 0 || y1 < 0)
                    continue;
                const size_t p1 = (size_t)x1 + (size_t)w * (size_t)y1;
                // Several voxels can land on the same p1, so both value and weight are
                // accumulated.
                f1[p1] += A * c0[p];
                s1[p1] += A;
                // The two steps are added before rounding.
                const int x2 = displaced(x, first.dx[p] + second.dx[p1], w);
                const int y2 = displaced(y, first.dy[p] + second.dy[p1], h);
                // The odd frame then has only its share from c0, and the normalisation turns A *
                // c0 / A back into c0.
                if (x2 < 0 || y2 < 0)
                    continue;
                const size_t p2 = (size_t)x2 + (size_t)w * (size_t)y2;
                // The trajectory stays inside for both steps, so each frame also gets the farther
                // coarse value. Without motion, c0 = 10 and c1 = 20 give about 12.93 in f1 and
                // 17.07 in f2, each with a total weight of 1.
                f2[p2] += B * c0[p];
                s2[p2] += B;
                f1[p1] += B * c1[p2];
                s1[p1] += B;
            }
    }
    // The last pair: its odd frame is the coarse frame carried one step.
    if (kd >= 2) {
        // Plane 2m - 2 leads from the even frame of the last pair to its odd frame, whether or not
        // another frame follows.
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
    // The unpaired last frame has coarse frame m to itself. For kd = 1 this is the only step that
    // writes a value, and flow may be null because no plane is read.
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
