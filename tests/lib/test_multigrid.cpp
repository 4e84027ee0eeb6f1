/*
 * Checks the solver's building blocks on small grids with hand-computed or independently rebuilt
 * results: element-wise operations, transfers between grid sizes and frame counts, neighbour
 * records and their weights, sweeps, whole V-cycles, and drawing into arrays. Arrays are stored
 * with x fastest, then y, then frames, and flow fields add a last extent that holds dx and then
 * dy. The fixture owns the arrays and record blocks handed to it, frees them after each test and
 * then compares the registry and the count of held blocks with their starting values. In the
 * weight and sweep tests the order is gen_neighbor, weighten, smooth, since each step works on
 * what the one before left in the block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "lib/darray.h"
#include "lib/multigrid.h"
#include "tests/lib/alloc_hook.h"
#include "tests/lib/solver_test_support.h"

namespace {

// A is the square root of one half, about 0.7071, and weighs the nearer coarse value; B, about
// 0.2929, weighs the farther one. Their sum is 1, so interpolation keeps constants.
const double A = 0.7071067811865476;
const double B = 1.0 - A;

// A value per element that differs from its neighbours in many bits.
double pattern(int x, int y, int z = 0)
{
    return std::sin(0.37 * x + 1.3 * y + 2.1 * z) + 0.01 * x * y;
}

// Calls f for every element, with z counting planes over all extents past the second: a {6, 4, 2,
// 2} array gets z from 0 to 3. The first two extents must not be zero, as their product is a
// divisor. A plain function pointer is taken, so lambdas passed here cannot capture.
void fill(darray_t *a, double (*f)(int, int, int))
{
    const int w = a->dimension[0], h = a->dimension[1];
    const int planes = (int)(a->size / sizeof(double)) / (w * h);
    for (int z = 0; z < planes; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                a->data[x + w * (y + h * z)] = f(x, y, z);
}

// Here too z is a running plane number, not the third index: in a {3, 2, 1, 2} array z = 1 means
// third index 0 and fourth index 1.
double at(const darray_t *a, int x, int y, int z = 0)
{
    const int w = a->dimension[0], h = a->dimension[1];
    return a->data[x + w * (y + h * z)];
}

// Owns what tests register through make and keep. A clone made directly by darrayClone has to be
// pushed to made_ by the test, or the checks in TearDown will find it still alive.
class MultigridTest : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = registry_snapshot();
        held_ = darray_blocks_held;
    }
    void TearDown() override
    {
        // Everything owned is released before the comparisons below, which would otherwise count
        // the test's own arrays and blocks as left behind.
        for (darray_t *a : made_)
            darrayDestroy(a);
        for (unsigned char *b : blocks_)
            darray_free(b);
        EXPECT_EQ(registry_snapshot(), before_);
        EXPECT_EQ(darray_blocks_held, held_);
    }
    darray_t *make(std::initializer_list<int> extents)
    {
        darray_t *a = make_array(extents);
        made_.push_back(a);
        return a;
    }
    // Takes over a block from gen_neighbor and hands the same pointer back, so the call can be
    // wrapped in place. TearDown frees it, and views made from it end there.
    unsigned char *keep(unsigned char *block)
    {
        blocks_.push_back(block);
        return block;
    }
    std::vector<const darray_t *> before_;
    long held_ = 0;
    std::vector<darray_t *> made_;
    std::vector<unsigned char *> blocks_;
};

// ---- element-wise operations

TEST_F(MultigridTest, QuantizeSplitsStrictlyAboveTheThreshold)
{
    darray_t *a = make({5, 1, 1});
    // The first value equals the threshold and falls to the low side. NaN compares false with
    // everything, so it lands there as well.
    const double in[5] = {0.5, 0.5000001, NAN, -INFINITY, 7.0};
    const double out[5] = {-1.0, 2.0, -1.0, -1.0, 2.0};
    memcpy(a->data, in, sizeof in);
    quantize(a, 0.5, 2.0, -1.0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(a->data[i], out[i]) << i;
}

TEST_F(MultigridTest, MultiplyScalesEveryElement)
{
    darray_t *a = make({3, 2, 1, 2});
    fill(a, [](int x, int y, int z) { return x + 10.0 * y + 100.0 * z; });
    multiply(a, 0.5);
    // The element was 2 + 10 + 100 = 112 before the scaling.
    EXPECT_EQ(at(a, 2, 1, 1), 56.0);
    EXPECT_EQ(at(a, 1, 0, 0), 0.5);
}

// ---- shrink_xy

TEST_F(MultigridTest, ShrinkOfFiveByThreeAveragesWhatEachElementCovers)
{
    // Extents are halved rounding up, so 5 x 3 becomes 3 x 2. Elements at the odd right or bottom
    // edge cover two source elements, and the corner covers one; each divides by the number it
    // really covers.
    darray_t *src = make({5, 3, 1});
    darray_t *dst = make({3, 2, 1});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    ASSERT_EQ(shrink_xy(src, dst), 0);
    auto s = [&](int x, int y) { return at(src, x, y); };
    EXPECT_EQ(at(dst, 0, 0), (s(0, 0) + s(1, 0) + s(0, 1) + s(1, 1)) * 0.25);
    EXPECT_EQ(at(dst, 1, 0), (s(2, 0) + s(3, 0) + s(2, 1) + s(3, 1)) * 0.25);
    EXPECT_EQ(at(dst, 2, 0), (s(4, 0) + s(4, 1)) * 0.5);
    EXPECT_EQ(at(dst, 0, 1), (s(0, 2) + s(1, 2)) * 0.5);
    EXPECT_EQ(at(dst, 1, 1), (s(2, 2) + s(3, 2)) * 0.5);
    EXPECT_EQ(at(dst, 2, 1), s(4, 2));
}

TEST_F(MultigridTest, ShrinkInPlaceKeepsTheRecordAndTakesTheNewExtents)
{
    darray_t *a = make({6, 4, 2, 2});
    fill(a, [](int x, int y, int z) { return pattern(x, y, z); });
    darray_t *copy = darrayClone(a);
    made_.push_back(copy);
    const std::vector<const darray_t *> registry = registry_snapshot();

    ASSERT_EQ(shrink_xy(a, nullptr), 0);

    EXPECT_EQ(registry_snapshot(), registry);
    ASSERT_EQ(a->ndimensions, 4);
    EXPECT_EQ(a->dimension[0], 3);
    EXPECT_EQ(a->dimension[1], 2);
    EXPECT_EQ(a->dimension[2], 2);
    EXPECT_EQ(a->dimension[3], 2);
    EXPECT_EQ(a->size, 8ul * 3 * 2 * 2 * 2);
    // In-place shrinking builds a new array and moves it into the old record. The record therefore
    // takes on the place where the new array was created, which lies in the transfer code.
    EXPECT_NE(strstr(a->file, "transfer.cpp"), nullptr) << a->file;
    // Last plane (third extent 1, fourth 1), last element.
    auto s = [&](int x, int y) { return copy->data[x + 6 * (y + 4 * 3)]; };
    EXPECT_EQ(a->data[2 + 3 * (1 + 2 * 3)], (s(4, 2) + s(5, 2) + s(4, 3) + s(5, 3)) * 0.25);
}

TEST_F(MultigridTest, ShrinkInPlaceWithoutMemoryLeavesTheSourceAlone)
{
    darray_t *a = make({6, 4, 1});
    fill(a, [](int x, int y, int z) { return pattern(x, y, z); });
    double *data = a->data;
    // With no allocation permitted, the very first request fails, before the source could have
    // been touched.
    AllocFailAfter fail(0);
    EXPECT_EQ(shrink_xy(a, nullptr), -1);
    EXPECT_EQ(a->data, data);
    EXPECT_EQ(a->dimension[0], 6);
}

// ---- expand_xy

TEST_F(MultigridTest, ExpandAlongOneLine)
{
    const double c[3] = {1.25, -3.5, 0.75};
    // The fine values repeat the arithmetic of the code in the same order, because the comparison
    // is exact. For 2 to 4 elements, the second one is 0.7071 * 1.25 + 0.2929 * -3.5, about
    // -0.141.
    struct Case {
        int ws, hs, wd, hd;
        std::vector<double> fine;
    } cases[] = {
        {2, 1, 4, 1, {c[0], A * c[0] + B * c[1], A * c[1] + B * c[0], c[1]}},
        {3, 1, 5, 1, {c[0], A * c[0] + B * c[1], A * c[1] + B * c[0], c[1], c[2]}},
        {1, 2, 1, 4, {c[0], A * c[0] + B * c[1], A * c[1] + B * c[0], c[1]}},
        {1, 3, 1, 5, {c[0], A * c[0] + B * c[1], A * c[1] + B * c[0], c[1], c[2]}},
    };
    for (const Case &k : cases) {
        darray_t *src = make({k.ws, k.hs, 1});
        darray_t *dst = make({k.wd, k.hd, 1});
        // The size of src decides how much of c is used: two values in the 2-element cases, all
        // three in the others.
        memcpy(src->data, c, src->size);
        expand_xy(src, dst);
        for (size_t i = 0; i < k.fine.size(); i++)
            EXPECT_EQ(dst->data[i], k.fine[i]) << k.ws << "x" << k.hs << " element " << i;
    }
}

// The rule of one line, applied along x and then along y.
std::vector<double> expand_line(const std::vector<double> &c, int n)
{
    // Expects n >= 1 and (n + 1) / 2 coarse values. For n = 5, half is 2: f[0] = c[0], the loop
    // runs once and fills f[1] and f[2] from c[0] and c[1], then f[3] = c[1] and f[4] = c[2].
    std::vector<double> f(n);
    const int half = n / 2;
    f[0] = c[0];
    for (int j = 0; j <= half - 2; j++) {
        f[2 * j + 1] = A * c[j] + B * c[j + 1];
        f[2 * j + 2] = A * c[j + 1] + B * c[j];
    }
    // For n = 1 half is 0, and without this guard the write would go to f[-1].
    if (half >= 1)
        f[2 * half - 1] = c[half - 1];
    // An odd length has one more coarse value, which stands for the last fine element alone.
    if (n % 2)
        f[n - 1] = c[half];
    return f;
}

TEST_F(MultigridTest, ExpandEqualsTheLineRuleAlongXThenY)
{
    struct Case {
        int ws, hs, wd, hd, k;
    } cases[] = {{3, 3, 5, 5, 1}, {3, 4, 6, 7, 1}, {4, 3, 7, 6, 2}, {2, 2, 4, 4, 2}, {4, 4, 8, 8, 1}};
    // The order of the two passes matters: x first and y second round differently from the
    // reverse, and the results are compared without tolerance.
    for (const Case &k : cases) {
        darray_t *src = make({k.ws, k.hs, k.k});
        darray_t *dst = make({k.wd, k.hd, k.k});
        fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
        expand_xy(src, dst);
        for (int z = 0; z < k.k; z++) {
            std::vector<std::vector<double>> rows;
            for (int y = 0; y < k.hs; y++) {
                std::vector<double> c(k.ws);
                for (int x = 0; x < k.ws; x++)
                    c[x] = at(src, x, y, z);
                rows.push_back(expand_line(c, k.wd));
            }
            for (int x = 0; x < k.wd; x++) {
                std::vector<double> c(k.hs);
                for (int y = 0; y < k.hs; y++)
                    c[y] = rows[y][x];
                std::vector<double> column = expand_line(c, k.hd);
                for (int y = 0; y < k.hd; y++)
                    ASSERT_EQ(at(dst, x, y, z), column[y]) << k.wd << "x" << k.hd << " at " << x << "," << y << "," << z;
            }
        }
    }
}

TEST_F(MultigridTest, ExpandOfAConstantIsThatConstant)
{
    darray_t *src = make({3, 4, 2});
    darray_t *dst = make({6, 7, 2});
    fill(src, [](int, int, int) { return 0.37; });
    expand_xy(src, dst);
    for (int i = 0; i < 6 * 7 * 2; i++)
        EXPECT_DOUBLE_EQ(dst->data[i], 0.37) << i;
}

// ---- restrict and prolong

TEST_F(MultigridTest, RestrictOverwritesEveryCoarseElementWithTheReduction)
{
    darray_t *fine = make({7, 6, 1});
    darray_t *coarse = make({4, 3, 1});
    darray_t *expected = make({4, 3, 1});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    // An element that was skipped, or added to in place of being overwritten, would still carry
    // the 99.
    fill(coarse, [](int, int, int) { return 99.0; });
    shrink_xy(fine, expected);
    ASSERT_EQ(restrict(fine, coarse, nullptr), 0);
    EXPECT_EQ(memcmp(coarse->data, expected->data, coarse->size), 0);
}

TEST_F(MultigridTest, ProlongAddsTheInterpolatedChangeOfTheCoarseLevel)
{
    darray_t *fine = make({7, 6, 1});
    darray_t *coarse = make({4, 3, 1});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    darray_t *original = darrayClone(fine);
    made_.push_back(original);

    // Coarse values equal to the reduction: no change at all.
    shrink_xy(fine, coarse);
    ASSERT_EQ(prolong(fine, coarse, nullptr), 0);
    EXPECT_EQ(memcmp(fine->data, original->data, fine->size), 0);

    // The coarse level moved up by 0.25 everywhere: so does the fine one.
    for (int i = 0; i < 12; i++)
        coarse->data[i] += 0.25;
    // Only the difference between coarse and the reduction of fine is interpolated. It is 0.25
    // everywhere here, and since the interpolation keeps constants each fine element gains 0.25 up
    // to rounding.
    ASSERT_EQ(prolong(fine, coarse, nullptr), 0);
    for (int i = 0; i < 42; i++)
        EXPECT_NEAR(fine->data[i], original->data[i] + 0.25, 1e-15) << i;
}

TEST_F(MultigridTest, ProlongWithoutMemoryReturnsMinusOneAndChangesNothing)
{
    darray_t *fine = make({7, 6, 1});
    darray_t *coarse = make({4, 3, 1});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(coarse, [](int, int, int) { return 1.0; });
    darray_t *original = darrayClone(fine);
    made_.push_back(original);
    // The two temporaries take three blocks each: fail the first and the
    // second.
    for (long succeed : {0L, 3L}) {
        AllocFailAfter fail(succeed);
        EXPECT_EQ(prolong(fine, coarse, nullptr), -1) << succeed;
        EXPECT_EQ(memcmp(fine->data, original->data, fine->size), 0);
    }
}

// ---- neighbour records

const neighbors_2d *records_2d(const unsigned char *block)
{
    // The block is a plain run of records, one per voxel in storage order, so voxel v is r[v]. The
    // view owns nothing and is valid as long as the block is.
    return reinterpret_cast<const neighbors_2d *>(block);
}

const neighbors_3d *records_3d(const unsigned char *block)
{
    return reinterpret_cast<const neighbors_3d *>(block);
}

// Returns the used part of a record, in its stored order. The voxel itself comes first, and the
// tests compare the order too, so a reordering of equal members counts as a failure.
template <class Record>
std::vector<int> entries(const Record &r)
{
    return std::vector<int>(r.index, r.index + r.num);
}

TEST_F(MultigridTest, RecordsOfAThreeByThreeFrame)
{
    // Voxels are numbered x + 3 * y. A corner has 4 entries including itself, an edge voxel 6 and
    // the centre 9.
    const std::vector<int> expected[9] = {
        {0, 1, 3, 4},          {1, 2, 4, 5, 0, 3}, {2, 5, 1, 4},       {3, 4, 6, 7, 0, 1}, {4, 5, 7, 8, 1, 3, 0, 2, 6},
        {5, 8, 2, 4, 1, 7},    {6, 7, 3, 4},       {7, 8, 4, 6, 3, 5}, {8, 5, 7, 4},
    };
    darray_t *empty = make({3, 3, 0, 2});
    // A single frame has no flow, which can be given as a field of zero planes or as null; both
    // must produce the same records.
    for (const darray_t *flow : {(const darray_t *)empty, (const darray_t *)nullptr}) {
        const neighbors_2d *r = records_2d(keep(gen_neighbor(3, 3, 1, flow, flow)));
        ASSERT_NE(r, nullptr);
        for (int v = 0; v < 9; v++) {
            EXPECT_EQ(entries(r[v]), expected[v]) << "voxel " << v;
            // The entries past num have to be zero in both index and weight.
            for (int i = r[v].num; i < 9; i++) {
                EXPECT_EQ(r[v].index[i], 0);
                EXPECT_EQ(r[v].weight[i], 0.0);
            }
        }
    }
}

TEST_F(MultigridTest, RecordsOfTwoFramesWithoutMotion)
{
    darray_t *zero = make({3, 3, 1, 2});
    const neighbors_3d *r = records_3d(keep(gen_neighbor(3, 3, 2, zero, zero)));
    ASSERT_NE(r, nullptr);
    // Voxel 4 is the centre of frame 0. Its 9 entries within the frame are followed by 13 = 4 + 9,
    // the same place in the next frame, and then by the neighbours of that place.
    EXPECT_EQ(entries(r[4]), (std::vector<int>{4, 5, 7, 8, 1, 3, 0, 2, 6, 13, 14, 16, 17, 10, 12, 9, 11, 15}));
    EXPECT_EQ(entries(r[9]), (std::vector<int>{9, 10, 12, 13, 0, 1, 3, 4}));
    EXPECT_EQ(entries(r[17]), (std::vector<int>{17, 14, 16, 13, 8, 5, 7, 4}));
}

TEST_F(MultigridTest, RecordsFollowTheRoundedFlow)
{
    // Forward: columns 0 to 2 move by -0.7, 0.5 and -0.5 (rounded -1, 1, -1).
    darray_t *flow = make({4, 3, 1, 2});
    darray_t *flow_i = make({4, 3, 1, 2});
    for (int y = 0; y < 3; y++) {
        // The first 12 elements hold dx and the next 12 dy, so these lines set horizontal motion
        // only; the backward field below adds 12 to reach dy.
        flow->data[0 + 4 * y] = -0.7;
        flow->data[1 + 4 * y] = 0.5;
        flow->data[2 + 4 * y] = -0.5;
    }
    // Backward: row 2 moves down by 0.5 (rounded 1), out of the frame.
    for (int x = 0; x < 4; x++)
        flow_i->data[12 + x + 4 * 2] = 0.5;

    const neighbors_3d *r = records_3d(keep(gen_neighbor(4, 3, 2, flow, flow_i)));
    ASSERT_NE(r, nullptr);
    // Voxel 5 is (1, 1). It moves to (2, 1), voxel 12 + 6 = 18, and its neighbour 6 at (2, 1)
    // moves back to (1, 1), voxel 17. Neighbours 4, 0 and 8 sit in column 0 and move to column -1,
    // so they contribute no target in the next frame.
    EXPECT_EQ(entries(r[5]), (std::vector<int>{5, 6, 9, 10, 1, 4, 0, 2, 8, 18, 17, 22, 21, 14, 13}));
    // Voxel 17 is (1, 1) of frame 1. Its neighbours 21, 22 and 20 lie in row 2 and would land in
    // row 3, so the list closes with the six targets from rows 0 and 1.
    EXPECT_EQ(entries(r[17]), (std::vector<int>{17, 18, 21, 22, 13, 16, 12, 14, 20, 5, 6, 1, 4, 0, 2}));
}

TEST_F(MultigridTest, ATargetReachedTwiceIsListedOnce)
{
    // Column 0 of the next frame moves onto column 1.
    darray_t *flow = make({3, 3, 1, 2});
    darray_t *zero = make({3, 3, 1, 2});
    for (int y = 0; y < 3; y++)
        flow->data[3 * y] = 1.0;
    const neighbors_3d *r = records_3d(keep(gen_neighbor(3, 3, 2, flow, zero)));
    ASSERT_NE(r, nullptr);
    // Voxels 0 and 1 both lead to 10, and voxels 3 and 4 both lead to 13. Each target appears
    // once, at the position of its first arrival.
    EXPECT_EQ(entries(r[0]), (std::vector<int>{0, 1, 3, 4, 10, 13}));
}

TEST_F(MultigridTest, RecordBlockThatCannotBeAllocated)
{
    unsigned char *block = nullptr;
    std::string out = capture_stdout([&] {
        AllocFailAfter fail(0);
        block = gen_neighbor(5, 5, 1, nullptr, nullptr);
    });
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(out, "failed to allocate neighbor grid\n");
}

// ---- weights

TEST_F(MultigridTest, WeightsFollowTheRulesAndSumToZero)
{
    // The luminance has to vary irregularly so that entries within a record get different weights
    // and a mix-up of two entries shows.
    darray_t *lum = make({7, 5, 1});
    fill(lum, [](int x, int y, int) { return 0.5 + 0.4 * std::sin(1.7 * x * x + 0.9 * y); });
    unsigned char *block = keep(gen_neighbor(7, 5, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d *r = records_2d(block);
    for (int v = 0; v < 35; v++) {
        std::vector<double> y;
        for (int i = 0; i < r[v].num; i++)
            y.push_back(lum->data[r[v].index[i]]);
        // The luminances go in entry order with the voxel's own first, so w[i] belongs to entry i
        // of the record.
        std::vector<double> w = reference_weights(y);
        double sum = 0;
        for (int i = 0; i < r[v].num; i++) {
            EXPECT_DOUBLE_EQ(r[v].weight[i], w[i]) << "voxel " << v << " entry " << i;
            sum += r[v].weight[i];
        }
        // The shares of all entries add up to 1, and the voxel's own weight is its share minus 1.
        // That makes it negative and brings the sum of the record to zero.
        EXPECT_LT(r[v].weight[0], 0.0);
        EXPECT_NEAR(sum, 0.0, 1e-15) << "voxel " << v;
    }
}

TEST_F(MultigridTest, UniformLuminanceGivesEqualWeights)
{
    darray_t *lum = make({4, 3, 1});
    fill(lum, [](int, int, int) { return 0.3; });
    unsigned char *block = keep(gen_neighbor(4, 3, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d *r = records_2d(block);
    for (int v = 0; v < 12; v++) {
        // With equal luminance each entry gets the same share: a corner with 4 entries has 0.25
        // for each neighbour and 0.25 - 1 = -0.75 for itself.
        const double share = 1.0 / r[v].num;
        EXPECT_EQ(r[v].weight[0], share - 1.0) << v;
        for (int i = 1; i < r[v].num; i++)
            EXPECT_EQ(r[v].weight[i], share) << v;
    }
}

TEST_F(MultigridTest, ClosestNeighbourKeepsOneHundredthOfTheOwnTerm)
{
    // A dark centre among equally bright neighbours: the variance alone would
    // almost cut the centre off.
    darray_t *lum = make({3, 3, 1});
    fill(lum, [](int x, int y, int) { return x == 1 && y == 1 ? 0.0 : 0.5; });
    unsigned char *block = keep(gen_neighbor(3, 3, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d &centre = records_2d(block)[4];
    // Adding 1 undoes the subtraction in the stored weight and gives back the centre's own share,
    // the value that the neighbours are measured against.
    const double own = centre.weight[0] + 1.0;
    for (int i = 1; i < 9; i++)
        EXPECT_NEAR(centre.weight[i] / own, 0.01, 1e-15);
}

TEST_F(MultigridTest, TinyLuminanceDifferencesUseTheSigmaFloor)
{
    darray_t *lum = make({3, 3, 1});
    fill(lum, [](int x, int y, int) { return x == 1 && y == 1 ? 0.5 : 0.501; });
    unsigned char *block = keep(gen_neighbor(3, 3, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d &centre = records_2d(block)[4];
    // The squared difference is about 1e-6, so the exponent is about -0.5 and each neighbour's
    // term about 0.607. Divided by the own term 1 plus eight such terms, the weight comes to about
    // 0.104.
    const double d = (0.501 - 0.5) * (0.501 - 0.5);
    const double term = std::exp(-d / 0.000002);
    for (int i = 1; i < 9; i++)
        EXPECT_DOUBLE_EQ(centre.weight[i], term / (1.0 + 8 * term));
}

// ---- sweeps

TEST_F(MultigridTest, SweepOverFixedVoxelsResetsLevelZeroOnly)
{
    darray_t *lum = make({4, 4, 1});
    fill(lum, [](int x, int y, int z) { return pattern(x, y, z); });
    unsigned char *block = keep(gen_neighbor(4, 4, 1, nullptr, nullptr));
    weighten(lum, block);
    darray_t *value = make({4, 4, 1});
    darray_t *mark = make({4, 4, 1});  // all 0.0: every voxel fixed
    darray_t *init = make({4, 4, 1});
    fill(value, [](int x, int y, int) { return x - 2.0 * y; });
    fill(init, [](int x, int y, int) { return 0.125 * x * y; });
    darray_t *before = darrayClone(value);
    made_.push_back(before);

    // Level 1 goes first while value still holds its own data; the level 0 sweep replaces the
    // fixed voxels with init, after which the first check could no longer be made.
    smooth(1, value, mark, init, block);
    EXPECT_EQ(memcmp(value->data, before->data, value->size), 0);
    smooth(0, value, mark, init, block);
    EXPECT_EQ(memcmp(value->data, init->data, value->size), 0);
}

TEST_F(MultigridTest, FreeVoxelAmongFixedOnesTakesTheirValue)
{
    darray_t *lum = make({3, 3, 1});
    // The weights differ from neighbour to neighbour, but all neighbours hold 0.3, so any weighted
    // mean of them is 0.3 and the starting 5.0 must vanish completely.
    fill(lum, [](int x, int y, int z) { return 0.5 + 0.3 * pattern(x, y, z); });
    unsigned char *block = keep(gen_neighbor(3, 3, 1, nullptr, nullptr));
    weighten(lum, block);
    darray_t *mark = make({3, 3, 1});
    darray_t *init = make({3, 3, 1});
    mark->data[4] = 1.0;
    for (int level : {0, 1}) {
        darray_t *value = make({3, 3, 1});
        fill(value, [](int, int, int) { return 0.3; });
        value->data[4] = 5.0;
        // At level 0 the fixed voxels take their values from init, so the surrounding 0.3 has to
        // be there as well. The level 1 pass leaves fixed voxels as they are in value.
        if (level == 0)
            fill(init, [](int x, int y, int) { return x == 1 && y == 1 ? 0.0 : 0.3; });
        smooth(level, value, mark, init, block);
        EXPECT_NEAR(value->data[4], 0.3, 1e-15) << "level " << level;
    }
}

TEST_F(MultigridTest, SweepUsesValuesUpdatedEarlierInTheSameSweep)
{
    // Uniform luminance: a free voxel becomes the mean of its 8 neighbours.
    darray_t *lum = make({5, 5, 1});
    fill(lum, [](int, int, int) { return 0.2; });
    unsigned char *block = keep(gen_neighbor(5, 5, 1, nullptr, nullptr));
    weighten(lum, block);
    darray_t *value = make({5, 5, 1});
    darray_t *mark = make({5, 5, 1});
    darray_t *init = make({5, 5, 1});
    auto border = [](int x, int y) { return x == 0 || y == 0 || x == 4 || y == 4; };
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++) {
            mark->data[x + 5 * y] = border(x, y) ? 0.0 : 1.0;
            init->data[x + 5 * y] = value->data[x + 5 * y] = border(x, y) ? 1.0 : 0.0;
        }
    // The sweep goes along x first. Voxel (1, 1) has five border neighbours at 1 and three inner
    // ones still at 0, giving 0.625. Voxel (2, 1) then sees three border ones plus that new 0.625,
    // so 3.625 / 8 = 0.453125; the old value 0 would have given 0.375.
    smooth(0, value, mark, init, block);
    EXPECT_DOUBLE_EQ(at(value, 1, 1), 5.0 / 8);
    EXPECT_DOUBLE_EQ(at(value, 2, 1), (3.0 + 5.0 / 8) / 8);
    EXPECT_EQ(at(value, 0, 0), 1.0);
}

// ---- V-cycles

class CycleTest : public MultigridTest {
protected:
    // A 7 x 6 level 0 with a 4 x 3 level 1, a few fixed voxels at level 0.
    void build()
    {
        // The second size is the first halved and rounded up, as shrink_xy produces it; the two
        // have to agree, because values and lum of level 1 are used together.
        int sizes[2][2] = {{7, 6}, {4, 3}};
        darray_t *lum = make({7, 6, 1});
        fill(lum, [](int x, int y, int z) { return 0.5 + 0.4 * pattern(x, y, z); });
        init = make({7, 6, 1});
        for (int l = 0; l < 2; l++) {
            const int w = sizes[l][0], h = sizes[l][1];
            values[l] = make({w, h, 1});
            marks[l] = make({w, h, 1});
            fill(marks[l], [](int, int, int) { return 1.0; });
            // From here on lum is the reduced luminance with the extents of level 1. The shrink
            // must come after level 0 has been weighted and before level 1 is.
            if (l == 1)
                shrink_xy(lum, nullptr);
            nb[l] = keep(gen_neighbor(w, h, 1, nullptr, nullptr));
            weighten(lum, nb[l]);
        }
        // A fixed voxel needs the same value in init and in values. The values are 3/40, 17/40 and
        // 1, so the three pull in different directions.
        for (int v : {3, 17, 40}) {
            marks[0]->data[v] = 0.0;
            init->data[v] = values[0]->data[v] = v / 40.0;
        }
        // One fixed voxel at level 1 makes the coarse sweeps treat fixed and free voxels
        // differently. It is set by hand and is not derived from the marks of level 0.
        marks[1]->data[5] = 0.0;
    }
    darray_t *values[2] = {}, *marks[2] = {}, *init = nullptr;
    unsigned char *nb[2] = {};
};

TEST_F(CycleTest, OneLevelCycleIsFiveTimesItersSweeps)
{
    build();
    darray_t *manual = darrayClone(values[0]);
    made_.push_back(manual);
    // With one level the cycle consists of the coarsest-level work alone: 5 times the 5 iterations
    // makes 25 sweeps.
    for (int i = 0; i < 25; i++)
        smooth(0, manual, marks[0], init, nb[0]);
    // Tables of one level: nothing coarser may be touched.
    darray_t *v1[1] = {values[0]}, *m1[1] = {marks[0]};
    // A table of one entry means that any access to a second level would read outside the arrays.
    unsigned char *n1[1] = {nb[0]};
    ASSERT_EQ(solve_mg(1, 5, 1, v1, m1, init, n1, nullptr, 0), 0);
    EXPECT_EQ(memcmp(values[0]->data, manual->data, manual->size), 0);
}

TEST_F(CycleTest, TwoLevelCycleGoesDownAndUp)
{
    build();
    darray_t *v0 = darrayClone(values[0]);
    darray_t *v1 = darrayClone(values[1]);
    made_.push_back(v0);
    made_.push_back(v1);
    // Repeats by hand what two cycles do: 3 sweeps down, the restriction, 5 * 3 = 15 sweeps on the
    // coarsest level, the prolongation and 3 sweeps up. The order has to match step by step,
    // because the results are compared bit for bit.
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int i = 0; i < 3; i++)
            smooth(0, v0, marks[0], init, nb[0]);
        restrict(v0, v1, nullptr);
        for (int i = 0; i < 15; i++)
            smooth(1, v1, marks[1], init, nb[1]);
        prolong(v0, v1, nullptr);
        for (int i = 0; i < 3; i++)
            smooth(0, v0, marks[0], init, nb[0]);
    }
    ASSERT_EQ(solve_mg(2, 3, 2, values, marks, init, nb, nullptr, 0), 0);
    EXPECT_EQ(memcmp(values[0]->data, v0->data, v0->size), 0);
    EXPECT_EQ(memcmp(values[1]->data, v1->data, v1->size), 0);
}

TEST_F(CycleTest, CycleWithoutMemoryReturnsMinusOne)
{
    build();
    // The hook comes after build, whose own allocations have to succeed.
    AllocFailAfter fail(0);
    EXPECT_EQ(solve_mg(2, 1, 1, values, marks, init, nb, nullptr, 0), -1);
}

// ---- the frame axis

// A flow field [w][h][planes][2] with the same displacement everywhere.
void fill_flow(darray_t *flow, double dx, double dy)
{
    // Half of the elements hold dx and the other half dy, so the second component of element i
    // lies cube places further on.
    const size_t cube = flow->size / sizeof(double) / 2;
    for (size_t i = 0; i < cube; i++) {
        flow->data[i] = dx;
        flow->data[cube + i] = dy;
    }
}

// Element (x, y) of plane z, cube c of a flow field.
double &flow_at(darray_t *flow, int x, int y, int z, int c)
{
    // Returns a reference, so the tests use it both to set and to read a vector. c is 0 for dx and
    // 1 for dy; the field must have at least three extents.
    const int w = flow->dimension[0], h = flow->dimension[1], k = flow->dimension[2];
    return flow->data[x + w * (y + h * (z + k * c))];
}

TEST_F(MultigridTest, ShrinkZOfTwoFramesWithoutMotionIsTheirMean)
{
    darray_t *a = make({5, 4, 2});
    darray_t *zero = make({5, 4, 1, 2});
    fill(a, [](int x, int y, int z) { return pattern(x, y, z); });
    darray_t *copy = darrayClone(a);
    made_.push_back(copy);
    const std::vector<const darray_t *> registry = registry_snapshot();

    // A null destination asks for the in-place form. The record stays the same one in the
    // registry, while its third extent drops from 2 to 1.
    ASSERT_EQ(shrink_z(a, nullptr, zero), 0);

    EXPECT_EQ(registry_snapshot(), registry);
    ASSERT_EQ(a->ndimensions, 3);
    EXPECT_EQ(a->dimension[2], 1);
    EXPECT_EQ(a->size, 8ul * 5 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(at(a, x, y), (at(copy, x, y, 0) + at(copy, x, y, 1)) / 2) << x << "," << y;
}

TEST_F(MultigridTest, ShrinkZOfThreeFramesFollowsTheFlowAndCopiesTheLastFrame)
{
    darray_t *src = make({4, 3, 3});
    darray_t *dst = make({4, 3, 2});
    darray_t *flow = make({4, 3, 2, 2});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(dst, [](int, int, int) { return 99.0; });
    // Plane 0: one column right and one row down; plane 1 (frames 1 and 2)
    // is not used, the last coarse frame standing for frame 2 alone.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            flow_at(flow, x, y, 0, 0) = 1.0;
            flow_at(flow, x, y, 0, 1) = 1.0;
            flow_at(flow, x, y, 1, 0) = -2.0;
        }
    ASSERT_EQ(shrink_z(src, dst, flow), 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            // A trajectory that leaves the frame contributes nothing, and the coarse value is then
            // that of the first frame alone. With one step right and down, this holds for column 3
            // and row 2.
            const double expected =
                x + 1 < 4 && y + 1 < 3 ? (at(src, x, y, 0) + at(src, x + 1, y + 1, 1)) / 2 : at(src, x, y, 0);
            EXPECT_EQ(at(dst, x, y, 0), expected) << x << "," << y;
            EXPECT_EQ(at(dst, x, y, 1), at(src, x, y, 2)) << x << "," << y;
        }
}

TEST_F(MultigridTest, ShrinkZTruncatesWhereTheNeighbourListsRound)
{
    // Frame 1 holds 10 + its column, frame 0 zeros: the coarse value shows
    // which column of frame 1 was read, or 0 where none was.
    struct Case {
        int x;
        double dx;
        int read;  // -1: outside
    } cases[] = {{0, -0.7, 0}, {1, 0.9, 1}, {2, -3.0, -1}, {3, -0.5, 2}, {4, 0.99, 4}, {5, -0.2, 4}, {6, 1.0, -1}};
    // The position x + dx is cut towards zero: 0 - 0.7 gives 0, 4 + 0.99 gives 4 and 5 - 0.2 gives
    // 4. Reaching -1 or 7 counts as outside.
    const int w = 7, h = 2;
    darray_t *src = make({w, h, 2});
    darray_t *dst = make({w, h, 1});
    darray_t *flow = make({w, h, 1, 2});
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            src->data[x + w * (y + h)] = 10.0 + x;
    for (const Case &c : cases)
        for (int y = 0; y < h; y++)
            flow_at(flow, c.x, y, 0, 0) = c.dx;
    // Frame 0 is zero, so each result is half of what was read from frame 1. Column 3 ends at 2.5,
    // reads column 2 and gives (0 + 12) / 2 = 6.
    ASSERT_EQ(shrink_z(src, dst, flow), 0);
    for (const Case &c : cases)
        EXPECT_EQ(at(dst, c.x, 0), c.read < 0 ? 0.0 : (10.0 + c.read) / 2) << "column " << c.x << " moved by " << c.dx;

    // The same field in the neighbour lists: -0.7 at column 0 rounds to -1
    // and the target in the next frame is dropped.
    darray_t *zero = make({w, h, 1, 2});
    const neighbors_3d *r = records_3d(keep(gen_neighbor(w, h, 2, flow, zero)));
    ASSERT_NE(r, nullptr);
    const std::vector<int> voxel0 = entries(r[0]);
    EXPECT_EQ(std::count(voxel0.begin(), voxel0.end(), w * h), 0);
    EXPECT_EQ(std::count(voxel0.begin(), voxel0.end(), w * h + 2), 1);  // column 1 moved by 0.9 rounds to 2
}

TEST_F(MultigridTest, ShrinkZWithoutMemoryLeavesBothArraysAlone)
{
    // One source for the in-place form, one for a given destination.
    darray_t *sources[2] = {make({4, 3, 2}), make({4, 3, 2})};
    darray_t *dst = make({4, 3, 1});
    darray_t *flow = make({4, 3, 1, 2});
    for (darray_t *src : sources)
        fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(dst, [](int, int, int) { return 7.0; });
    darray_t *original = darrayClone(sources[0]);
    made_.push_back(original);
    const std::vector<const darray_t *> registry = registry_snapshot();
    const long held = darray_blocks_held;

    for (int form = 0; form < 2; form++) {
        darray_t *src = sources[form];
        darray_t *target = form == 0 ? nullptr : dst;
        int failures = 0;
        // Raising the number of permitted allocations by one until the call succeeds fails each
        // request in turn, without the test having to know how many there are.
        for (long succeed = 0;; succeed++) {
            int result;
            {
                // The hook lives in its own block so that it is gone before the checks below run.
                AllocFailAfter fail(succeed);
                result = shrink_z(src, target, flow);
            }
            if (result == 0)
                break;
            failures++;
            ASSERT_EQ(result, -1);
            EXPECT_EQ(registry_snapshot(), registry);
            EXPECT_EQ(darray_blocks_held, held);
            ASSERT_EQ(src->dimension[2], 2);
            EXPECT_EQ(memcmp(src->data, original->data, src->size), 0);
            // The destination is checked in the in-place form too, where nothing was asked of it.
            for (int i = 0; i < 12; i++)
                EXPECT_EQ(dst->data[i], 7.0);
        }
        // The in-place form fails making its result or its counts, the
        // other only making its counts.
        EXPECT_GT(failures, 0) << form;
    }
}

TEST_F(MultigridTest, ShrinkFlowZAddsTheSecondStepWhereTheFirstEnds)
{
    darray_t *flow = make({6, 3, 2, 2});
    // Plane 0 at (1, 1): 1.4 right, 0.6 down, ending at (2, 2).
    flow_at(flow, 1, 1, 0, 0) = 1.4;
    flow_at(flow, 1, 1, 0, 1) = 0.6;
    // Plane 0 at (5, 0) and (3, 0) leaves the frame (rounded to 6, and to -1).
    flow_at(flow, 5, 0, 0, 0) = 0.6;
    flow_at(flow, 3, 0, 0, 1) = -0.5;
    // Plane 1 everywhere: 0.25 right, 0.5 down; at (2, 2) something else.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++) {
            flow_at(flow, x, y, 1, 0) = 0.25;
            flow_at(flow, x, y, 1, 1) = 0.5;
        }
    flow_at(flow, 2, 2, 1, 0) = -3.0;
    flow_at(flow, 2, 2, 1, 1) = 1.0;
    const std::vector<const darray_t *> registry = registry_snapshot();

    // The first step from (1, 1) ends at (2.4, 1.6), which rounds to (2, 2), so the vector stored
    // there is added: 1.4 - 3 = -1.6 to the right and 0.6 + 1 = 1.6 down.
    ASSERT_EQ(shrink_flow_z(flow, nullptr), 0);

    EXPECT_EQ(registry_snapshot(), registry);
    ASSERT_EQ(flow->ndimensions, 4);
    EXPECT_EQ(flow->dimension[2], 1);
    EXPECT_EQ(flow->dimension[3], 2);
    EXPECT_EQ(flow_at(flow, 1, 1, 0, 0), 1.4 + -3.0);
    EXPECT_EQ(flow_at(flow, 1, 1, 0, 1), 0.6 + 1.0);
    // A first step that ends outside the frame has no second step to add, and the vector stays as
    // it was.
    EXPECT_EQ(flow_at(flow, 5, 0, 0, 0), 0.6);
    EXPECT_EQ(flow_at(flow, 5, 0, 0, 1), 0.0);
    EXPECT_EQ(flow_at(flow, 3, 0, 0, 0), 0.0);
    EXPECT_EQ(flow_at(flow, 3, 0, 0, 1), -0.5);
    // The first step is zero at (0, 2), so the result is the vector of plane 1 at the same place.
    EXPECT_EQ(flow_at(flow, 0, 2, 0, 0), 0.25);
    EXPECT_EQ(flow_at(flow, 0, 2, 0, 1), 0.5);
}

TEST_F(MultigridTest, ShrinkFlowZDropsTheLastOfAnOddNumberOfPlanes)
{
    // The number of planes is halved rounding down. One plane gives a field without any, so for
    // that case the call merely has to return 0.
    struct Case {
        int planes, halved;
    } cases[] = {{1, 0}, {3, 1}, {4, 2}, {5, 2}};
    for (const Case &c : cases) {
        darray_t *src = make({4, 3, c.planes, 2});
        darray_t *dst = make({4, 3, c.halved, 2});
        fill_flow(src, 1.0, 0.0);
        // The dropped plane would change every element it reached.
        if (c.planes % 2)
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 4; x++)
                    flow_at(src, x, y, c.planes - 1, 0) = 100.0;
        ASSERT_EQ(shrink_flow_z(src, dst), 0);
        for (int z = 0; z < c.halved; z++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(flow_at(dst, x, 1, z, 0), x + 1 < 4 ? 2.0 : 1.0) << c.planes << " planes, x " << x;
    }
}

TEST_F(MultigridTest, ShrinkFlowZWithoutMemoryLeavesTheFieldAlone)
{
    darray_t *flow = make({4, 3, 2, 2});
    fill_flow(flow, 0.5, -0.5);
    double *data = flow->data;
    AllocFailAfter fail(0);
    EXPECT_EQ(shrink_flow_z(flow, nullptr), -1);
    EXPECT_EQ(flow->data, data);
    EXPECT_EQ(flow->dimension[2], 2);
}

TEST_F(MultigridTest, ExpandZWithoutMotionFollowsTheRuleOfOneLine)
{
    // With zero flow the prolongation along frames is the interpolation of
    // expand_xy along frames; in particular 2 frames give f(0) = f(1) = c(0).
    for (int kd : {1, 2, 3, 4, 5, 6}) {
        // Frames are halved rounding up, and a field has one plane fewer than there are frames.
        // With a single frame the field is therefore empty, and that case has to work too.
        const int ks = (kd + 1) / 2;
        darray_t *src = make({3, 2, ks});
        darray_t *dst = make({3, 2, kd});
        darray_t *zero = make({3, 2, kd - 1, 2});
        fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
        fill(dst, [](int, int, int) { return 99.0; });
        ASSERT_EQ(expand_z(src, dst, zero), 0);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                std::vector<double> c;
                for (int j = 0; j < ks; j++)
                    c.push_back(at(src, x, y, j));
                const std::vector<double> f = expand_line(c, kd);
                for (int t = 0; t < kd; t++)
                    EXPECT_EQ(at(dst, x, y, t), f[t]) << kd << " frames, frame " << t << " at " << x << "," << y;
            }
    }
}

TEST_F(MultigridTest, ExpandZCarriesTheCoarseFramesAlongTheFlow)
{
    // A row of 8; plane z of the field moves every pixel by dx[z]. Expected
    // values per fine frame and column; NAN where no trajectory arrives
    // (0 then).
    const int w = 8;
    // The values grow with the square of x and differ between the two coarse frames, so a read
    // from a wrong column or frame gives a different number.
    auto c = [](int j, int x) { return 1.0 + j + 0.125 * x * x; };
    struct Case {
        const char *name;
        int kd;
        std::vector<double> dx;
        std::function<double(int t, int x)> f;
    } cases[] = {
        // Odd fine frame 1 is coarse frame 0 carried along plane 0; frame 2
        // copies coarse frame 1.
        {"three frames", 3, {1.0, 3.0},
         [&](int t, int x) {
             if (t == 0)
                 return c(0, x);
             // Plane 0 moves everything one column right, so column x receives what started at x -
             // 1, and nothing arrives at column 0.
             if (t == 1)
                 return x >= 1 ? c(0, x - 1) : NAN;
             return c(1, x);
         }},
        // Inner pair from frame 0 (one step to frame 1, three to frame 2),
        // last pair from frame 2 along plane 2.
        {"four frames", 4, {1.0, 2.0, 1.0},
         [&](int t, int x) -> double {
             switch (t) {
             case 0:
                 return c(0, x);
             case 1:
                 if (x < 1)
                     return NAN;
                 // The trajectory through column x of frame 1 started at x - 1 and goes on to x +
                 // 2 in frame 2. In columns 6 and 7 that second place lies outside the row, so the
                 // first term stands alone and its weight divides out.
                 return x + 2 < w ? (A * c(0, x - 1) + B * c(1, x + 2)) / (A + B) : c(0, x - 1);
             case 2:
                 // Frame 2 is reached from frame 0 by the sum of planes 0 and 1, 1 + 2 = 3
                 // columns. Columns 0 to 2 have no such source and keep the value of coarse frame
                 // 1.
                 return x >= 3 ? (A * c(1, x) + B * c(0, x - 3)) / (A + B) : c(1, x);
             default:
                 return x >= 1 ? c(1, x - 1) : NAN;
             }
         }},
        // The two steps are added before rounding: 0.4 + 0.4 reaches the
        // next column, each alone does not.
        {"four frames, 0.4 a step", 4, {0.4, 0.4, -1.0},
         [&](int t, int x) -> double {
             switch (t) {
             case 0:
                 return c(0, x);
             case 1:
                 // A trajectory from column x is still at x in frame 1, as 0.4 rounds to 0, but at
                 // x + 1 in frame 2, as 0.8 rounds to 1. The far term therefore comes from x + 1.
                 return x + 1 < w ? (A * c(0, x) + B * c(1, x + 1)) / (A + B) : c(0, x);
             case 2:
                 return x >= 1 ? (A * c(1, x) + B * c(0, x - 1)) / (A + B) : c(1, x);
             default:
                 return x + 1 < w ? c(1, x + 1) : NAN;
             }
         }},
    };
    for (const Case &k : cases) {
        const int ks = (k.kd + 1) / 2;
        darray_t *src = make({w, 1, ks});
        darray_t *dst = make({w, 1, k.kd});
        darray_t *flow = make({w, 1, k.kd - 1, 2});
        for (int j = 0; j < ks; j++)
            for (int x = 0; x < w; x++)
                src->data[x + w * j] = c(j, x);
        for (int z = 0; z + 1 < k.kd; z++)
            for (int x = 0; x < w; x++)
                flow_at(flow, x, 0, z, 0) = k.dx[z];
        ASSERT_EQ(expand_z(src, dst, flow), 0);
        for (int t = 0; t < k.kd; t++)
            for (int x = 0; x < w; x++) {
                const double expected = k.f(t, x);
                // NaN marks the columns without a source, which the code leaves at exactly 0. It
                // has to be sorted out first, since a comparison with NaN would never succeed.
                if (std::isnan(expected))
                    EXPECT_EQ(at(dst, x, 0, t), 0.0) << k.name << ": frame " << t << " column " << x;
                else
                    EXPECT_DOUBLE_EQ(at(dst, x, 0, t), expected) << k.name << ": frame " << t << " column " << x;
            }
    }
}

TEST_F(MultigridTest, ExpandZWithoutMemoryChangesNothing)
{
    darray_t *src = make({3, 2, 2});
    darray_t *dst = make({3, 2, 4});
    darray_t *flow = make({3, 2, 3, 2});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(dst, [](int, int, int) { return 5.0; });
    // The hook is set once the arrays exist; the one call that follows then fails at its first
    // request.
    AllocFailAfter fail(0);
    EXPECT_EQ(expand_z(src, dst, flow), -1);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(dst->data[i], 5.0);
}

TEST_F(MultigridTest, RestrictToFewerFramesReducesWidthAndHeightThenFrames)
{
    darray_t *fine = make({7, 6, 3});
    darray_t *coarse = make({4, 3, 2});
    darray_t *zero = make({4, 3, 2, 2});
    darray_t *reduced = make({4, 3, 3});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(coarse, [](int, int, int) { return 99.0; });
    // Builds the intermediate of the two-step restriction by hand: 4 x 3 elements, still with 3
    // frames. The field has the coarse width and height, so the frames can be joined only after
    // this step.
    shrink_xy(fine, reduced);
    ASSERT_EQ(restrict(fine, coarse, zero), 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            // Without motion, frames 0 and 1 are averaged place by place. Frame 2 has no partner
            // and is copied.
            EXPECT_EQ(at(coarse, x, y, 0), (at(reduced, x, y, 0) + at(reduced, x, y, 1)) / 2);
            EXPECT_EQ(at(coarse, x, y, 1), at(reduced, x, y, 2));
        }
}

TEST_F(MultigridTest, ProlongFromFewerFramesAddsTheChangeAlongTheFlow)
{
    // Two fine frames of 6 x 4, one coarse frame of 3 x 2; the field, at the
    // coarse size, moves everything one coarse column right.
    darray_t *fine = make({6, 4, 2});
    darray_t *coarse = make({3, 2, 1});
    darray_t *flow = make({3, 2, 1, 2});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    fill_flow(flow, 1.0, 0.0);
    darray_t *original = darrayClone(fine);
    made_.push_back(original);

    // Coarse values equal to the reduction: no change at all.
    ASSERT_EQ(restrict(fine, coarse, flow), 0);
    ASSERT_EQ(prolong(fine, coarse, flow), 0);
    EXPECT_EQ(memcmp(fine->data, original->data, fine->size), 0);

    // The coarse level moved up by 0.25: frame 0 follows everywhere; in
    // frame 1 coarse column 0 is reached by no trajectory, which the
    // interpolation in x spreads over fine columns 0 to 2.
    for (int i = 0; i < 6; i++)
        coarse->data[i] += 0.25;
    ASSERT_EQ(prolong(fine, coarse, flow), 0);
    // Along x the coarse change in frame 1 is {0, 0.25, 0.25}. Spread over 6 columns, column 1
    // gets B * 0.25, about 0.073, and column 2 gets A * 0.25, about 0.177.
    const double gain1[6] = {0.0, B * 0.25, A * 0.25, 0.25, 0.25, 0.25};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            EXPECT_NEAR(at(fine, x, y, 0), at(original, x, y, 0) + 0.25, 1e-15) << x << "," << y;
            EXPECT_NEAR(at(fine, x, y, 1), at(original, x, y, 1) + gain1[x], 1e-15) << x << "," << y;
        }
}

TEST_F(MultigridTest, TransfersAcrossFramesWithoutMemoryReturnMinusOne)
{
    darray_t *fine = make({7, 6, 4});
    darray_t *coarse = make({4, 3, 2});
    darray_t *flow = make({4, 3, 3, 2});
    fill(fine, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(coarse, [](int, int, int) { return 0.5; });
    // Motion in both directions makes some trajectories leave the 4 x 3 frame, so the failures are
    // provoked on a field that does real work.
    fill_flow(flow, 1.0, -1.0);
    darray_t *fine0 = darrayClone(fine);
    darray_t *coarse0 = darrayClone(coarse);
    made_.push_back(fine0);
    made_.push_back(coarse0);
    const std::vector<const darray_t *> registry = registry_snapshot();
    const long held = darray_blocks_held;

    for (bool down : {true, false}) {
        int failures = 0;
        for (long succeed = 0;; succeed++) {
            int result;
            {
                AllocFailAfter fail(succeed);
                result = down ? restrict(fine, coarse, flow) : prolong(fine, coarse, flow);
            }
            if (result == 0)
                break;
            failures++;
            ASSERT_EQ(result, -1);
            EXPECT_EQ(registry_snapshot(), registry);
            EXPECT_EQ(darray_blocks_held, held);
            // Both arrays are compared whichever direction runs, because a failed transfer must
            // change neither its source nor its destination.
            EXPECT_EQ(memcmp(fine->data, fine0->data, fine->size), 0) << succeed;
            EXPECT_EQ(memcmp(coarse->data, coarse0->data, coarse->size), 0) << succeed;
        }
        // restrict: the temporary, the counts of shrink_z; prolong: three
        // temporaries and the weights inside.
        EXPECT_GE(failures, down ? 2 * 3 : 5 * 3) << (down ? "restrict" : "prolong");
        // The successful call at the end of the restrict loop has overwritten coarse. The prolong
        // loop compares with coarse0 again and needs the starting values back.
        memcpy(coarse->data, coarse0->data, coarse->size);
    }
}

// ---- looking at arrays

TEST_F(MultigridTest, PasteCopiesTheBlockAtItsOffset)
{
    // The offsets 3, 1 and 1 plus the extents 2, 3 and 2 give 5, 4 and 3, precisely the extents of
    // dst.
    darray_t *src = make({2, 3, 2});
    darray_t *dst = make({5, 4, 3});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(dst, [](int, int, int) { return -1.0; });
    // The block ends exactly at dst's far corner.
    paste(src, dst, 3, 1, 1);
    for (int z = 0; z < 3; z++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++) {
                const bool inside = x >= 3 && y >= 1 && z >= 1;
                EXPECT_EQ(at(dst, x, y, z), inside ? at(src, x - 3, y - 1, z - 1) : -1.0) << x << "," << y << "," << z;
            }
}

TEST_F(MultigridTest, PasteReadsThreeExtentsOnly)
{
    // Extents past the third are neither read from src nor written in dst.
    darray_t *src = make({2, 2, 1, 3});
    darray_t *dst = make({3, 3, 2, 2});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    fill(dst, [](int, int, int) { return -1.0; });
    paste(src, dst, 1, 0, 1);
    // The loop covers all 3 * 3 * 2 * 2 = 36 elements, so z here counts planes across both outer
    // extents. The block may appear at z = 1, while planes 2 and 3, which belong to the second
    // outer index, stay at -1.
    for (int i = 0; i < 36; i++) {
        const int x = i % 3, y = i / 3 % 3, z = i / 9;
        const bool inside = z == 1 && x >= 1 && y <= 1;
        EXPECT_EQ(dst->data[i], inside ? src->data[(x - 1) + 2 * y] : -1.0) << i;
    }
}

TEST_F(MultigridTest, PasteOfABlockThatDoesNotFitWritesNothing)
{
    // The offsets 4, 2 and 2 are each one too far: 4 + 2 > 5, 2 + 3 > 4 and 2 + 2 > 3. With
    // INT_MAX, adding the extent would overflow an int, so the limits have to hold for such
    // offsets as well.
    struct Case {
        int xoff, yoff, zoff;
    } cases[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {4, 0, 0}, {0, 2, 0}, {0, 0, 2}, {INT_MAX, 0, 0}, {0, INT_MAX, 0},
                 {0, 0, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN}};
    darray_t *src = make({2, 3, 2});
    darray_t *dst = make({5, 4, 3});
    fill(src, [](int x, int y, int z) { return pattern(x, y, z); });
    for (const Case &c : cases) {
        fill(dst, [](int, int, int) { return -1.0; });
        paste(src, dst, c.xoff, c.yoff, c.zoff);
        for (int i = 0; i < 60; i++)
            ASSERT_EQ(dst->data[i], -1.0) << c.xoff << "," << c.yoff << "," << c.zoff << " element " << i;
    }
    // Nothing to hold the frames: a zero extent past the third.
    darray_t *empty = make({5, 4, 3, 0});
    paste(src, empty, 0, 0, 0);
    EXPECT_EQ(empty->data, nullptr);
}

// The painted points of an 8 x 6 plane, as (x, y) pairs.
std::vector<std::pair<int, int>> painted(const std::vector<double> &plane, int w, double color)
{
    // Scans in storage order, so the points come out sorted by y and then by x; expected lists
    // must use the same order. Colours are compared exactly, which works since they are stored
    // unchanged.
    std::vector<std::pair<int, int>> points;
    for (size_t i = 0; i < plane.size(); i++)
        if (plane[i] == color)
            points.push_back({(int)i % w, (int)i / w});
    return points;
}

TEST_F(MultigridTest, DrawLineWalksBresenhamAndPaintsOnlyInsideColumnAndRowOne)
{
    using P = std::vector<std::pair<int, int>>;
    // The plane is 8 wide and 6 high. The second and third cases run the same line in opposite
    // directions and must paint the same points.
    struct Case {
        int x0, y0, x1, y1;
        P points;  // in row order, then column order
    } cases[] = {
        {3, 2, 3, 2, {{3, 2}}},
        {1, 1, 6, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {6, 3, 1, 1, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {2, 1, 4, 5, {{2, 1}, {2, 2}, {3, 3}, {3, 4}, {4, 5}}},
        // Row 0 and column 0 are never painted.
        {0, 0, 7, 0, {}},
        {0, 1, 0, 5, {}},
        {0, 0, 0, 0, {}},
        {0, 0, 3, 3, {{1, 1}, {2, 2}, {3, 3}}},
        // Through the outside: skipped, and the walk goes on to the end.
        {5, 2, 20, 2, {{5, 2}, {6, 2}, {7, 2}}},
        {2, 4, 2, -10, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {-3, 1, 2, 1, {{1, 1}, {2, 1}}},
        {9, 3, 12, 3, {}},
    };
    for (const Case &c : cases) {
        std::vector<double> plane(8 * 6, 0.0);
        draw_line(plane.data(), 8, 6, c.x0, c.y0, c.x1, c.y1, 1.0);
        EXPECT_EQ(painted(plane, 8, 1.0), c.points) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // Painted and untouched points together make up all 48 elements, so no third value was
        // written anywhere.
        EXPECT_EQ(painted(plane, 8, 0.0).size(), plane.size() - c.points.size());
    }
}

TEST_F(MultigridTest, DrawFlowStartsAtEveryFourthPixel)
{
    // Starting points lie at 2, 6, 10 and so on, and one is used when at least one more pixel
    // follows it: 6 is missing for a size of 7 and present for 8, and 10 is missing for 11 and
    // present for 12.
    struct Case {
        int n;
        std::vector<std::pair<int, int>> grid;
    } cases[] = {
        {6, {{2, 2}}},
        {7, {{2, 2}}},
        {8, {{2, 2}, {6, 2}, {2, 6}, {6, 6}}},
        {11, {{2, 2}, {6, 2}, {2, 6}, {6, 6}}},
        {12, {{2, 2}, {6, 2}, {2, 6}, {6, 6}, {10, 2}, {10, 6}, {2, 10}, {6, 10}, {10, 10}}},
    };
    for (Case &c : cases) {
        // The cases list their points in a free order; sorting by y and then x brings them into
        // the order that painted returns.
        std::sort(c.grid.begin(), c.grid.end(),
                  [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        // Two frames and zero fields: every vector is one point, the forward
        // ones (1.0) in frame 0 and the backward ones (0.0) in frame 1.
        darray_t *dst = make({c.n, c.n, 2});
        darray_t *zero = make({c.n, c.n, 1, 2});
        fill(dst, [](int, int, int) { return 0.5; });
        draw_flow(dst, zero, zero);
        const size_t plane = (size_t)c.n * c.n;
        // Splits the two frames, as each carries one kind of vector and is checked by itself.
        const std::vector<double> f0(dst->data, dst->data + plane), f1(dst->data + plane, dst->data + 2 * plane);
        EXPECT_EQ(painted(f0, c.n, 1.0), c.grid) << c.n;
        EXPECT_EQ(painted(f0, c.n, 0.5).size(), plane - c.grid.size()) << c.n;
        EXPECT_EQ(painted(f1, c.n, 0.0), c.grid) << c.n;
        EXPECT_EQ(painted(f1, c.n, 0.5).size(), plane - c.grid.size()) << c.n;
    }
}

TEST_F(MultigridTest, DrawFlowDrawsForwardThenBackwardVectors)
{
    // Three frames of 8 x 8; dst is 10 x 9, so lines are clipped to it.
    darray_t *dst = make({10, 9, 3});
    darray_t *flow = make({8, 8, 2, 2});
    darray_t *flow_i = make({8, 8, 2, 2});
    fill(dst, [](int, int, int) { return 0.5; });
    // Frame 0 at (2, 2) goes 2.5 right (rounded 3) and 0.7 up (-0.7 + 0.5
    // truncated: 0).
    flow_at(flow, 2, 2, 0, 0) = 2.5;
    flow_at(flow, 2, 2, 0, 1) = -0.7;
    // Frame 1 at (2, 2): forward 2.4 down (truncated 2.9: 2); backward from
    // (2, 2) to 1.5 left (rounded -2) and 1.6 down (2).
    flow_at(flow, 2, 2, 1, 1) = 2.4;
    // Element 2 + 8 * 2 is dx at (2, 2) in plane 0, and plane z of the backward field is drawn in
    // frame z + 1. Backward lengths are rounded to the nearest, so -1.5 gives -2, where the
    // forward way of adding 0.5 and truncating would give -1.
    flow_i->data[2 + 8 * 2] = -1.5;
    flow_at(flow_i, 2, 2, 0, 1) = 1.6;
    // Frame 2 at (6, 6): backward 5 right, past the right edge of dst.
    flow_at(flow_i, 6, 6, 1, 0) = 5.0;
    // The backward line in frame 1 runs (2, 2), (1, 3), (0, 4), and its last point falls into
    // column 0, which is not painted. The line in frame 2 would end at column 11 and stops at
    // column 9, the last one of dst.
    draw_flow(dst, flow, flow_i);

    std::map<std::tuple<int, int, int>, double> expected = {
        // Frame 0: forward vectors only.
        {{2, 2, 0}, 1.0}, {{3, 2, 0}, 1.0}, {{4, 2, 0}, 1.0}, {{5, 2, 0}, 1.0},
        {{6, 2, 0}, 1.0}, {{2, 6, 0}, 1.0}, {{6, 6, 0}, 1.0},
        // Frame 1: the backward vector wins at the grid points.
        {{2, 2, 1}, 0.0}, {{2, 3, 1}, 1.0}, {{2, 4, 1}, 1.0}, {{1, 3, 1}, 0.0},
        {{6, 2, 1}, 0.0}, {{2, 6, 1}, 0.0}, {{6, 6, 1}, 0.0},
        // Frame 2: backward vectors only.
        {{2, 2, 2}, 0.0}, {{6, 2, 2}, 0.0}, {{2, 6, 2}, 0.0},
        {{6, 6, 2}, 0.0}, {{7, 6, 2}, 0.0}, {{8, 6, 2}, 0.0}, {{9, 6, 2}, 0.0},
    };
    for (int z = 0; z < 3; z++)
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 10; x++) {
                // Points missing from the map must still hold the background of 0.5.
                auto found = expected.find({x, y, z});
                EXPECT_EQ(dst->data[x + 10 * (y + 9 * z)], found == expected.end() ? 0.5 : found->second)
                    << x << "," << y << " frame " << z;
            }
}

TEST_F(MultigridTest, DrawFlowRefusesWhatItCannotDrawWithinDst)
{
    darray_t *two = make({8, 8, 1, 2});
    darray_t *three = make({8, 8, 2, 2});
    darray_t *none = make({8, 8, 0, 2});
    darray_t *narrow = make({7, 8, 1, 2});
    darray_t *not_flow = make({8, 8, 2});
    // Each case breaks one condition: no vectors to draw, a field that is absent, more planes than
    // dst has frames for, sizes that disagree, or a field without the extent that separates dx
    // from dy.
    struct Case {
        const char *name;
        int dst_frames;
        const darray_t *flow, *flow_i;
    } cases[] = {
        {"one frame: no vectors", 1, none, none},
        {"no forward field", 2, nullptr, two},
        {"no backward field", 2, two, nullptr},
        {"three frames into two", 2, three, three},
        {"fields of different sizes", 2, two, narrow},
        {"a field of 3 extents", 2, two, not_flow},
    };
    for (const Case &c : cases) {
        darray_t *dst = make({8, 8, c.dst_frames});
        fill(dst, [](int, int, int) { return 0.5; });
        draw_flow(dst, c.flow, c.flow_i);
        for (int i = 0; i < 64 * c.dst_frames; i++)
            ASSERT_EQ(dst->data[i], 0.5) << c.name << ": element " << i;
    }
}

// The closest neighbour's floor also holds where the variance alone gives
// a sigma only a little below it: here -m / ln 0.01 is about 1.6 sigma.
TEST_F(MultigridTest, ClosestNeighbourFloorAlsoHoldsJustAboveTheVarianceSigma)
{
    darray_t *lum = make({3, 3, 1});
    // The centre 0.2, its right neighbour 0.4, all others 0.5.
    fill(lum, [](int x, int y, int) { return x == 1 && y == 1 ? 0.2 : x == 2 && y == 1 ? 0.4 : 0.5; });
    unsigned char *block = keep(gen_neighbor(3, 3, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d &centre = records_2d(block)[4];
    // The checks below take entry 1 for the closest neighbour. This confirms that it is voxel 2 +
    // 3 * 1 = 5, the one with luminance 0.4.
    ASSERT_EQ(centre.index[1], 5);
    const double own = centre.weight[0] + 1.0;
    EXPECT_NEAR(centre.weight[1] / own, 0.01, 1e-15);
    // sigma = 0.04 / -ln 0.01, so a distance of 0.09 gives 0.01^(0.09 / 0.04).
    for (int i = 2; i < 9; i++)
        EXPECT_NEAR(centre.weight[i] / own, std::pow(0.01, (0.3 * 0.3) / (0.2 * 0.2)), 1e-15) << i;
}

}  // namespace
