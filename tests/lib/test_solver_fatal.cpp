// Every violated precondition of the solver ends the process with one line
// "%s %s() Error in line %d: %s\n" on standard error and an abort.
#include <gtest/gtest.h>

#include <functional>

#include "lib/colorize.h"
#include "lib/darray.h"
#include "lib/multigrid.h"
#include "tests/lib/solver_test_support.h"

namespace {

// Arrays made inside a dying child are never released.
darray_t *a(std::initializer_list<int> extents)
{
    // The number of extents in the braces is the number of dimensions, which is how the table
    // builds arrays of wrong rank: {5, 5, 3} has three where an image needs four.
    return make_array(extents);
}

// Makes the neighbor records that weighten and smooth take as an argument. Both flow fields are
// null, which suits the single-frame stacks used here: a field holds one plane fewer than there
// are frames, so one frame has none. The records are built while the arguments are evaluated,
// before the function under test is entered, so a failure in gen_neighbor would name another
// function and the case would not pass.
unsigned char *records(int w, int h, int k)
{
    return gen_neighbor(w, h, k, nullptr, nullptr);
}

// One row of the table: the message expected and the call that must provoke it. The strings point
// to literals, so copies of a row stay valid for the whole run. The line number of the message is
// left out, so moving a check within its source file needs no change here.
struct FatalCase {
    // The function that reports the error, which need not be the one the trigger calls: colorize
    // is reported as colorize_prepare, and a bad field handed to shrink_z as ASSERT_FLOW. It also
    // begins the test name, so it may hold only letters, digits and underscores.
    const char *function;
    // Source file of the reporting function, not of the called one. A bad field passed to restrict
    // is therefore expected from the multigrid file, though the other checks of restrict are
    // expected from the transfer file.
    const char *file;
    // The message after the line number. It need not be unique: two rows expect "image too small",
    // one for a width of 4 and one for a height of 4, to show that either side alone is enough.
    const char *text;
    // Holds the call back until the child runs it. The arrays are made inside the lambda, so
    // building the table allocates none of them and a failing check cannot end the process that
    // lists the tests.
    std::function<void()> trigger;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FatalCase. Without it a failing parameter would be printed as raw bytes instead of, say,
// "smooth: value array must have 3 dimensions".
void PrintTo(const FatalCase &c, std::ostream *os)
{
    *os << c.function << ": " << c.text;
}

// For the entry checks that concern only the image and its marks. The row about mismatched fields
// calls colorize directly because it needs both fields, with the same last three arguments.
void colorize_with(darray_t *image, darray_t *mark)
{
    colorize(image, mark, nullptr, nullptr, 5, 1, 0);
}

const char *const MG = "lib/multigrid.cpp";
const char *const TR = "lib/transfer.cpp";
const char *const CZ = "lib/colorize.cpp";

// Shapes are chosen so that the expected check is the first to fail. An odd source of 5 needs a
// destination of 3, since 5 - 1 = 2 * (3 - 1); giving 2 breaks just that rule. A field for 3
// frames of 4 x 4 is {4, 4, 2, 2}: width, height, frames less one, two cubes. Some rows break a
// later rule too, such as shrink_z with a flat source and no field, and so also fix the order of
// the checks. Inserting a row shifts the index in the names of the tests after it.
const FatalCase cases[] = {
    // Solver entry.
    {"colorize_prepare", CZ, "image array must have 4 dimensions", [] { colorize_with(a({5, 5, 3}), a({5, 5, 1})); }},
    {"colorize_prepare", CZ, "image array requires at least one component (Y-component)",
     [] { colorize_with(a({5, 5, 0, 1}), a({5, 5, 1})); }},
    {"colorize_prepare", CZ, "image_mark array must have 3 dimensions", [] { colorize_with(a({5, 5, 3, 1}), a({5, 5})); }},
    {"colorize_prepare", CZ, "image_mark and image must both have same x-size",
     [] { colorize_with(a({5, 5, 3, 1}), a({6, 5, 1})); }},
    {"colorize_prepare", CZ, "image_mark and image must both have same y-size",
     [] { colorize_with(a({5, 5, 3, 1}), a({5, 4, 1})); }},
    {"colorize_prepare", CZ, "image_mark and image must both have same z-size",
     [] { colorize_with(a({5, 5, 3, 1}), a({5, 5, 2})); }},
    {"colorize_prepare", CZ, "image too small", [] { colorize_with(a({4, 100, 3, 1}), a({4, 100, 1})); }},
    {"colorize_prepare", CZ, "image too small", [] { colorize_with(a({9, 4, 3, 1}), a({9, 4, 1})); }},
    // A mismatched pair of flow fields is refused before it is copied.
    {"ASSERT_FLOW", MG, "z-sizes of flow_i vectors are not k-1",
     [] { colorize(a({5, 5, 3, 2}), a({5, 5, 2}), a({5, 5, 1, 2}), a({5, 5, 2, 2}), 5, 1, 0); }},

    // Weights.
    {"weighten", MG, "luminance array must have 3 dimensions", [] { weighten(a({3, 3}), records(3, 3, 1)); }},
    {"weighten", MG, "Every point must have at least 3 neighbors", [] { weighten(a({1, 5, 1}), records(1, 5, 1)); }},

    // Sweeps.
    {"smooth", MG, "value array must have 3 dimensions",
     [] { smooth(0, a({3, 3}), a({3, 3, 1}), a({3, 3, 1}), records(3, 3, 1)); }},
    {"smooth", MG, "mark array must have 3 dimensions",
     [] { smooth(0, a({3, 3, 1}), a({3, 3}), a({3, 3, 1}), records(3, 3, 1)); }},
    {"smooth", MG, "init array must have 3 dimensions",
     [] { smooth(0, a({3, 3, 1}), a({3, 3, 1}), a({3, 3}), records(3, 3, 1)); }},
    {"smooth", MG, "x-sizes of mark array is different",
     [] { smooth(0, a({3, 3, 1}), a({4, 3, 1}), a({3, 3, 1}), records(3, 3, 1)); }},
    {"smooth", MG, "y-sizes of mark array is different",
     [] { smooth(0, a({3, 3, 1}), a({3, 4, 1}), a({3, 3, 1}), records(3, 3, 1)); }},
    {"smooth", MG, "z-sizes of mark array is different",
     [] { smooth(0, a({3, 3, 1}), a({3, 3, 2}), a({3, 3, 1}), records(3, 3, 1)); }},

    // Reduction.
    {"shrink_xy", TR, "Source array must have at least 2 dimensions", [] { shrink_xy(a({4}), nullptr); }},
    {"shrink_xy", TR, "Destination array must have equal dimensions than source array",
     [] { shrink_xy(a({4, 4, 1}), a({2, 2})); }},
    {"shrink_xy", TR, "x-size of source must be twice the size of destination (this is even source size)",
     [] { shrink_xy(a({6, 4, 1}), a({4, 2, 1})); }},
    {"shrink_xy", TR, "x-size of source-1 must be twice the size of destination-1 (this odd source size)",
     [] { shrink_xy(a({5, 4, 1}), a({2, 2, 1})); }},
    {"shrink_xy", TR, "y-size of source must be twice the size of destination (this is even source size)",
     [] { shrink_xy(a({4, 6, 1}), a({2, 4, 1})); }},
    {"shrink_xy", TR, "y-size of source-1 must be twice the size of destination-1 (this odd source size)",
     [] { shrink_xy(a({4, 5, 1}), a({2, 2, 1})); }},
    {"shrink_xy", TR, "dimension 3 and greater must be equal", [] { shrink_xy(a({4, 4, 2}), a({2, 2, 1})); }},

    // Interpolation.
    {"expand_xy", TR, "nvalue array must have 3 dimensions", [] { expand_xy(a({2, 2, 1}), a({4, 4})); }},
    {"expand_xy", TR, "value array must have 3 dimensions", [] { expand_xy(a({2, 2}), a({4, 4, 1})); }},
    {"expand_xy", TR, "x-size of destination must be twice the size of source (this is even destination size)",
     [] { expand_xy(a({2, 2, 1}), a({6, 4, 1})); }},
    {"expand_xy", TR, "x-size of destination-1 must be twice the size of source-1 (this odd destination size)",
     [] { expand_xy(a({2, 2, 1}), a({5, 4, 1})); }},
    {"expand_xy", TR, "y-size of destination must be twice the size of source (this is even destination size)",
     [] { expand_xy(a({2, 2, 1}), a({4, 6, 1})); }},
    {"expand_xy", TR, "y-size of destination-1 must be twice the size of source-1 (this odd destination size)",
     [] { expand_xy(a({2, 2, 1}), a({4, 5, 1})); }},
    {"expand_xy", TR, "z-size of source and destination must be equal", [] { expand_xy(a({2, 2, 1}), a({4, 4, 2})); }},

    // Transfers of the V-cycle.
    {"restrict", TR, "Source array must have 3 dimensions", [] { restrict(a({4, 4}), a({2, 2, 1}), nullptr); }},
    {"restrict", TR, "Destination array must have 3 dimensions", [] { restrict(a({4, 4, 1}), a({2, 2}), nullptr); }},
    {"restrict", TR, "when scaling z, flow vectors must be given", [] { restrict(a({4, 4, 2}), a({2, 2, 1}), nullptr); }},
    {"prolong", TR, "nvalue array must have 3 dimensions", [] { prolong(a({4, 4}), a({2, 2, 1}), nullptr); }},
    {"prolong", TR, "value array must have 3 dimensions", [] { prolong(a({4, 4, 1}), a({2, 2}), nullptr); }},
    {"prolong", TR, "when scaling z, flow vectors must be given", [] { prolong(a({4, 4, 2}), a({2, 2, 1}), nullptr); }},

    // Halving the frames along a field, 3 frames of 4 x 4 into 2.
    {"shrink_z", TR, "src array must have 3 dimensions", [] { shrink_z(a({4, 4}), nullptr, nullptr); }},
    {"shrink_z", TR, "dst array must have 3 dimensions", [] { shrink_z(a({4, 4, 3}), a({4, 4}), a({4, 4, 2, 2})); }},
    {"shrink_z", TR, "x-size of source and destination must be equal",
     [] { shrink_z(a({4, 4, 3}), a({3, 4, 2}), a({4, 4, 2, 2})); }},
    {"shrink_z", TR, "y-size of source and destination must be equal",
     [] { shrink_z(a({4, 4, 3}), a({4, 5, 2}), a({4, 4, 2, 2})); }},
    {"shrink_z", TR, "z-size of destination must be half of the source (+an extra plane if source z-size is odd)",
     [] { shrink_z(a({4, 4, 3}), a({4, 4, 1}), a({4, 4, 2, 2})); }},
    {"ASSERT_FLOW", MG, "z-sizes of flow vectors are not k-1",
     [] { shrink_z(a({4, 4, 3}), a({4, 4, 2}), a({4, 4, 1, 2})); }},
    {"shrink_z", TR, "when scaling z, flow vectors must be given", [] { shrink_z(a({4, 4, 2}), nullptr, nullptr); }},
    // Also the in-place form checks the array it made.
    {"ASSERT_FLOW", MG, "x-sizes of flow vectors are different",
     [] { shrink_z(a({4, 4, 2}), nullptr, a({2, 4, 1, 2})); }},

    // Halving the planes of a field.
    {"shrink_flow_z", TR, "src array must have 4 dimensions", [] { shrink_flow_z(a({4, 4, 2}), nullptr); }},
    {"shrink_flow_z", TR, "number of cubes must be 2", [] { shrink_flow_z(a({4, 4, 2, 3}), nullptr); }},
    {"shrink_flow_z", TR, "dst array must have 4 dimensions", [] { shrink_flow_z(a({4, 4, 2, 2}), a({4, 4, 1})); }},
    {"shrink_flow_z", TR, "x-size must be equal", [] { shrink_flow_z(a({4, 4, 2, 2}), a({2, 4, 1, 2})); }},
    {"shrink_flow_z", TR, "y-size must be equal", [] { shrink_flow_z(a({4, 4, 2, 2}), a({4, 2, 1, 2})); }},
    {"shrink_flow_z", TR, "z-size of dest must be half of the planes + optional odd plane",
     [] { shrink_flow_z(a({4, 4, 3, 2}), a({4, 4, 2, 2})); }},
    {"shrink_flow_z", TR, "number of cubes must be 2", [] { shrink_flow_z(a({4, 4, 2, 2}), a({4, 4, 1, 1})); }},

    // Prolongation along a field, 2 frames of 4 x 4 to 3.
    {"expand_z", TR, "src array must have 3 dimensions", [] { expand_z(a({4, 4}), a({4, 4, 3}), a({4, 4, 2, 2})); }},
    {"expand_z", TR, "dst array must have 3 dimensions", [] { expand_z(a({4, 4, 2}), a({4, 4}), a({4, 4, 2, 2})); }},
    {"expand_z", TR, "x-size of source and destination must be equal",
     [] { expand_z(a({4, 4, 2}), a({5, 4, 3}), a({4, 4, 2, 2})); }},
    {"expand_z", TR, "y-size of source and destination must be equal",
     [] { expand_z(a({4, 4, 2}), a({4, 3, 3}), a({4, 4, 2, 2})); }},
    {"expand_z", TR, "z-size of source must be half of the destination (+an extra plane if destination z-size is odd)",
     [] { expand_z(a({4, 4, 2}), a({4, 4, 5}), a({4, 4, 4, 2})); }},
    {"ASSERT_FLOW", MG, "y-sizes of flow vectors are different",
     [] { expand_z(a({4, 4, 2}), a({4, 4, 3}), a({4, 3, 2, 2})); }},
    {"expand_z", TR, "when scaling z, flow vectors must be given", [] { expand_z(a({4, 4, 1}), a({4, 4, 2}), nullptr); }},

    // Transfers across frame counts check what they pass on.
    {"ASSERT_FLOW", MG, "z-sizes of flow vectors are not k-1",
     [] { restrict(a({4, 4, 3}), a({2, 2, 2}), a({2, 2, 1, 2})); }},
    {"ASSERT_FLOW", MG, "x-sizes of flow vectors are different",
     [] { prolong(a({4, 4, 3}), a({2, 2, 2}), a({4, 4, 2, 2})); }},
    {"shrink_z", TR, "z-size of destination must be half of the source (+an extra plane if source z-size is odd)",
     [] { restrict(a({4, 4, 4}), a({2, 2, 3}), a({2, 2, 3, 2})); }},

    // Flow field shapes, for a stack of 3 frames of 4 x 4.
    {"ASSERT_FLOW", MG, "flow array must have 4 dimensions", [] { ASSERT_FLOW(4, 4, 3, a({4, 4, 2}), nullptr); }},
    {"ASSERT_FLOW", MG, "x-sizes of flow vectors are different", [] { ASSERT_FLOW(4, 4, 3, a({5, 4, 2, 2}), nullptr); }},
    {"ASSERT_FLOW", MG, "y-sizes of flow vectors are different", [] { ASSERT_FLOW(4, 4, 3, a({4, 5, 2, 2}), nullptr); }},
    {"ASSERT_FLOW", MG, "z-sizes of flow vectors are not k-1", [] { ASSERT_FLOW(4, 4, 3, a({4, 4, 3, 2}), nullptr); }},
    {"ASSERT_FLOW", MG, "number of flow cubes are not 2", [] { ASSERT_FLOW(4, 4, 3, a({4, 4, 2, 3}), nullptr); }},
    {"ASSERT_FLOW", MG, "flow_i array must have 4 dimensions",
     [] { ASSERT_FLOW(4, 4, 3, a({4, 4, 2, 2}), a({4, 4, 2})); }},
    {"ASSERT_FLOW", MG, "x-sizes of flow_i vectors are different", [] { ASSERT_FLOW(4, 4, 3, nullptr, a({5, 4, 2, 2})); }},
    {"ASSERT_FLOW", MG, "y-sizes of flow_i vectors are different", [] { ASSERT_FLOW(4, 4, 3, nullptr, a({4, 5, 2, 2})); }},
    {"ASSERT_FLOW", MG, "z-sizes of flow_i vectors are not k-1", [] { ASSERT_FLOW(4, 4, 3, nullptr, a({4, 4, 1, 2})); }},
    {"ASSERT_FLOW", MG, "number of flow_i cubes are not 2", [] { ASSERT_FLOW(4, 4, 3, nullptr, a({4, 4, 2, 1})); }},
    // The records check both fields as well.
    {"ASSERT_FLOW", MG, "x-sizes of flow vectors are different",
     [] { gen_neighbor(4, 4, 3, a({3, 4, 2, 2}), a({4, 4, 2, 2})); }},
};

class SolverFatal : public testing::TestWithParam<FatalCase> {};

// The checks are EXPECT, not ASSERT, so one failing run reports the exit, the message and the
// output together.
TEST_P(SolverFatal, PrintsTheLineAndAborts)
{
    const FatalCase &c = GetParam();
    // The abort has to happen in another process, since here it would end the whole test run. A
    // trigger that returns normally shows up as a missing abort.
    ChildResult r = run_in_child(c.trigger);
    EXPECT_TRUE(r.aborted) << c.text;
    // File and function are compared along with the text, so a case fails when some other check
    // fires first, even though the process still aborts.
    EXPECT_TRUE(is_fatal_line(r.err, c.file, c.function, c.text)) << "stderr was: " << r.err;
    // The message belongs on standard error alone; anything written to standard output before the
    // abort fails the case.
    EXPECT_EQ(r.out, "");
}

// ValuesIn copies the rows and keeps their order, making one test for each.
INSTANTIATE_TEST_SUITE_P(Checks, SolverFatal, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<FatalCase> &info) {
                             // Names must be unique, and many rows share a function, so the index
                             // is appended: the first row becomes colorize_prepare_0. The message
                             // itself could not serve, as test names allow no spaces or
                             // punctuation.
                             return std::string(info.param.function) + "_" + std::to_string(info.index);
                         });

}  // namespace
