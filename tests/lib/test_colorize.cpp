#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/colorize.h"
#include "lib/darray.h"
#include "lib/multigrid.h"
#include "tests/lib/alloc_hook.h"
#include "tests/lib/solver_test_support.h"

namespace {

// A synthetic problem: a dark and a bright region split by a jagged edge,
// strokes of marks on every fourth row (with gaps) whose values depend on
// the region and the position, and starting values unlike the marks.
struct Problem {
    int w, h, comp, k;
    darray_t *image = nullptr;
    darray_t *mark = nullptr;

    double &value(int x, int y, int c, int z) { return image->data[x + w * (y + h * (c + comp * z))]; }
    double &marked(int x, int y, int z) { return mark->data[x + w * (y + h * z)]; }
};

double luminance(int w, int x, int y, int z)
{
    const bool bright = 2 * x > w + (y % 3 == 0 ? 1 : 0);
    return 0.15 + (bright ? 0.6 : 0.0) + 0.05 * std::sin(0.9 * x + 0.4 * y + z);
}

Problem make_problem(int w, int h, int comp, int k)
{
    Problem p{w, h, comp, k};
    p.image = make_array({w, h, comp, k});
    p.mark = make_array({w, h, k});
    for (int z = 0; z < k; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const double lum = luminance(w, x, y, z);
                const bool stroke = y % 4 == 0 && (x + y / 4) % 7 != 3;
                p.value(x, y, 0, z) = lum;
                p.marked(x, y, z) = stroke ? 1.0 : 0.0;
                for (int c = 1; c < comp; c++)
                    p.value(x, y, c, z) = stroke ? 0.1 * c + (lum > 0.5 ? -0.3 : 0.2) + 0.01 * x - 0.02 * y + 0.03 * z
                                                 : 0.05 * std::cos(x + y * c + z);
            }
    return p;
}

std::vector<double> plane(Problem &p, int c)
{
    std::vector<double> v;
    for (int z = 0; z < p.k; z++)
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                v.push_back(p.value(x, y, c, z));
    return v;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class ColorizeTest : public testing::Test {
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
        EXPECT_EQ(registry_snapshot(), before_);
        EXPECT_EQ(darray_blocks_held, held_);
    }
    Problem problem(int w, int h, int comp, int k = 1)
    {
        Problem p = make_problem(w, h, comp, k);
        made_.push_back(p.image);
        made_.push_back(p.mark);
        return p;
    }
    // colorize with the editor's arguments, checking that it leaves no array
    // behind; its console lines go to *out when given.
    int solve(Problem &p, int inner = 5, int outer = 1, std::string *out = nullptr, const darray_t *flow = nullptr,
              const darray_t *flow_i = nullptr, int scalexyz = 0)
    {
        const std::vector<const darray_t *> registry = registry_snapshot();
        int result = 0;
        std::string text =
            capture_stdout([&] { result = colorize(p.image, p.mark, flow, flow_i, inner, outer, scalexyz); });
        EXPECT_EQ(registry_snapshot(), registry);
        if (out)
            *out = text;
        return result;
    }
    darray_t *make(std::initializer_list<int> extents)
    {
        darray_t *a = make_array(extents);
        made_.push_back(a);
        return a;
    }
    std::vector<const darray_t *> before_;
    long held_ = 0;
    std::vector<darray_t *> made_;
};

// ---- levels and console lines

TEST_F(ColorizeTest, LevelCountFollowsTheSmallerSide)
{
    struct Case {
        int w, h, levels;
    } cases[] = {{5, 5, 2}, {5, 40, 2}, {8, 8, 2}, {9, 9, 3}, {20, 16, 3}, {17, 17, 4}, {32, 40, 4}, {33, 33, 5}};
    for (const Case &c : cases) {
        Problem p = problem(c.w, c.h, 2);
        struct colorize rec;
        memset(&rec, 0, sizeof rec);
        rec.image = p.image;
        rec.image_mark = p.mark;
        std::string out = capture_stdout([&] { EXPECT_EQ(colorize_prepare(&rec), 0); });
        EXPECT_EQ(rec.max_depth, c.levels) << c.w << "x" << c.h;
        colorize_free(&rec);
    }
}

TEST_F(ColorizeTest, SetUpLineOfA640By480Frame)
{
    Problem p = problem(640, 480, 3);
    struct colorize rec;
    memset(&rec, 0, sizeof rec);
    rec.image = p.image;
    rec.image_mark = p.mark;
    std::string out = capture_stdout([&] { EXPECT_EQ(colorize_prepare(&rec), 0); });
    EXPECT_EQ(rec.max_depth, 8);
    EXPECT_EQ(out,
              "-> prepare sparse grid #0(w=640 h=480 k=1) #1(w=320 h=240 k=1) #2(w=160 h=120 k=1)"
              " #3(w=80 h=60 k=1) #4(w=40 h=30 k=1) #5(w=20 h=15 k=1) #6(w=10 h=8 k=1) #7(w=5 h=4 k=1)\n");
    colorize_free(&rec);
}

TEST_F(ColorizeTest, ConsoleLinesOfOneCall)
{
    struct Case {
        int w, h, comp;
        const char *lines;
    } cases[] = {
        {5, 5, 3, "-> prepare sparse grid #0(w=5 h=5 k=1) #1(w=3 h=3 k=1)\n-> apply component to grid and solve #1 #2\n"},
        {6, 9, 5,
         "-> prepare sparse grid #0(w=6 h=9 k=1) #1(w=3 h=5 k=1)\n-> apply component to grid and solve #1 #2 #3 #4\n"},
        {9, 7, 1, "-> prepare sparse grid #0(w=9 h=7 k=1) #1(w=5 h=4 k=1)\n-> apply component to grid and solve\n"},
    };
    for (const Case &c : cases) {
        Problem p = problem(c.w, c.h, c.comp);
        std::string out;
        EXPECT_EQ(solve(p, 5, 1, &out), 0);
        EXPECT_EQ(out, c.lines);
    }
}

TEST_F(ColorizeTest, OnlyLuminanceComesBackUnchanged)
{
    Problem p = problem(9, 7, 1);
    std::vector<double> y = plane(p, 0);
    EXPECT_EQ(solve(p), 0);
    EXPECT_TRUE(same_bits(plane(p, 0), y));
}

TEST_F(ColorizeTest, QuickSolvePrintsOnlyTheComponentEntries)
{
    Problem p = problem(7, 6, 3);
    struct colorize rec;
    memset(&rec, 0, sizeof rec);
    rec.image = p.image;
    rec.image_mark = p.mark;
    rec.inner_iter = 5;
    rec.outer_iter = 1;
    capture_stdout([&] { ASSERT_EQ(colorize_prepare(&rec), 0); });
    std::string out = capture_stdout([&] { EXPECT_EQ(colorize_solve(&rec, 1), 0); });
    EXPECT_EQ(out, " #1 #2");
    colorize_free(&rec);
}

// ---- the solution

// The level-0 system that the sweeps relax, built here from the luminance
// alone: at a fixed voxel x = its value; at a free voxel the affinity
// weights of its 3 x 3 (x 3 frames) neighbourhood times x sum to 0. Solved
// by Gaussian elimination restricted to the band that the neighbourhoods
// span, which is exact elimination for this matrix: every row is
// diagonally dominant, so no pivoting is needed and no fill-in leaves the
// band.
std::vector<double> exact_solution(Problem &p, int c)
{
    const int w = p.w, h = p.h, k = p.k;
    const int n = w * h * k;
    const int band = (k > 1 ? w * h : 0) + w + 1;
    std::vector<double> m((size_t)n * n, 0.0), rhs(n, 0.0);
    auto index = [&](int x, int y, int z) { return x + w * (y + h * z); };
    for (int z = 0; z < k; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int row = index(x, y, z);
                if (p.marked(x, y, z) > 0.5) {
                    m[(size_t)row * n + row] = 1.0;
                    rhs[row] = p.value(x, y, c, z);
                    continue;
                }
                std::vector<int> cols{row};
                std::vector<double> lum{p.value(x, y, 0, z)};
                for (int dz = -1; dz <= 1; dz++)
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) {
                            const int tx = x + dx, ty = y + dy, tz = z + dz;
                            if ((dx || dy || dz) && tx >= 0 && ty >= 0 && tz >= 0 && tx < w && ty < h && tz < k) {
                                cols.push_back(index(tx, ty, tz));
                                lum.push_back(p.value(tx, ty, 0, tz));
                            }
                        }
                std::vector<double> weights = reference_weights(lum);
                for (size_t i = 0; i < cols.size(); i++)
                    m[(size_t)row * n + cols[i]] = weights[i];
            }
    for (int i = 0; i < n; i++) {
        const int last = std::min(n - 1, i + band);
        for (int r = i + 1; r <= last; r++) {
            const double f = m[(size_t)r * n + i] / m[(size_t)i * n + i];
            if (f == 0.0)
                continue;
            for (int col = i; col <= last; col++)
                m[(size_t)r * n + col] -= f * m[(size_t)i * n + col];
            rhs[r] -= f * rhs[i];
        }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; i--) {
        double s = rhs[i];
        for (int col = i + 1; col <= std::min(n - 1, i + band); col++)
            s -= m[(size_t)i * n + col] * x[col];
        x[i] = s / m[(size_t)i * n + i];
    }
    return x;
}

struct SolutionCase {
    int w, h, comp, k;
    int scalexyz;  // halving the frames changes the cycles, not the system they relax
};

void PrintTo(const SolutionCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h << "x" << c.k << " comp " << c.comp << " scalexyz " << c.scalexyz;
}

class ColorizeSolution : public ColorizeTest, public testing::WithParamInterface<SolutionCase> {};

// The problem record of p after the set-up, its console line swallowed.
struct Prepared {
    struct colorize rec;
    explicit Prepared(Problem &p)
    {
        memset(&rec, 0, sizeof rec);
        rec.image = p.image;
        rec.image_mark = p.mark;
        rec.inner_iter = 5;
        rec.outer_iter = 1;
        capture_stdout([&] { EXPECT_EQ(colorize_prepare(&rec), 0); });
    }
    ~Prepared() { colorize_free(&rec); }
};

TEST_P(ColorizeSolution, ExactSolutionIsAFixedPointOfTheSweep)
{
    // The kernels relax exactly the system built here: one level-0 sweep
    // leaves its solution where it is, to rounding.
    const SolutionCase &c = GetParam();
    Problem p = problem(c.w, c.h, c.comp, c.k);
    Prepared prepared(p);
    struct colorize &rec = prepared.rec;
    const size_t n = (size_t)c.w * c.h * c.k;
    for (int comp = 1; comp < c.comp; comp++) {
        const std::vector<double> exact = exact_solution(p, comp);
        for (size_t i = 0; i < n; i++) {
            rec.values[0]->data[i] = exact[i];
            rec.init->data[i] = p.mark->data[i] > 0.5 ? exact[i] : 0.0;
        }
        smooth(0, rec.values[0], rec.marks[0], rec.init, rec.nb_list[0]);
        for (size_t i = 0; i < n; i++)
            ASSERT_NEAR(rec.values[0]->data[i], exact[i], 1e-14) << "voxel " << i;
    }
}

TEST_P(ColorizeSolution, IsCloseToTheExactSolutionAndKeepsTheContract)
{
    const SolutionCase &c = GetParam();
    Problem p = problem(c.w, c.h, c.comp, c.k);
    const std::vector<double> y = plane(p, 0);
    std::vector<std::vector<double>> exact, input;
    for (int comp = 1; comp < c.comp; comp++) {
        exact.push_back(exact_solution(p, comp));
        input.push_back(plane(p, comp));
    }

    // Tolerance. The coarse levels relax values, not residuals, so the
    // cycles alone do not converge to the level-0 solution; what brings the
    // result there is the closing call of the schedule, 100 consecutive
    // level-0 sweeps. Their error propagation G (exact solution fixed, see
    // the test above) is non-negative, so they shrink any entering error e
    // to at most |e| * max(G^100 1). That factor is measured here by running
    // the same 100 sweeps on an all-ones error. The entering error is below
    // 2 (marks, starting values and the solution all lie within +-0.8), and
    // 1e-12 covers rounding in the sweeps and in the elimination.
    double contraction = 0.0;
    {
        Prepared prepared(p);
        struct colorize &rec = prepared.rec;
        const size_t n = (size_t)c.w * c.h * c.k;
        for (size_t i = 0; i < n; i++) {
            rec.values[0]->data[i] = 1.0;
            rec.init->data[i] = 0.0;
        }
        for (int i = 0; i < 100; i++)
            smooth(0, rec.values[0], rec.marks[0], rec.init, rec.nb_list[0]);
        for (size_t i = 0; i < n; i++)
            contraction = std::max(contraction, rec.values[0]->data[i]);
    }
    // Strokes every fourth row keep every free voxel close to a mark, so the
    // bound is tight enough to mean something.
    ASSERT_LT(contraction, 1e-5);
    const double tolerance = 2.0 * contraction + 1e-12;

    ASSERT_EQ(solve(p, 5, 1, nullptr, nullptr, nullptr, c.scalexyz), 0);

    EXPECT_TRUE(same_bits(plane(p, 0), y));
    for (int comp = 1; comp < c.comp; comp++) {
        const std::vector<double> result = plane(p, comp);
        for (size_t i = 0; i < result.size(); i++) {
            if (p.mark->data[i] > 0.5) {
                ASSERT_EQ(result[i], input[comp - 1][i]) << "marked voxel " << i;
            } else {
                ASSERT_NEAR(result[i], exact[comp - 1][i], tolerance) << "component " << comp << " voxel " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ColorizeSolution,
                         testing::Values(SolutionCase{5, 5, 3, 1, 0}, SolutionCase{7, 6, 2, 1, 0},
                                         SolutionCase{37, 29, 3, 1, 0}, SolutionCase{13, 11, 2, 1, 0},
                                         SolutionCase{29, 37, 2, 1, 0}, SolutionCase{8, 7, 2, 2, 0},
                                         SolutionCase{9, 6, 2, 3, 0},
                                         SolutionCase{8, 7, 2, 2, 1}, SolutionCase{9, 6, 2, 3, 1},
                                         SolutionCase{10, 9, 2, 4, 2}, SolutionCase{9, 10, 3, 5, 3}));

// ---- edge cases of the contract

TEST_F(ColorizeTest, MaskValueMustExceedOneHalfToFix)
{
    Problem p = problem(7, 6, 2);
    p.marked(1, 1, 0) = 0.5;
    p.value(1, 1, 1, 0) = 9.0;
    p.marked(2, 2, 0) = 0.5000001;
    p.value(2, 2, 1, 0) = 9.0;
    ASSERT_EQ(solve(p), 0);
    EXPECT_LT(p.value(1, 1, 1, 0), 1.0);
    EXPECT_EQ(p.value(2, 2, 1, 0), 9.0);
}

TEST_F(ColorizeTest, WithoutMarksTheStartingValuesAreRelaxed)
{
    // A constant is its own weighted average.
    Problem p = problem(9, 7, 2);
    for (int i = 0; i < 63; i++) {
        p.mark->data[i] = 0.0;
        p.image->data[63 + i] = 0.25;
    }
    ASSERT_EQ(solve(p), 0);
    for (int i = 0; i < 63; i++)
        EXPECT_NEAR(p.image->data[63 + i], 0.25, 1e-12) << i;
}

TEST_F(ColorizeTest, NoOuterIterationKeepsTheStartingValues)
{
    Problem p = problem(9, 7, 3);
    const std::vector<double> u = plane(p, 1), v = plane(p, 2);
    ASSERT_EQ(solve(p, 5, 0), 0);
    EXPECT_TRUE(same_bits(plane(p, 1), u));
    EXPECT_TRUE(same_bits(plane(p, 2), v));
}

TEST_F(ColorizeTest, FlowIsUsedOnlyWithItsInverse)
{
    // Three frames, all pixels moving one column right from frame to frame.
    darray_t *flow = make_array({8, 7, 2, 2});
    darray_t *flow_i = make_array({8, 7, 2, 2});
    made_.push_back(flow);
    made_.push_back(flow_i);
    for (int i = 0; i < 8 * 7 * 2; i++) {
        flow->data[i] = 1.0;
        flow_i->data[i] = -1.0;
    }
    Problem none = problem(8, 7, 2, 3), half = problem(8, 7, 2, 3), both = problem(8, 7, 2, 3);
    ASSERT_EQ(solve(none), 0);
    ASSERT_EQ(solve(half, 5, 1, nullptr, flow, nullptr), 0);
    ASSERT_EQ(solve(both, 5, 1, nullptr, flow, flow_i), 0);
    EXPECT_TRUE(same_bits(plane(half, 1), plane(none, 1)));
    EXPECT_FALSE(same_bits(plane(both, 1), plane(none, 1)));
}

TEST_F(ColorizeTest, OneFrameIsNeverHalved)
{
    // With a single frame, levels that may halve the frame count keep it.
    Problem plain = problem(11, 9, 2), halving = problem(11, 9, 2);
    capture_stdout([&] {
        ASSERT_EQ(colorize(plain.image, plain.mark, nullptr, nullptr, 5, 1, 0), 0);
        ASSERT_EQ(colorize(halving.image, halving.mark, nullptr, nullptr, 5, 1, 3), 0);
    });
    EXPECT_TRUE(same_bits(plane(halving, 1), plane(plain, 1)));
}

// Memory running out at any allocation of the set-up or of the cycles:
// -1, nothing leaked, component 0 and the marks untouched, and each solved
// component either fully solved or still as given. Four components: the
// first two may be solved side by side, so a later one is what can still
// fail after earlier ones were written.
TEST_F(ColorizeTest, OutOfMemoryAnywhereReturnsMinusOneAndLeaksNothing)
{
    Problem p = problem(17, 11, 4);  // three levels
    const size_t n = 17 * 11;
    darray_t *given = darrayClone(p.image);
    made_.push_back(given);

    // A run without failure: the result, and the number of blocks taken.
    darray_fail_after = LONG_MAX;
    ASSERT_EQ(solve(p), 0);
    const long blocks = LONG_MAX - darray_fail_after;
    darray_fail_after = -1;
    const std::vector<double> solved[4] = {plane(p, 0), plane(p, 1), plane(p, 2), plane(p, 3)};
    auto slice = [](const darray_t *a, int c, size_t n) {
        return std::vector<double>(a->data + c * n, a->data + (c + 1) * n);
    };

    const long held = darray_blocks_held;
    int record_failures = 0, failures_in_a_later_component = 0;
    for (long succeed = 0; succeed < blocks; succeed++) {
        memcpy(p.image->data, given->data, given->size);
        std::string out;
        int result;
        {
            AllocFailAfter fail(succeed);
            result = solve(p, 5, 1, &out);
        }
        ASSERT_EQ(result, -1) << "after " << succeed << " blocks";
        EXPECT_EQ(darray_blocks_held, held) << "after " << succeed << " blocks";
        EXPECT_TRUE(same_bits(plane(p, 0), solved[0]));
        for (int c = 1; c < 4; c++) {
            const std::vector<double> now = plane(p, c);
            EXPECT_TRUE(same_bits(now, solved[c]) || same_bits(now, slice(given, c, n)))
                << "component " << c << " after " << succeed << " blocks";
        }
        if (same_bits(plane(p, 1), solved[1]) && !same_bits(plane(p, 3), solved[3]))
            failures_in_a_later_component++;
        if (out.find("failed to allocate neighbor grid\n") != std::string::npos)
            record_failures++;
    }
    EXPECT_EQ(record_failures, 3);  // one record block per level
    EXPECT_GT(failures_in_a_later_component, 0);
}

// ---- several frames

std::vector<int> extents(const darray_t *a)
{
    return a ? std::vector<int>(a->dimension, a->dimension + a->ndimensions) : std::vector<int>{};
}

// Every flow element of a field [w][h][planes][2], cube 0 then cube 1.
void fill_flow(darray_t *flow, double dx, double dy)
{
    const size_t cube = flow->size / sizeof(double) / 2;
    for (size_t i = 0; i < cube; i++) {
        flow->data[i] = dx;
        flow->data[cube + i] = dy;
    }
}

TEST_F(ColorizeTest, FrameCountsOfTheLevels)
{
    struct Case {
        int w, h, k, scalexyz;
        std::vector<int> frames;  // per level
        const char *line;
    } cases[] = {
        {9, 9, 4, 0, {4, 4, 4}, "-> prepare sparse grid #0(w=9 h=9 k=4) #1(w=5 h=5 k=4) #2(w=3 h=3 k=4)\n"},
        {9, 9, 4, 1, {4, 2, 2}, "-> prepare sparse grid #0(w=9 h=9 k=4) #1(w=5 h=5 k=2) #2(w=3 h=3 k=2)\n"},
        {8, 6, 2, 1, {2, 1}, "-> prepare sparse grid #0(w=8 h=6 k=2) #1(w=4 h=3 k=1)\n"},
        // More halvings than needed: one frame stays one frame.
        {17, 17, 3, 5, {3, 2, 1, 1},
         "-> prepare sparse grid #0(w=17 h=17 k=3) #1(w=9 h=9 k=2) #2(w=5 h=5 k=1) #3(w=3 h=3 k=1)\n"},
        {9, 9, 5, 2, {5, 3, 2}, "-> prepare sparse grid #0(w=9 h=9 k=5) #1(w=5 h=5 k=3) #2(w=3 h=3 k=2)\n"},
    };
    for (const Case &c : cases) {
        Problem p = problem(c.w, c.h, 2, c.k);
        struct colorize rec;
        memset(&rec, 0, sizeof rec);
        rec.image = p.image;
        rec.image_mark = p.mark;
        rec.scalexyz = c.scalexyz;
        std::string out = capture_stdout([&] { EXPECT_EQ(colorize_prepare(&rec), 0); });
        EXPECT_EQ(out, c.line);
        ASSERT_EQ(rec.max_depth, (int)c.frames.size());
        EXPECT_EQ(rec.flows_xy == nullptr, c.scalexyz == 0);
        for (int d = 0, ww = c.w, hh = c.h; d < rec.max_depth; d++, ww = (ww + 1) / 2, hh = (hh + 1) / 2) {
            const int kk = c.frames[d];
            const std::vector<int> voxels{ww, hh, kk}, field{ww, hh, kk - 1, 2};
            EXPECT_EQ(extents(rec.marks[d]), voxels) << c.w << "x" << c.h << "x" << c.k << " level " << d;
            EXPECT_EQ(extents(rec.values[d]), voxels) << "level " << d;
            EXPECT_EQ(extents(rec.flows[d]), field) << "level " << d;
            EXPECT_EQ(extents(rec.flows_i[d]), field) << "level " << d;
            if (d < c.scalexyz) {
                EXPECT_EQ(extents(rec.flows_xy[d]), (std::vector<int>{(ww + 1) / 2, (hh + 1) / 2, kk - 1, 2}))
                    << "level " << d;
            } else if (rec.flows_xy) {
                EXPECT_EQ(rec.flows_xy[d], nullptr) << "level " << d;
            }
        }
        colorize_free(&rec);
    }
}

TEST_F(ColorizeTest, SetUpHalvesMarksAndFieldsAlongTheFlow)
{
    // Three frames of 8 x 8 moving 2 columns right; one mark, in frame 1 at
    // (4, 0). Level 1 has 4 x 4 pixels (displacement 1) and 2 frames: the
    // mark's coarse pixel (2, 0) of frame 1 is reached from (1, 0) of frame
    // 0, which is therefore fixed; without flow it is (2, 0).
    for (bool moving : {true, false}) {
        Problem p = problem(8, 8, 2, 3);
        for (int i = 0; i < 8 * 8 * 3; i++)
            p.mark->data[i] = 0.0;
        p.marked(4, 0, 1) = 1.0;
        darray_t *flow = make({8, 8, 2, 2});
        darray_t *flow_i = make({8, 8, 2, 2});
        fill_flow(flow, moving ? 2.0 : 0.0, 0.0);
        fill_flow(flow_i, moving ? -2.0 : 0.0, 0.0);
        struct colorize rec;
        memset(&rec, 0, sizeof rec);
        rec.image = p.image;
        rec.image_mark = p.mark;
        rec.flow = flow;
        rec.flow_i = flow_i;
        rec.scalexyz = 2;
        capture_stdout([&] { ASSERT_EQ(colorize_prepare(&rec), 0); });
        ASSERT_EQ(rec.max_depth, 2);
        const darray_t *marks = rec.marks[1];
        ASSERT_EQ(extents(marks), (std::vector<int>{4, 4, 2}));
        for (int z = 0; z < 2; z++)
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    const bool fixed = z == 0 && y == 0 && x == (moving ? 1 : 2);
                    EXPECT_EQ(marks->data[x + 4 * (y + 4 * z)], fixed ? 0.0 : 1.0)
                        << (moving ? "moving " : "still ") << x << "," << y << "," << z;
                }
        if (moving) {
            // The weights of level 1 come from its luminance: each frame
            // reduced in x and y, then frame 1 read one pixel right (frame 0
            // alone at the right edge) and averaged into frame 0; frame 2
            // alone makes the second coarse frame.
            darray_t *lum = make({8, 8, 3});
            darray_t *reduced = make({4, 4, 3});
            for (int z = 0; z < 3; z++)
                for (int i = 0; i < 64; i++)
                    lum->data[64 * z + i] = p.image->data[64 * 2 * z + i];
            shrink_xy(lum, reduced);
            auto r = [&](int x, int y, int z) { return reduced->data[x + 4 * (y + 4 * z)]; };
            std::vector<double> coarse(32);
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    coarse[x + 4 * y] = x < 3 ? (r(x, y, 0) + r(x + 1, y, 1)) / 2 : r(x, y, 0);
                    coarse[16 + x + 4 * y] = r(x, y, 2);
                }
            const neighbors_3d *records = reinterpret_cast<const neighbors_3d *>(rec.nb_list[1]);
            for (int v = 0; v < 32; v++) {
                std::vector<double> y;
                for (int i = 0; i < records[v].num; i++)
                    y.push_back(coarse[records[v].index[i]]);
                const std::vector<double> w = reference_weights(y);
                for (int i = 0; i < records[v].num; i++)
                    EXPECT_DOUBLE_EQ(records[v].weight[i], w[i]) << "level 1 voxel " << v << " entry " << i;
            }

            // Both fields: the first step, then the second where it ends
            // (the backward field in the same order); where that leaves the
            // frame, the first step alone.
            const darray_t *f = rec.flows[1], *fi = rec.flows_i[1];
            ASSERT_EQ(extents(f), (std::vector<int>{4, 4, 1, 2}));
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    EXPECT_EQ(f->data[x + 4 * y], x < 3 ? 2.0 : 1.0) << x << "," << y;
                    EXPECT_EQ(fi->data[x + 4 * y], x > 0 ? -2.0 : -1.0) << x << "," << y;
                    EXPECT_EQ(f->data[16 + x + 4 * y], 0.0);
                }
            // The fields the transfers use: at the next level's size and in
            // its pixels, with this level's planes.
            const darray_t *xy0 = rec.flows_xy[0], *xy1 = rec.flows_xy[1];
            ASSERT_EQ(extents(xy0), (std::vector<int>{4, 4, 2, 2}));
            for (int i = 0; i < 32; i++) {
                EXPECT_EQ(xy0->data[i], 1.0) << i;
                EXPECT_EQ(xy0->data[32 + i], 0.0) << i;
            }
            ASSERT_EQ(extents(xy1), (std::vector<int>{2, 2, 1, 2}));
            for (int y = 0; y < 2; y++) {
                EXPECT_EQ(xy1->data[2 * y], 1.0);
                EXPECT_EQ(xy1->data[1 + 2 * y], 0.75);
            }
        }
        colorize_free(&rec);
    }
}

TEST_F(ColorizeTest, RunsThatMustAgreeBitForBit)
{
    // Every run: 17 x 17 (4 levels), its frame count, which fields it is
    // given (all displacements 1 column right, backward 1 left), scalexyz.
    enum Fields { NONE, BOTH, FORWARD, BACKWARD };
    struct Run {
        int k;
        Fields fields;
        int scalexyz;
    };
    struct Case {
        const char *name;
        Run a, b;
        bool same;
    } cases[] = {
        {"one frame with empty fields", {1, BOTH, 0}, {1, NONE, 0}, true},
        {"one frame with empty fields, halving", {1, BOTH, 2}, {1, NONE, 0}, true},
        {"only the forward field", {3, FORWARD, 1}, {3, NONE, 1}, true},
        {"only the backward field", {3, BACKWARD, 1}, {3, NONE, 1}, true},
        // Three frames reach one at level 2; halving further changes nothing.
        {"scalexyz 3 where 2 reach one frame", {3, BOTH, 3}, {3, BOTH, 2}, true},
        {"scalexyz 10 where 2 reach one frame", {3, BOTH, 10}, {3, BOTH, 2}, true},
        // Controls: halving and flow do change the result.
        {"halving once", {3, BOTH, 1}, {3, BOTH, 0}, false},
        {"halving twice", {3, BOTH, 2}, {3, BOTH, 1}, false},
        {"flow when halving", {3, BOTH, 1}, {3, NONE, 1}, false},
    };
    auto run = [&](const Run &r) {
        // Sparse marks, so that the coarse levels keep free voxels and the
        // cycles through them matter.
        Problem p = problem(17, 17, 3, r.k);
        for (int z = 0; z < r.k; z++)
            for (int y = 0; y < 17; y++)
                for (int x = 0; x < 17; x++) {
                    const bool mark = (3 * x + 5 * y + 7 * z) % 29 == 0;
                    p.marked(x, y, z) = mark ? 1.0 : 0.0;
                    p.value(x, y, 1, z) = mark ? 0.4 * std::sin(x + 2.0 * z) : 0.0;
                    p.value(x, y, 2, z) = mark ? 0.3 * std::cos(y - 1.0 * z) : 0.0;
                }
        darray_t *flow = make({17, 17, r.k - 1, 2});
        darray_t *flow_i = make({17, 17, r.k - 1, 2});
        fill_flow(flow, 1.0, 0.0);
        fill_flow(flow_i, -1.0, 0.0);
        const bool forward = r.fields == BOTH || r.fields == FORWARD;
        const bool backward = r.fields == BOTH || r.fields == BACKWARD;
        EXPECT_EQ(solve(p, 5, 1, nullptr, forward ? flow : nullptr, backward ? flow_i : nullptr, r.scalexyz), 0);
        std::vector<double> u = plane(p, 1), v = plane(p, 2);
        u.insert(u.end(), v.begin(), v.end());
        return u;
    };
    for (const Case &c : cases)
        EXPECT_EQ(same_bits(run(c.a), run(c.b)), c.same) << c.name;
}

// A bright 4 x 4 square on a dark ground moves 5 columns right from frame
// to frame, farther than its width, so that without flow no pixel of it
// lies on the square of the frame before. Marks only on the first frame:
// 0.5 on the square, -0.3 on the ground.
struct MovingSquare {
    static const int w = 24, h = 12, k = 4, step = 5, size = 4;
    static bool on(int x, int y, int z)
    {
        const int left = 2 + step * z;
        return x >= left && x < left + size && y >= 4 && y < 4 + size;
    }
};

TEST_F(ColorizeTest, ChrominanceFollowsAMovingShapeAlongTheFlow)
{
    const int w = MovingSquare::w, h = MovingSquare::h, k = MovingSquare::k;
    darray_t *flow = make({w, h, k - 1, 2});
    darray_t *flow_i = make({w, h, k - 1, 2});
    for (int z = 0; z + 1 < k; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Forward at frame z's pixels, backward at frame z + 1's.
                if (MovingSquare::on(x, y, z))
                    flow->data[x + w * (y + h * z)] = MovingSquare::step;
                if (MovingSquare::on(x, y, z + 1))
                    flow_i->data[x + w * (y + h * z)] = -MovingSquare::step;
            }
    auto square = [&](int scalexyz, bool with_flow) {
        Problem p = problem(w, h, 2, k);
        for (int z = 0; z < k; z++)
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const bool on = MovingSquare::on(x, y, z);
                    p.value(x, y, 0, z) = on ? 0.8 : 0.2;
                    p.marked(x, y, z) = z == 0 ? 1.0 : 0.0;
                    p.value(x, y, 1, z) = z == 0 ? (on ? 0.5 : -0.3) : 0.0;
                }
        EXPECT_EQ(solve(p, 5, 1, nullptr, with_flow ? flow : nullptr, with_flow ? flow_i : nullptr, scalexyz), 0);
        return p;
    };
    for (int scalexyz : {0, 1, 2}) {
        Problem moved = square(scalexyz, true), still = square(scalexyz, false);
        for (int z = 1; z < k; z++) {
            // The square where it is now, and where it was in frame 0.
            double now_moved = 0, now_still = 0, left_moved = 0;
            int n = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    if (MovingSquare::on(x, y, z)) {
                        now_moved += moved.value(x, y, 1, z);
                        now_still += still.value(x, y, 1, z);
                        n++;
                    }
                    if (MovingSquare::on(x, y, 0))
                        left_moved += moved.value(x, y, 1, z);
                }
            now_moved /= n;
            now_still /= n;
            left_moved /= n;
            // Along the flow the square keeps its color and the ground it
            // left takes the ground's; without flow the square, linked to
            // the ground of the frames around it, turns toward the ground.
            EXPECT_NEAR(now_moved, 0.5, 0.02) << "scalexyz " << scalexyz << " frame " << z;
            EXPECT_NEAR(left_moved, -0.3, 0.02) << "scalexyz " << scalexyz << " frame " << z;
            EXPECT_LT(now_still, 0.0) << "scalexyz " << scalexyz << " frame " << z;
        }
    }
}

TEST_F(ColorizeTest, OutOfMemoryWhileHalvingFramesReturnsMinusOneAndLeaksNothing)
{
    Problem p = problem(9, 9, 2, 3);
    darray_t *flow = make({9, 9, 2, 2});
    darray_t *flow_i = make({9, 9, 2, 2});
    fill_flow(flow, 1.0, 0.5);
    fill_flow(flow_i, -1.0, -0.5);
    darray_t *given = darrayClone(p.image);
    made_.push_back(given);

    darray_fail_after = LONG_MAX;
    ASSERT_EQ(solve(p, 5, 1, nullptr, flow, flow_i, 2), 0);
    const long blocks = LONG_MAX - darray_fail_after;
    darray_fail_after = -1;
    const darray_t *solved = darrayClone(p.image);
    made_.push_back(const_cast<darray_t *>(solved));
    const size_t plane = 9 * 9;
    // Component c of every frame, as it is in a.
    auto component = [&](const darray_t *a, int c) {
        std::vector<double> v;
        for (int z = 0; z < 3; z++)
            v.insert(v.end(), a->data + plane * (c + 2 * z), a->data + plane * (c + 2 * z + 1));
        return v;
    };

    const long held = darray_blocks_held;
    for (long succeed = 0; succeed < blocks; succeed++) {
        memcpy(p.image->data, given->data, given->size);
        int result;
        {
            AllocFailAfter fail(succeed);
            result = solve(p, 5, 1, nullptr, flow, flow_i, 2);
        }
        ASSERT_EQ(result, -1) << "after " << succeed << " blocks";
        EXPECT_EQ(darray_blocks_held, held) << "after " << succeed << " blocks";
        EXPECT_TRUE(same_bits(component(p.image, 0), component(given, 0)));
        const std::vector<double> now = component(p.image, 1);
        EXPECT_TRUE(same_bits(now, component(solved, 1)) || same_bits(now, component(given, 1)))
            << "after " << succeed << " blocks";
    }
}

}  // namespace
