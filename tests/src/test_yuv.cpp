#include "src/yuv.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb to_rgb(double y, double u, double v)
{
    Rgb c;
    yuv2rgb_pixle(y, u, v, &c.r, &c.g, &c.b);
    return c;
}

double luma(const Rgb &c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// The levels as the program starts, read during static initialisation,
// before any test or fixture can have set them.
const double initial_levels[3] = {black_level, white_level, fade_level};

class Yuv : public testing::Test {
protected:
    void SetUp() override { set_levels(0.0, 1.0, 0.2); }
    void TearDown() override { set_levels(0.0, 1.0, 0.2); }
    static void set_levels(double black, double white, double fade)
    {
        black_level = black;
        white_level = white;
        fade_level = fade;
    }
};

TEST_F(Yuv, StartsWithDefaultLevelsAndLeavesGreyAlone)
{
    // The fixture sets these same values, so the levels are checked as
    // they stood before it ran.
    EXPECT_EQ(initial_levels[0], 0.0);
    EXPECT_EQ(initial_levels[1], 1.0);
    EXPECT_EQ(initial_levels[2], 0.2);
    Rgb c = to_rgb(0.5, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(c.r, 0.5);
    EXPECT_DOUBLE_EQ(c.g, 0.5);
    EXPECT_DOUBLE_EQ(c.b, 0.5);
}

TEST_F(Yuv, ForwardTransformUsesTelevisionWeights)
{
    double y, u, v;
    rgb2yuv_pixle(0.2, 0.4, 0.6, &y, &u, &v);
    EXPECT_DOUBLE_EQ(y, 0.299 * 0.2 + 0.587 * 0.4 + 0.114 * 0.6);
    EXPECT_DOUBLE_EQ(u, (0.6 - y) * 0.492);
    EXPECT_DOUBLE_EQ(v, (0.2 - y) * 0.877);
    // No clamp in this direction.
    rgb2yuv_pixle(2.0, -1.0, 0.0, &y, &u, &v);
    EXPECT_DOUBLE_EQ(y, 0.299 * 2.0 - 0.587);
}

struct DegenerateCase {
    double black, white;
    Rgb expect;
};

TEST_F(Yuv, DegenerateLevelsGiveOneColorForEveryPixel)
{
    const DegenerateCase cases[] = {
        {1.0, 1.0, {1, 1, 1}},      // black above 0.999: white
        {0.9995, 1.0, {1, 1, 1}},
        {0.0, 0.0005, {0, 0, 0}},   // white below 0.001: black
        {0.5, 0.5, {1, 0, 1}},      // no window: magenta
        {0.6, 0.4, {1, 0, 1}},      // white below black: magenta
        {0.3, 0.3005, {1, 0, 1}},
    };
    const double pixels[][3] = {{0.0, 0.0, 0.0}, {0.5, 0.1, -0.2}, {1.0, -0.3, 0.3}};
    for (const DegenerateCase &dc : cases) {
        set_levels(dc.black, dc.white, 0.2);
        for (const auto &p : pixels) {
            Rgb c = to_rgb(p[0], p[1], p[2]);
            EXPECT_EQ(c.r, dc.expect.r) << dc.black << " " << dc.white;
            EXPECT_EQ(c.g, dc.expect.g) << dc.black << " " << dc.white;
            EXPECT_EQ(c.b, dc.expect.b) << dc.black << " " << dc.white;
        }
    }
}

TEST_F(Yuv, DegenerateTestsAreStrict)
{
    // Levels exactly on a threshold leave a real (narrow) window, outside
    // of which a pixel keeps its grey.
    const double cases[][2] = {
        {0.999, 1.0},   // 0.999 is not above 0.999, 1 - 0.999 not below 0.001
        {0.0, 0.001},   // 0.001 is not below 0.001, nor is 0.001 - 0
        {0.002, 0.003}, // a difference of exactly 0.001 is not below it
    };
    for (const auto &lv : cases) {
        set_levels(lv[0], lv[1], 0.2);
        Rgb c = to_rgb(0.5, 0.2, 0.2);
        EXPECT_DOUBLE_EQ(c.r, 0.5) << lv[0] << " " << lv[1];
        EXPECT_DOUBLE_EQ(c.g, 0.5) << lv[0] << " " << lv[1];
        EXPECT_DOUBLE_EQ(c.b, 0.5) << lv[0] << " " << lv[1];
    }
}

TEST_F(Yuv, WindowKeepsOutsidePixelsGreyAndColorsInside)
{
    set_levels(0.2, 0.8, 0.2);
    for (double y : {0.1, 0.9, 0.0, 1.0}) {
        Rgb c = to_rgb(y, 0.1, -0.1);
        EXPECT_DOUBLE_EQ(c.r, y);
        EXPECT_DOUBLE_EQ(c.g, y);
        EXPECT_DOUBLE_EQ(c.b, y);
    }
    // On the lower level: inside, normalised to 0, faded to no chrominance.
    Rgb low = to_rgb(0.2, 0.1, -0.1);
    EXPECT_NEAR(low.r, 0.2, 1e-12);
    EXPECT_NEAR(low.g, 0.2, 1e-12);
    EXPECT_NEAR(low.b, 0.2, 1e-12);

    // Inside: colored, within the window, with the pixel's own luminance.
    for (const auto &uv : {std::pair<double, double>{0.1, -0.1}, {0.4, 0.4}, {-0.4, 0.3}}) {
        Rgb c = to_rgb(0.5, uv.first, uv.second);
        for (double ch : {c.r, c.g, c.b}) {
            EXPECT_GE(ch, 0.2 - 1e-12);
            EXPECT_LE(ch, 0.8 + 1e-12);
        }
        EXPECT_GT(std::fabs(c.r - c.b), 0.01);
        EXPECT_NEAR(luma(c), 0.5, 2e-3);
    }
}

TEST_F(Yuv, AWhiteLevelBelowOneAloneOpensTheWindow)
{
    set_levels(0.0, 0.5, 0.2);
    Rgb above = to_rgb(0.75, 0.1, -0.1);
    EXPECT_DOUBLE_EQ(above.r, 0.75);
    EXPECT_DOUBLE_EQ(above.g, 0.75);
    EXPECT_DOUBLE_EQ(above.b, 0.75);
    // Inside, normalised to 0.5 (no fade) and brought back into 0 .. 0.5.
    Rgb inside = to_rgb(0.25, 0.05, -0.05);
    EXPECT_NEAR(inside.r, (0.5 - 0.05 / 0.877) * 0.5, 1e-12);
    EXPECT_NEAR(inside.g, (0.5 - 0.395 * 0.05 + 0.581 * 0.05) * 0.5, 1e-12);
    EXPECT_NEAR(inside.b, (0.5 + 0.05 / 0.492) * 0.5, 1e-12);
}

TEST_F(Yuv, ALuminanceOnTheWhiteLevelIsInsideTheWindow)
{
    // On the upper level the pixel normalises to 1, loses its chrominance
    // to the clamps and is brought back as 1 * (white - black) + black. In
    // doubles that is not the level itself for these levels, so a pixel
    // wrongly taken as outside (its own luminance) shows.
    const double black = 0.2, white = 0.9;
    set_levels(black, white, 0.2);
    const double back = 1.0 * (white - black) + black;
    ASSERT_NE(back, white);
    for (const auto &uv : {std::pair<double, double>{0.0, 0.0}, {0.1, -0.1}}) {
        Rgb c = to_rgb(white, uv.first, uv.second);
        EXPECT_EQ(c.r, back) << uv.first;
        EXPECT_EQ(c.g, back) << uv.first;
        EXPECT_EQ(c.b, back) << uv.first;
    }
}

TEST_F(Yuv, FadeScalesChrominanceBelowFadeLevel)
{
    auto plain = [](double y, double pu, double pv) {
        return Rgb{y + pv / 0.877, y - 0.395 * pu - 0.581 * pv, y + pu / 0.492};
    };
    struct FadeCase {
        double fade, y, u, v, factor;
    };
    // Chrominance small enough that no gamut clamp takes part.
    const FadeCase cases[] = {
        {0.2, 0.1, 0.05, 0.02, 0.5},         // halfway up the fade: half
        {0.2, 0.3, 0.05, 0.02, 1.0},         // above it: untouched
        {0.002, 0.0008, 0.001, 0.0005, 0.4}, // a fade just above the cut-off
        {0.001, 0.0008, 0.001, 0.0005, 1.0}, // 0.001 or less switches it off
        {0.0, 0.1, 0.05, 0.02, 1.0},
    };
    for (const FadeCase &fc : cases) {
        set_levels(0.0, 1.0, fc.fade);
        Rgb got = to_rgb(fc.y, fc.u, fc.v);
        Rgb want = plain(fc.y, fc.u * fc.factor, fc.v * fc.factor);
        EXPECT_NEAR(got.r, want.r, 1e-12) << fc.fade << " " << fc.y;
        EXPECT_NEAR(got.g, want.g, 1e-12) << fc.fade << " " << fc.y;
        EXPECT_NEAR(got.b, want.b, 1e-12) << fc.fade << " " << fc.y;
    }
    set_levels(0.0, 1.0, 0.2);
    Rgb black = to_rgb(0.0, 0.4, -0.4);
    EXPECT_EQ(black.r, 0.0);
    EXPECT_EQ(black.g, 0.0);
    EXPECT_EQ(black.b, 0.0);
}

TEST_F(Yuv, RClampShrinksVAndKeepsU)
{
    struct RCase {
        double v, r, nv; // R over 1 lands on 1, R below 0 on 0
    };
    const RCase cases[] = {{0.6, 1.0, 0.4385}, {-0.6, 0.0, -0.4385}};
    for (const RCase &rc : cases) {
        Rgb c = to_rgb(0.5, 0.0, rc.v);
        EXPECT_NEAR(c.r, rc.r, 1e-12) << rc.v;
        EXPECT_NEAR(c.g, 0.5 - 0.581 * rc.nv, 1e-12) << rc.v;
        EXPECT_NEAR(c.b, 0.5, 1e-12) << rc.v;
    }
}

TEST_F(Yuv, GClampLandsOnOneWithHueKept)
{
    // Only G overflows: 0.8 + 0.079 + 0.1743.
    Rgb c = to_rgb(0.8, -0.2, -0.3);
    EXPECT_NEAR(c.g, 1.0, 1e-12);
    double k = 0.2 / (0.395 * 0.2 + 0.581 * 0.3);
    EXPECT_NEAR(c.r, 0.8 - 0.3 * k / 0.877, 1e-12);
    EXPECT_NEAR(c.b, 0.8 - 0.2 * k / 0.492, 1e-12);
}

TEST_F(Yuv, BClampShrinksUAndKeepsV)
{
    Rgb c = to_rgb(0.5, 0.4, 0.0);
    EXPECT_NEAR(c.b, 1.0, 1e-12);
    EXPECT_NEAR(c.r, 0.5, 1e-12);
    EXPECT_NEAR(c.g, 0.5 - 0.395 * 0.246, 1e-12);
}

TEST_F(Yuv, SaturatedColorsComeBackInGamutWithHueAndLuminance)
{
    const double inputs[][3] = {
        {0.5, -0.6, -0.5},  // G over, then R under
        {0.5, 0.6, 0.6},    // R and B over, G under
        {0.3, -0.5, 0.7},
        {0.9, 0.5, -0.5},
        {0.05, 0.0, 0.9},   // dark, after the fade
    };
    set_levels(0.0, 1.0, 0.0);
    for (const auto &in : inputs) {
        Rgb c = to_rgb(in[0], in[1], in[2]);
        for (double ch : {c.r, c.g, c.b}) {
            EXPECT_GE(ch, -1e-9);
            EXPECT_LE(ch, 1.0 + 1e-9);
        }
        EXPECT_NEAR(luma(c), in[0], 2e-3);
        double y, u, v;
        rgb2yuv_pixle(c.r, c.g, c.b, &y, &u, &v);
        // Same direction of (U, V): cross product near zero, same sign.
        EXPECT_NEAR(u * in[2] - v * in[1], 0.0, 2e-3) << in[0] << " " << in[1] << " " << in[2];
        EXPECT_GE(u * in[1] + v * in[2], 0.0);
    }
}

TEST_F(Yuv, RoundTripWithoutFadeIsCloseNotExact)
{
    set_levels(0.0, 1.0, 0.0);
    const Rgb colors[] = {{0.2, 0.4, 0.6}, {0.9, 0.1, 0.5}, {0.05, 0.05, 0.05},
                          {0.0, 1.0, 0.0}, {0.3, 0.7, 0.2}, {1.0, 1.0, 1.0}};
    for (const Rgb &in : colors) {
        double y, u, v;
        rgb2yuv_pixle(in.r, in.g, in.b, &y, &u, &v);
        Rgb out = to_rgb(y, u, v);
        EXPECT_NEAR(out.r, in.r, 1e-3);
        EXPECT_NEAR(out.g, in.g, 1e-3);
        EXPECT_NEAR(out.b, in.b, 1e-3);
    }
    double y, u, v;
    rgb2yuv_pixle(1.0, 0.0, 0.0, &y, &u, &v);
    Rgb red = to_rgb(y, u, v);
    EXPECT_NEAR(red.r, 0.99982, 1e-5);
    EXPECT_NEAR(red.g, 0.0, 1e-9);
    EXPECT_NEAR(red.b, 0.00008, 1e-5);
    EXPECT_NE(red.r, 1.0);
}

TEST_F(Yuv, PlanarConversionInPlaceTouchesOnlyThreePlanes)
{
    const int w = 3, h = 2, n = w * h;
    std::vector<double> a(5 * n);
    for (int i = 0; i < n; i++) {
        a[i] = 0.1 * i;
        a[n + i] = 1.0 - 0.15 * i;
        a[2 * n + i] = 0.5;
        a[3 * n + i] = 100.0 + i; // brightness / contrast planes of a render
        a[4 * n + i] = -7.0 - i;
    }
    const std::vector<double> orig = a;

    rgb2yuv(a.data(), a.data(), w, h);
    for (int i = 0; i < n; i++) {
        double y, u, v;
        rgb2yuv_pixle(orig[i], orig[n + i], orig[2 * n + i], &y, &u, &v);
        EXPECT_DOUBLE_EQ(a[i], y);
        EXPECT_DOUBLE_EQ(a[n + i], u);
        EXPECT_DOUBLE_EQ(a[2 * n + i], v);
    }
    const std::vector<double> yuv = a;
    yuv2rgb(a.data(), a.data(), w, h);
    for (int i = 0; i < n; i++) {
        Rgb c = to_rgb(yuv[i], yuv[n + i], yuv[2 * n + i]);
        EXPECT_DOUBLE_EQ(a[i], c.r);
        EXPECT_DOUBLE_EQ(a[n + i], c.g);
        EXPECT_DOUBLE_EQ(a[2 * n + i], c.b);
    }
    for (int i = 3 * n; i < 5 * n; i++)
        EXPECT_EQ(a[i], orig[i]) << i;
}

TEST_F(Yuv, PlanarConversionIntoSeparateArray)
{
    const int w = 2, h = 2, n = w * h;
    std::vector<double> src = {0, 0.25, 0.5, 1, 1, 0.5, 0.25, 0, 0.3, 0.3, 0.3, 0.3};
    std::vector<double> dst(3 * n, -1.0);
    rgb2yuv(src.data(), dst.data(), w, h);
    std::vector<double> back(3 * n, -1.0);
    fade_level = 0.0;
    yuv2rgb(dst.data(), back.data(), w, h);
    for (int i = 0; i < 3 * n; i++)
        EXPECT_NEAR(back[i], src[i], 1e-3) << i;
}

} // namespace
