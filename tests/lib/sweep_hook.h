// Test access to the sweeps' choices (lib/multigrid.cpp): the instructions
// and the width of the column tiles of a paired pass.
#ifndef TINTWELL_TESTS_LIB_SWEEP_HOOK_H
#define TINTWELL_TESTS_LIB_SWEEP_HOOK_H

// The widest instructions the sweeps may choose, where the processor has
// them: 0 SSE2 (every x86-64), 1 AVX, 2 AVX-512.
extern int sweep_widest;
extern int sweep_tile_width;

// Sets the widest instructions and the tile width while in scope.
class SweepChoice {
public:
    explicit SweepChoice(int widest, int tile = 0) : widest_(sweep_widest), tile_(sweep_tile_width)
    {
        sweep_widest = widest;
        if (tile > 0)
            sweep_tile_width = tile;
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
// many of them.
struct sweep_variant {
    const char *name;
    int widest;
    int tile;
};
const sweep_variant SWEEP_VARIANTS[] = {
    {"AVX-512", 2, 0}, {"AVX", 1, 0}, {"SSE2", 0, 0}, {"AVX-512, 3-column tiles", 2, 3}, {"SSE2, 1-column tiles", 0, 1},
};

#endif
