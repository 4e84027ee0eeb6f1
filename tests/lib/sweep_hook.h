// Test access to the paired passes' choices (lib/sweep_kernels.h): the
// instructions, the width of the column tiles, and the copy that ran.
#ifndef TINTWELL_TESTS_LIB_SWEEP_HOOK_H
#define TINTWELL_TESTS_LIB_SWEEP_HOOK_H

#include <gtest/gtest.h>

#include <ostream>

#include "lib/sweep_kernels.h"

// Sets the widest instructions and the tile width while in scope, and
// forgets which copy ran before.
class SweepChoice {
public:
    explicit SweepChoice(int widest, int tile = 0) : widest_(sweep_widest), tile_(sweep_tile_width)
    {
        sweep_widest = widest;
        if (tile > 0)
            sweep_tile_width = tile;
        sweep_last_copy = -1;
    }
    ~SweepChoice()
    {
        sweep_widest = widest_;
        sweep_tile_width = tile_;
    }
    SweepChoice(const SweepChoice &) = delete;
    SweepChoice &operator=(const SweepChoice &) = delete;

private:
    int widest_;
    int tile_;
};

// The ways a paired pass can be run: each instruction set at the usual
// tile width, and the widest with tiles so narrow that small frames cross
// many of them. tag names the way in test names.
struct sweep_variant {
    const char *name;
    const char *tag;
    int widest;
    int tile;
};
const sweep_variant SWEEP_VARIANTS[] = {
    {"AVX-512", "AVX512", 2, 0},
    {"AVX", "AVX", 1, 0},
    {"SSE2", "SSE2", 0, 0},
    {"AVX-512, 3-column tiles", "AVX512_tiles3", 2, 3},
    {"SSE2, 1-column tiles", "SSE2_tiles1", 0, 1},
};

inline void PrintTo(const sweep_variant &v, std::ostream *os)
{
    *os << v.name;
}

// Whether this processor has the instructions of copy `widest`.
inline bool processor_has(int widest)
{
    if (widest >= 2)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    if (widest == 1)
        return __builtin_cpu_supports("avx");
    return true;
}

// The copy sweep_last_copy names.
inline const char *copy_name(int copy)
{
    switch (copy) {
    case 0:
        return "the SSE2 copy";
    case 1:
        return "the AVX copy";
    case 2:
        return "the AVX-512 copy";
    default:
        return "no paired pass";
    }
}

// Skips the test where the processor lacks the instructions of copy widest,
// rather than letting it pass on a narrower copy.
#define SKIP_WITHOUT_COPY(widest) \
    if (!processor_has(widest))   \
        GTEST_SKIP() << "this processor cannot run " << copy_name(widest)

// Records which copy ran last as the test's property "copy", and expects it
// to be the given one.
inline void expect_copy_ran(int expected)
{
    testing::Test::RecordProperty("copy", copy_name(sweep_last_copy));
    EXPECT_STREQ(copy_name(sweep_last_copy), copy_name(expected)) << "the copy that ran";
}

#endif
