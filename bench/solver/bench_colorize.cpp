// Time of one solver call on synthetic frames, the way the editor renders:
// one frame, 5 inner iterations, 1 outer iteration, 2 or 4 solved
// components. Besides the time per call it reports nanoseconds per
// voxel-sweep: the call's time divided by the relaxation sweeps of all
// levels, each weighted by its level's size (set-up time included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "lib/colorize.h"
#include "lib/darray.h"

namespace {

const int INNER = 5;
const int OUTER = 1;

// Luminance with soft gradients and a few hard edges; a stroke of marks
// every 24 rows and every 32 columns, with values that depend on the region.
void fill_frame(darray_t *image, darray_t *mark, int w, int h, int comp)
{
    const size_t plane = (size_t)w * h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t i = x + (size_t)w * y;
            const bool edge = ((x / 97) + (y / 61)) % 2;
            const double lum = 0.3 + 0.2 * std::sin(x * 0.01) * std::cos(y * 0.013) + (edge ? 0.3 : 0.0);
            image->data[i] = lum;
            const bool stroke = (y % 24 == 3) || (x % 32 == 5);
            mark->data[i] = stroke ? 1.0 : 0.0;
            for (int c = 1; c < comp; c++)
                image->data[i + c * plane] = stroke ? (edge ? -0.2 : 0.15) + 0.05 * c : 0.0;
        }
}

// Sweeps of one call weighted by level size, following the solve schedule.
double voxel_sweeps(int w, int h, int comp)
{
    int t = w < h ? w : h, depth = 0;
    while (t > 2) {
        t = (t + 1) / 2;
        depth++;
    }
    double size[32];
    for (int d = 0, ww = w, hh = h; d < depth; d++, ww = (ww + 1) / 2, hh = (hh + 1) / 2)
        size[d] = (double)ww * hh;
    const int schedule[4][2] = {{depth, 2}, {(depth + 1) / 2, 2}, {2, 2}, {1, 4}};
    double per_component = 0;
    for (const auto &call : schedule) {
        const int levels = call[0], cycles = call[1];
        double cycle = 5.0 * INNER * size[levels - 1];
        for (int l = 0; l + 1 < levels; l++)
            cycle += 2.0 * INNER * size[l];
        per_component += cycles * cycle;
    }
    return per_component * OUTER * (comp - 1);
}

void BM_colorize(benchmark::State &state)
{
    const int w = (int)state.range(0), h = (int)state.range(1), comp = (int)state.range(2);
    int ext[4] = {w, h, comp, 1};
    int mark_ext[3] = {w, h, 1};
    darray_t *image = darrayCreate(4, ext);
    darray_t *mark = darrayCreate(3, mark_ext);
    if (!image || !mark) {
        state.SkipWithError("no memory for the frame");
        darrayDestroy(image);
        darrayDestroy(mark);
        return;
    }
    fill_frame(image, mark, w, h, comp);

    double total_ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int result = colorize(image, mark, nullptr, nullptr, INNER, OUTER, 0);
        total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) {
            state.SkipWithError("colorize ran out of memory");
            break;
        }
        benchmark::DoNotOptimize(image->data[0]);
    }
    const double calls = (double)state.iterations();
    if (calls > 0) {
        state.counters["s_per_call"] = total_ns / calls / 1e9;
        state.counters["ns_per_voxel_sweep"] = total_ns / (calls * voxel_sweeps(w, h, comp));
    }
    darrayDestroy(mark);
    darrayDestroy(image);
}

BENCHMARK(BM_colorize)
    ->ArgNames({"w", "h", "comp"})
    ->Args({640, 480, 3})
    ->Args({640, 480, 5})
    ->Args({1920, 1080, 3})
    ->Args({1920, 1080, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// A run without arguments leaves out the slowest case (1920 x 1080 with four
// solved components, about 20 s for its single call) so that it stays well
// under a minute; --benchmark_filter=. runs every case.
int main(int argc, char **argv)
{
    const bool defaults = argc == 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (defaults) {
        printf("(1920 x 1080 with 4 solved components left out; --benchmark_filter=. runs it)\n");
        benchmark::RunSpecifiedBenchmarks("w:640|comp:3");
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
