// The solver's sweeps, V-cycles and whole calls against the plain loops of
// tests/lib/solver_reference: equal to the last bit on every level, for one
// frame and for stacks of frames along flow, at every size down to 5 x 5,
// with any marks, any number of sweeps in a row, one or two components at
// once, and records that are not the ones the set-up makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/colorize.h"
#include "lib/darray.h"
#include "lib/multigrid.h"
#include "tests/lib/alloc_hook.h"
#include "tests/lib/solver_reference.h"
#include "tests/lib/solver_test_support.h"
#include "tests/lib/sweep_hook.h"

namespace {

enum Marks { NONE, SPARSE, DENSE, ALL };

bool marked(Marks m, int x, int y, int z)
{
    switch (m) {
    case NONE:
        return false;
    case SPARSE:
        return (x * 7 + y * 3 + z) % 23 == 0;
    case DENSE:
        return (x + 2 * y + z) % 5 != 0;
    case ALL:
        return true;
    }
    return false;
}

// A frame stack with luminance edges, marks of the given kind, component
// values everywhere, and flow both ways that moves by 0 to 2 pixels with
// fractions that round both ways.
struct Input {
    darray_t *image = nullptr, *mark = nullptr, *flow = nullptr, *flow_i = nullptr;
    std::vector<darray_t *> all;

    Input(int w, int h, int comp, int k, Marks m)
    {
        image = keep(make_array({w, h, comp, k}));
        mark = keep(make_array({w, h, k}));
        for (int z = 0; z < k; z++)
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const size_t p = x + (size_t)w * (y + (size_t)h * z);
                    const bool fixed = marked(m, x, y, z);
                    mark->data[p] = fixed ? 1.0 : 0.0;
                    const double lum = 0.2 + ((x / 3 + y / 4) % 2 ? 0.5 : 0.0) + 0.07 * std::sin(0.7 * x - 0.3 * y + z);
                    for (int c = 0; c < comp; c++) {
                        const size_t i = x + (size_t)w * (y + (size_t)h * (c + (size_t)comp * z));
                        image->data[i] = c == 0 ? lum : (fixed ? 0.1 * c - 0.2 * (lum > 0.5) : 0.03 * std::cos(x + c * y));
                    }
                }
        if (k > 1) {
            flow = keep(make_array({w, h, k - 1, 2}));
            flow_i = keep(make_array({w, h, k - 1, 2}));
            const size_t cube = (size_t)w * h * (k - 1);
            for (size_t i = 0; i < cube; i++) {
                flow->data[i] = 1.0 + 0.9 * std::sin(0.37 * i);
                flow->data[cube + i] = 0.6 * std::cos(0.21 * i);
                flow_i->data[i] = -flow->data[i] + 0.5;
                flow_i->data[cube + i] = -flow->data[cube + i];
            }
        }
    }
    ~Input()
    {
        for (darray_t *a : all)
            darrayDestroy(a);
    }
    darray_t *keep(darray_t *a)
    {
        all.push_back(a);
        return a;
    }
};

// The problem record after the set-up, with per component a level table
// that both solvers start from.
struct Levels {
    struct colorize c;
    std::vector<std::vector<darray_t *>> start;  // [component][level]
    std::vector<darray_t *> inits;

    Levels(const Input &in, int scalexyz, int ncomp)
    {
        memset(&c, 0, sizeof c);
        c.image = in.image;
        c.image_mark = in.mark;
        c.flow = in.flow;
        c.flow_i = in.flow_i;
        c.inner_iter = 1;
        c.outer_iter = 1;
        c.scalexyz = scalexyz;
        capture_stdout([&] { EXPECT_EQ(colorize_prepare(&c), 0); });
        for (int n = 0; n < ncomp; n++) {
            std::vector<darray_t *> table;
            for (int d = 0; d < c.max_depth; d++) {
                darray_t *v = darrayClone(c.values[d]);
                const size_t count = v->size / sizeof(double);
                for (size_t i = 0; i < count; i++)
                    v->data[i] = 0.05 * std::sin(0.3 * i + d + n);
                table.push_back(v);
            }
            // Level 0 from the image's component n + 1, the known values
            // where marked, small values elsewhere.
            const int w = c.w, h = c.h;
            for (int z = 0; z < c.k; z++)
                memcpy(table[0]->data + (size_t)w * h * z,
                       in.image->data + (size_t)w * h * ((n + 1) + (size_t)c.comp * z), sizeof(double) * w * h);
            darray_t *init = darrayClone(c.init);
            const size_t voxels = init->size / sizeof(double);
            for (size_t i = 0; i < voxels; i++)
                init->data[i] = in.mark->data[i] > 0.5 ? table[0]->data[i] : (n ? 0.0 : 0.01 * std::cos(0.5 * i));
            start.push_back(table);
            inits.push_back(init);
        }
    }
    ~Levels()
    {
        for (auto &table : start)
            for (darray_t *a : table)
                darrayDestroy(a);
        for (darray_t *a : inits)
            darrayDestroy(a);
        colorize_free(&c);
    }
    std::vector<darray_t *> copy(int n) const
    {
        std::vector<darray_t *> table;
        for (darray_t *a : start[n])
            table.push_back(darrayClone(a));
        return table;
    }
};

bool same_levels(const std::vector<darray_t *> &a, const std::vector<darray_t *> &b, std::string *where)
{
    for (size_t d = 0; d < a.size(); d++)
        if (a[d]->size != b[d]->size || memcmp(a[d]->data, b[d]->data, a[d]->size) != 0) {
            *where = "level " + std::to_string(d);
            return false;
        }
    return true;
}

void destroy(std::vector<darray_t *> &table)
{
    for (darray_t *a : table)
        darrayDestroy(a);
    table.clear();
}

// Expects both components' levels to be the reference's; then releases all.
void expect_reference_levels(std::vector<darray_t *> (&mine)[2], std::vector<darray_t *> (&ref)[2],
                             const std::string &what)
{
    for (int n = 0; n < 2; n++) {
        std::string where;
        EXPECT_TRUE(same_levels(mine[n], ref[n], &where))
            << what << ", component " << n << ": first difference at " << where;
        destroy(mine[n]);
        destroy(ref[n]);
    }
}

struct CycleCase {
    const char *name;
    int w, h, k;
    Marks marks;
    int iters;
    std::vector<std::pair<int, int>> calls;  // (levels, cycles); levels 0: all, -1: half of them
    int scalexyz;
};

void PrintTo(const CycleCase &c, std::ostream *os)
{
    *os << c.name;
}

// The calls of a case as solve_mg_schedule takes them: (levels, cycles).
std::vector<int> schedule_of(const CycleCase &p, int depth)
{
    std::vector<int> calls;
    for (const auto &call : p.calls) {
        calls.push_back(call.first == 0 ? depth : call.first < 0 ? (depth + 1) / 2 : std::min(call.first, depth));
        calls.push_back(call.second);
    }
    return calls;
}

// Component n through the reference cycles of the case's calls.
std::vector<darray_t *> reference_levels(const CycleCase &p, const Levels &lv, const std::vector<int> &calls, int n)
{
    std::vector<darray_t *> ref = lv.copy(n);
    for (size_t i = 0; i < calls.size() / 2; i++)
        EXPECT_EQ(reference_solve_mg(calls[2 * i], p.iters, calls[2 * i + 1], ref.data(), lv.c.marks, lv.inits[n],
                                     lv.c.nb_list, lv.c.flows_xy, p.scalexyz),
                  0);
    return ref;
}

class SweepCycles : public testing::TestWithParam<CycleCase> {};

// The schedule on one component at a time, and solve_mg itself, against the
// reference cycles.
TEST_P(SweepCycles, EqualTheReferenceOnEveryLevel)
{
    const CycleCase &p = GetParam();
    Input in(p.w, p.h, 3, p.k, p.marks);
    Levels lv(in, p.scalexyz, 2);
    const std::vector<int> calls = schedule_of(p, lv.c.max_depth);
    const int ncalls = (int)p.calls.size();
    std::vector<darray_t *> ref[2] = {reference_levels(p, lv, calls, 0), reference_levels(p, lv, calls, 1)};

    SweepChoice choice(2);
    std::vector<darray_t *> mine[2] = {lv.copy(0), lv.copy(1)};
    darray_t **const tables[2] = {mine[0].data(), mine[1].data()};
    const darray_t *const inits[2] = {lv.inits[0], lv.inits[1]};
    for (int n = 0; n < 2; n++) {
        ASSERT_EQ(solve_mg_schedule(ncalls, (const int(*)[2])calls.data(), 1, p.iters, 1, tables + n, inits + n,
                                    lv.c.marks, lv.c.nb_list, lv.c.flows_xy, p.scalexyz),
                  0);
        std::string where;
        EXPECT_TRUE(same_levels(mine[n], ref[n], &where)) << "component " << n << ": first difference at " << where;
        destroy(mine[n]);
    }
    expect_copy_ran(-1);

    // solve_mg, call by call.
    std::vector<darray_t *> one = lv.copy(0);
    for (int i = 0; i < ncalls; i++)
        ASSERT_EQ(solve_mg(calls[2 * i], p.iters, calls[2 * i + 1], one.data(), lv.c.marks, lv.inits[0],
                           lv.c.nb_list, lv.c.flows_xy, p.scalexyz),
                  0);
    std::string where;
    EXPECT_TRUE(same_levels(one, ref[0], &where)) << "solve_mg: first difference at " << where;
    destroy(one);
    destroy(ref[0]);
    destroy(ref[1]);
}

class SweepPairs : public testing::TestWithParam<std::tuple<CycleCase, sweep_variant>> {};

// The schedule on two components at once in each way of running a pair,
// against the reference cycles component by component. A frame takes the
// paired passes in the copy asked for; a frame stack never pairs.
TEST_P(SweepPairs, EqualTheReferenceOnEveryLevel)
{
    const CycleCase &p = std::get<0>(GetParam());
    const sweep_variant &v = std::get<1>(GetParam());
    SKIP_WITHOUT_COPY(v.widest);
    Input in(p.w, p.h, 3, p.k, p.marks);
    Levels lv(in, p.scalexyz, 2);
    const std::vector<int> calls = schedule_of(p, lv.c.max_depth);
    std::vector<darray_t *> ref[2] = {reference_levels(p, lv, calls, 0), reference_levels(p, lv, calls, 1)};

    SweepChoice choice(v.widest, v.tile);
    std::vector<darray_t *> mine[2] = {lv.copy(0), lv.copy(1)};
    darray_t **const tables[2] = {mine[0].data(), mine[1].data()};
    const darray_t *const inits[2] = {lv.inits[0], lv.inits[1]};
    ASSERT_EQ(solve_mg_schedule((int)p.calls.size(), (const int(*)[2])calls.data(), 1, p.iters, 2, tables, inits,
                                lv.c.marks, lv.c.nb_list, lv.c.flows_xy, p.scalexyz),
              0);
    expect_copy_ran(p.k == 1 ? v.widest : -1);
    expect_reference_levels(mine, ref, copy_name(sweep_last_copy));
}

const std::vector<std::pair<int, int>> EDITOR = {{0, 2}, {-1, 2}, {2, 2}, {1, 4}};

std::vector<CycleCase> cycle_cases()
{
    std::vector<CycleCase> cases = {
        {"f5x5_none_1", 5, 5, 1, NONE, 1, {{0, 1}}, 0},
        {"f5x5_all_3", 5, 5, 1, ALL, 3, {{0, 2}, {1, 1}}, 0},
        {"f5x5_dense_editor", 5, 5, 1, DENSE, 5, EDITOR, 0},
        {"f7x6_sparse_editor", 7, 6, 1, SPARSE, 5, EDITOR, 0},
        {"f13x11_dense_2", 13, 11, 1, DENSE, 2, {{0, 3}}, 0},
        {"f13x11_sparse_25", 13, 11, 1, SPARSE, 25, {{2, 1}, {1, 1}}, 0},
        {"f33x17_none_13", 33, 17, 1, NONE, 13, {{0, 1}, {1, 1}}, 0},
        {"f5x700_sparse_editor", 5, 700, 1, SPARSE, 5, EDITOR, 0},
        {"f700x5_dense_editor", 700, 5, 1, DENSE, 5, EDITOR, 0},
        {"f320x240_sparse_editor", 320, 240, 1, SPARSE, 5, EDITOR, 0},
        {"f320x240_dense_7", 320, 240, 1, DENSE, 7, {{3, 1}, {1, 1}}, 0},
        {"f97x41_all_4", 97, 41, 1, ALL, 4, {{0, 1}}, 0},
        {"k2_sparse_flow", 11, 9, 2, SPARSE, 3, EDITOR, 0},
        {"k3_dense_flow_halved", 13, 10, 3, DENSE, 2, {{0, 2}, {1, 2}}, 1},
        {"k4_none_flow_halved_twice", 12, 12, 4, NONE, 2, {{0, 2}}, 2},
        {"k5_sparse_flow_editor", 9, 8, 5, SPARSE, 5, EDITOR, 1},
    };
    // Runs of 1 to 25 sweeps in a row on level 0, and five times as many on
    // the bottom level.
    for (int iters = 1; iters <= 25; iters++)
        cases.push_back({"f23x19_sparse_run", 23, 19, 1, SPARSE, iters, {{2, 1}}, 0});
    return cases;
}

std::string case_name(const CycleCase &c)
{
    std::string name = c.name;
    if (name == "f23x19_sparse_run")
        name += std::to_string(c.iters);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepCycles, testing::ValuesIn(cycle_cases()),
                         [](const testing::TestParamInfo<CycleCase> &info) { return case_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Cases, SweepPairs, testing::Combine(testing::ValuesIn(cycle_cases()),
                                                             testing::ValuesIn(SWEEP_VARIANTS)),
                         [](const testing::TestParamInfo<std::tuple<CycleCase, sweep_variant>> &info) {
                             return case_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).tag;
                         });

// Records that are not the set-up's: an interior record with its entries
// in another order, one with fewer entries, one that reaches two rows away
// (which no pass of several sweeps may take). The kernels must still read
// what the plain sweep reads.
enum Unusual { ORDER, FEWER, TWO_ROWS_DOWN };

class SweepUnusualRecords : public testing::TestWithParam<std::tuple<Unusual, sweep_variant>> {};

TEST_P(SweepUnusualRecords, GiveTheReferenceResult)
{
    const Unusual unusual = std::get<0>(GetParam());
    const sweep_variant &v = std::get<1>(GetParam());
    SKIP_WITHOUT_COPY(v.widest);
    const int w = 19, h = 14;
    Input in(w, h, 3, 1, SPARSE);
    Levels lv(in, 0, 2);
    neighbors_2d *r = (neighbors_2d *)lv.c.nb_list[0];
    neighbors_2d &a = r[5 + w * 6];
    if (unusual == ORDER) {
        std::swap(a.index[2], a.index[6]);
        std::swap(a.weight[2], a.weight[6]);
    } else if (unusual == FEWER) {
        a.num = 6;
    } else {
        a.index[3] = 5 + w * 8;
    }
    const int calls[2][2] = {{lv.c.max_depth, 2}, {1, 2}};
    std::vector<darray_t *> ref[2], mine[2];
    for (int n = 0; n < 2; n++) {
        ref[n] = lv.copy(n);
        mine[n] = lv.copy(n);
        for (const auto &call : calls)
            ASSERT_EQ(reference_solve_mg(call[0], 5, call[1], ref[n].data(), lv.c.marks, lv.inits[n], lv.c.nb_list,
                                         nullptr, 0),
                      0);
    }
    darray_t **const tables[2] = {mine[0].data(), mine[1].data()};
    const darray_t *const inits[2] = {lv.inits[0], lv.inits[1]};
    SweepChoice choice(v.widest, v.tile);
    ASSERT_EQ(solve_mg_schedule(2, calls, 1, 5, 2, tables, inits, lv.c.marks, lv.c.nb_list, nullptr, 0), 0);
    // Even where level 0 is swept plainly, the coarser levels pair.
    expect_copy_ran(v.widest);
    expect_reference_levels(mine, ref, copy_name(sweep_last_copy));
}

std::string unusual_name(const testing::TestParamInfo<std::tuple<Unusual, sweep_variant>> &info)
{
    const char *const names[] = {"order", "fewer", "two_rows_down"};
    return std::string(names[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).tag;
}

INSTANTIATE_TEST_SUITE_P(Records, SweepUnusualRecords,
                         testing::Combine(testing::Values(ORDER, FEWER, TWO_ROWS_DOWN),
                                          testing::ValuesIn(SWEEP_VARIANTS)),
                         unusual_name);

// Two components through one cycle of level 0 alone, as the reference does;
// with no_memory, every allocation of the solver fails meanwhile.
void expect_pair_on_level_zero_as_reference(Levels &lv, const char *what, bool no_memory)
{
    const int calls[1][2] = {{1, 3}};
    std::vector<darray_t *> ref[2], mine[2];
    for (int n = 0; n < 2; n++) {
        ref[n] = lv.copy(n);
        mine[n] = lv.copy(n);
        ASSERT_EQ(reference_solve_mg(1, 5, 3, ref[n].data(), lv.c.marks, lv.inits[n], lv.c.nb_list, nullptr, 0), 0);
    }
    darray_t **const tables[2] = {mine[0].data(), mine[1].data()};
    const darray_t *const inits[2] = {lv.inits[0], lv.inits[1]};
    {
        AllocFailAfter fail(no_memory ? 0 : -1);
        ASSERT_EQ(solve_mg_schedule(1, calls, 1, 5, 2, tables, inits, lv.c.marks, lv.c.nb_list, nullptr, 0), 0);
    }
    expect_reference_levels(mine, ref, what);
}

// Without memory for the rows that two components share, the two are swept
// from their own arrays: the same bits, and no error (a cycle of one level
// needs no other memory).
TEST(SweepRecords, PairWithoutMemoryForItsRowsGivesTheReferenceResult)
{
    Input in(41, 23, 3, 1, SPARSE);
    Levels lv(in, 0, 2);
    SweepChoice choice(2);
    expect_pair_on_level_zero_as_reference(lv, "without the ring", true);
    expect_copy_ran(-1);
}

// Known values of -0.0 at free voxels are not the +0.0 that a pass may
// leave unread: where the neighbours sum to +0.0, (-0.0 - s) / w0 is +0.0
// and (+0.0 - s) / w0 is -0.0.
TEST(SweepRecords, NegativeZeroKnownValuesAreRead)
{
    Input in(41, 23, 3, 1, NONE);
    Levels lv(in, 0, 2);
    for (int n = 0; n < 2; n++) {
        const size_t voxels = lv.inits[n]->size / sizeof(double);
        for (size_t i = 0; i < voxels; i++) {
            lv.inits[n]->data[i] = -0.0;
            lv.start[n][0]->data[i] = 0.0;
        }
    }
    SweepChoice choice(0);
    expect_pair_on_level_zero_as_reference(lv, "known values -0.0", false);
    expect_copy_ran(0);
}

struct CallCase {
    const char *name;
    int w, h, comp, k;
    Marks marks;
    int inner, outer, scalexyz;
};

void PrintTo(const CallCase &c, std::ostream *os)
{
    *os << c.name;
}

class SweepColorize : public testing::TestWithParam<std::tuple<CallCase, sweep_variant>> {};

// Whole calls in each way of running a pair: every element of the image and
// the console lines. Two components or more of one frame are paired.
TEST_P(SweepColorize, EqualsTheReferenceCall)
{
    const CallCase &p = std::get<0>(GetParam());
    const sweep_variant &v = std::get<1>(GetParam());
    SKIP_WITHOUT_COPY(v.widest);
    Input ref(p.w, p.h, p.comp, p.k, p.marks);
    int b = 1;
    const std::string out_ref = capture_stdout(
        [&] { b = reference_colorize(ref.image, ref.mark, ref.flow, ref.flow_i, p.inner, p.outer, p.scalexyz); });
    ASSERT_EQ(b, 0);
    SweepChoice choice(v.widest, v.tile);
    Input mine(p.w, p.h, p.comp, p.k, p.marks);
    int a = 1;
    const std::string out_mine = capture_stdout(
        [&] { a = colorize(mine.image, mine.mark, mine.flow, mine.flow_i, p.inner, p.outer, p.scalexyz); });
    ASSERT_EQ(a, 0);
    expect_copy_ran(p.k == 1 && p.comp >= 3 ? v.widest : -1);
    EXPECT_EQ(out_mine, out_ref);
    EXPECT_EQ(memcmp(mine.image->data, ref.image->data, mine.image->size), 0) << copy_name(sweep_last_copy);
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepColorize,
                         testing::Combine(testing::Values(CallCase{"f5x5_comp3", 5, 5, 3, 1, SPARSE, 5, 1, 0},
                                         CallCase{"f17x11_comp2", 17, 11, 2, 1, DENSE, 5, 1, 0},
                                         CallCase{"f31x23_comp4", 31, 23, 4, 1, SPARSE, 5, 1, 0},
                                         CallCase{"f64x48_comp5", 64, 48, 5, 1, SPARSE, 5, 1, 0},
                                         CallCase{"f45x37_comp3_inner2_outer2", 45, 37, 3, 1, NONE, 2, 2, 0},
                                         CallCase{"f320x240_comp3", 320, 240, 3, 1, SPARSE, 5, 1, 0},
                                         CallCase{"f700x5_comp3_all", 700, 5, 3, 1, ALL, 5, 1, 0},
                                         CallCase{"k3_comp3_scalexyz1", 15, 12, 3, 3, SPARSE, 3, 1, 1},
                                         CallCase{"k5_comp5_scalexyz2", 12, 10, 5, 5, DENSE, 2, 1, 2},
                                         CallCase{"k2_comp4_scalexyz0", 10, 9, 4, 2, SPARSE, 5, 1, 0}),
                                          testing::ValuesIn(SWEEP_VARIANTS)),
                         [](const testing::TestParamInfo<std::tuple<CallCase, sweep_variant>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).tag;
                         });

}  // namespace
