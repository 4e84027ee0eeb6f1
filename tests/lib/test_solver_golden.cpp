// Bit-exact results of the solver on small frames, recorded from the plain
// kernels, so that any faster version can be held to the same last bit.
// The inputs use only exactly representable values; the weights go through
// the C library's exp, so the recordings hold for this platform's libm.
//
// To record them afresh (only after a deliberate change of the results):
//   TINTWELL_PRINT_GOLDEN=1 test_solver_golden
// prints the arrays in the form used in tests/lib/solver_golden_data.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/colorize.h"
#include "lib/darray.h"
#include "tests/lib/solver_golden_data.h"
#include "tests/lib/solver_test_support.h"

namespace {

struct GoldenCase {
    const char *name;
    int w, h, comp, k;
    const double *expected;
    size_t count;
};

void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

// Luminance in sixteenths with a sharp edge, strokes of marks on every
// third row, values in 64ths.
void fill_input(darray_t *image, darray_t *mark, int w, int h, int comp, int k)
{
    for (int z = 0; z < k; z++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const bool bright = 3 * x > w + y;
                const bool stroke = y % 3 == 1 && (x * 5 + y + z) % 4 != 0;
                const size_t voxel = x + (size_t)w * (y + (size_t)h * z);
                mark->data[voxel] = stroke ? 1.0 : 0.0;
                for (int c = 0; c < comp; c++) {
                    double v;
                    if (c == 0)
                        v = ((x * 7 + y * 13 + z * 3) % 5) / 16.0 + (bright ? 0.5 : 0.0);
                    else if (stroke)
                        v = ((bright ? 40 : 8) + ((x + 3 * c) % 9) - 4 * z) / 64.0;
                    else
                        v = ((x * c + y) % 7) / 64.0;
                    image->data[x + (size_t)w * (y + (size_t)h * (c + (size_t)comp * z))] = v;
                }
            }
}

const GoldenCase cases[] = {
    {"frame_5x5_comp3", 5, 5, 3, 1, golden_frame_5x5_comp3, sizeof golden_frame_5x5_comp3 / sizeof(double)},
    {"frame_13x11_comp2", 13, 11, 2, 1, golden_frame_13x11_comp2, sizeof golden_frame_13x11_comp2 / sizeof(double)},
    {"frames_9x7x2_comp2", 9, 7, 2, 2, golden_frames_9x7x2_comp2, sizeof golden_frames_9x7x2_comp2 / sizeof(double)},
};

class SolverGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(SolverGolden, ResultIsBitForBitTheRecordedOne)
{
    const GoldenCase &c = GetParam();
    darray_t *image = make_array({c.w, c.h, c.comp, c.k});
    darray_t *mark = make_array({c.w, c.h, c.k});
    fill_input(image, mark, c.w, c.h, c.comp, c.k);
    int result = 0;
    capture_stdout([&] { result = colorize(image, mark, nullptr, nullptr, 5, 1, 0); });
    ASSERT_EQ(result, 0);

    const size_t n = image->size / sizeof(double);
    if (getenv("TINTWELL_PRINT_GOLDEN")) {
        printf("static const double golden_%s[%zu] = {\n", c.name, n);
        for (size_t i = 0; i < n; i++)
            printf("%s%a,%s", i % 4 == 0 ? "    " : "", image->data[i], i % 4 == 3 || i + 1 == n ? "\n" : " ");
        printf("};\n");
    }
    ASSERT_EQ(n, c.count);
    for (size_t i = 0; i < n; i++) {
        if (memcmp(&image->data[i], &c.expected[i], sizeof(double)) != 0) {
            char got[64], want[64];
            snprintf(got, sizeof got, "%a", image->data[i]);
            snprintf(want, sizeof want, "%a", c.expected[i]);
            ADD_FAILURE() << "element " << i << ": " << got << " instead of " << want;
            break;
        }
    }
    darrayDestroy(mark);
    darrayDestroy(image);
}

INSTANTIATE_TEST_SUITE_P(Recorded, SolverGolden, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

}  // namespace
