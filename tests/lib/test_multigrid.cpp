#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/darray.h"
#include "lib/multigrid.h"
#include "tests/lib/alloc_hook.h"
#include "tests/lib/solver_test_support.h"

namespace {

const double A = 0.7071067811865476;
const double B = 1.0 - A;

// A value per element that differs from its neighbours in many bits.
double pattern(int x, int y, int z = 0)
{
    return std::sin(0.37 * x + 1.3 * y + 2.1 * z) + 0.01 * x * y;
}

void fill(darray_t *a, double (*f)(int, int, int))
{
    const int w = a->dimension[0], h = a->dimension[1];
    const int planes = (int)(a->size / sizeof(double)) / (w * h);
    for (int z = 0; z < planes; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                a->data[x + w * (y + h * z)] = f(x, y, z);
}

double at(const darray_t *a, int x, int y, int z = 0)
{
    const int w = a->dimension[0], h = a->dimension[1];
    return a->data[x + w * (y + h * z)];
}

class MultigridTest : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = registry_snapshot();
        held_ = darray_blocks_held;
    }
    void TearDown() override
    {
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
    EXPECT_EQ(at(a, 2, 1, 1), 56.0);
    EXPECT_EQ(at(a, 1, 0, 0), 0.5);
}

// ---- shrink_xy

TEST_F(MultigridTest, ShrinkOfFiveByThreeAveragesWhatEachElementCovers)
{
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
    EXPECT_NE(strstr(a->file, "multigrid.cpp"), nullptr) << a->file;
    // Last plane (third extent 1, fourth 1), last element.
    auto s = [&](int x, int y) { return copy->data[x + 6 * (y + 4 * 3)]; };
    EXPECT_EQ(a->data[2 + 3 * (1 + 2 * 3)], (s(4, 2) + s(5, 2) + s(4, 3) + s(5, 3)) * 0.25);
}

TEST_F(MultigridTest, ShrinkInPlaceWithoutMemoryLeavesTheSourceAlone)
{
    darray_t *a = make({6, 4, 1});
    fill(a, [](int x, int y, int z) { return pattern(x, y, z); });
    double *data = a->data;
    AllocFailAfter fail(0);
    EXPECT_EQ(shrink_xy(a, nullptr), -1);
    EXPECT_EQ(a->data, data);
    EXPECT_EQ(a->dimension[0], 6);
}

// ---- expand_xy

TEST_F(MultigridTest, ExpandAlongOneLine)
{
    const double c[3] = {1.25, -3.5, 0.75};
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
        memcpy(src->data, c, src->size);
        expand_xy(src, dst);
        for (size_t i = 0; i < k.fine.size(); i++)
            EXPECT_EQ(dst->data[i], k.fine[i]) << k.ws << "x" << k.hs << " element " << i;
    }
}

// The rule of one line, applied along x and then along y.
std::vector<double> expand_line(const std::vector<double> &c, int n)
{
    std::vector<double> f(n);
    const int half = n / 2;
    f[0] = c[0];
    for (int j = 0; j <= half - 2; j++) {
        f[2 * j + 1] = A * c[j] + B * c[j + 1];
        f[2 * j + 2] = A * c[j + 1] + B * c[j];
    }
    f[2 * half - 1] = c[half - 1];
    if (n % 2)
        f[n - 1] = c[half];
    return f;
}

TEST_F(MultigridTest, ExpandEqualsTheLineRuleAlongXThenY)
{
    struct Case {
        int ws, hs, wd, hd, k;
    } cases[] = {{3, 3, 5, 5, 1}, {3, 4, 6, 7, 1}, {4, 3, 7, 6, 2}, {2, 2, 4, 4, 2}, {4, 4, 8, 8, 1}};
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
    return reinterpret_cast<const neighbors_2d *>(block);
}

const neighbors_3d *records_3d(const unsigned char *block)
{
    return reinterpret_cast<const neighbors_3d *>(block);
}

template <class Record>
std::vector<int> entries(const Record &r)
{
    return std::vector<int>(r.index, r.index + r.num);
}

TEST_F(MultigridTest, RecordsOfAThreeByThreeFrame)
{
    const std::vector<int> expected[9] = {
        {0, 1, 3, 4},          {1, 2, 4, 5, 0, 3}, {2, 5, 1, 4},       {3, 4, 6, 7, 0, 1}, {4, 5, 7, 8, 1, 3, 0, 2, 6},
        {5, 8, 2, 4, 1, 7},    {6, 7, 3, 4},       {7, 8, 4, 6, 3, 5}, {8, 5, 7, 4},
    };
    darray_t *empty = make({3, 3, 0, 2});
    for (const darray_t *flow : {(const darray_t *)empty, (const darray_t *)nullptr}) {
        const neighbors_2d *r = records_2d(keep(gen_neighbor(3, 3, 1, flow, flow)));
        ASSERT_NE(r, nullptr);
        for (int v = 0; v < 9; v++) {
            EXPECT_EQ(entries(r[v]), expected[v]) << "voxel " << v;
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
        flow->data[0 + 4 * y] = -0.7;
        flow->data[1 + 4 * y] = 0.5;
        flow->data[2 + 4 * y] = -0.5;
    }
    // Backward: row 2 moves down by 0.5 (rounded 1), out of the frame.
    for (int x = 0; x < 4; x++)
        flow_i->data[12 + x + 4 * 2] = 0.5;

    const neighbors_3d *r = records_3d(keep(gen_neighbor(4, 3, 2, flow, flow_i)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(entries(r[5]), (std::vector<int>{5, 6, 9, 10, 1, 4, 0, 2, 8, 18, 17, 22, 21, 14, 13}));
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
    darray_t *lum = make({7, 5, 1});
    fill(lum, [](int x, int y, int) { return 0.5 + 0.4 * std::sin(1.7 * x * x + 0.9 * y); });
    unsigned char *block = keep(gen_neighbor(7, 5, 1, nullptr, nullptr));
    weighten(lum, block);
    const neighbors_2d *r = records_2d(block);
    for (int v = 0; v < 35; v++) {
        std::vector<double> y;
        for (int i = 0; i < r[v].num; i++)
            y.push_back(lum->data[r[v].index[i]]);
        std::vector<double> w = reference_weights(y);
        double sum = 0;
        for (int i = 0; i < r[v].num; i++) {
            EXPECT_DOUBLE_EQ(r[v].weight[i], w[i]) << "voxel " << v << " entry " << i;
            sum += r[v].weight[i];
        }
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

    smooth(1, value, mark, init, block);
    EXPECT_EQ(memcmp(value->data, before->data, value->size), 0);
    smooth(0, value, mark, init, block);
    EXPECT_EQ(memcmp(value->data, init->data, value->size), 0);
}

TEST_F(MultigridTest, FreeVoxelAmongFixedOnesTakesTheirValue)
{
    darray_t *lum = make({3, 3, 1});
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
        int sizes[2][2] = {{7, 6}, {4, 3}};
        darray_t *lum = make({7, 6, 1});
        fill(lum, [](int x, int y, int z) { return 0.5 + 0.4 * pattern(x, y, z); });
        init = make({7, 6, 1});
        for (int l = 0; l < 2; l++) {
            const int w = sizes[l][0], h = sizes[l][1];
            values[l] = make({w, h, 1});
            marks[l] = make({w, h, 1});
            fill(marks[l], [](int, int, int) { return 1.0; });
            if (l == 1)
                shrink_xy(lum, nullptr);
            nb[l] = keep(gen_neighbor(w, h, 1, nullptr, nullptr));
            weighten(lum, nb[l]);
        }
        for (int v : {3, 17, 40}) {
            marks[0]->data[v] = 0.0;
            init->data[v] = values[0]->data[v] = v / 40.0;
        }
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
    for (int i = 0; i < 25; i++)
        smooth(0, manual, marks[0], init, nb[0]);
    // Tables of one level: nothing coarser may be touched.
    darray_t *v1[1] = {values[0]}, *m1[1] = {marks[0]};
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
    AllocFailAfter fail(0);
    EXPECT_EQ(solve_mg(2, 1, 1, values, marks, init, nb, nullptr, 0), -1);
}

}  // namespace
