// Time of one solver call on synthetic frames, the way the editor renders:
// one frame, 5 inner iterations, 1 outer iteration, 2 or 4 solved
// components. Besides the time per call it reports nanoseconds per
// voxel-sweep: the call's time divided by the relaxation sweeps of all
// levels, each weighted by its level's size (set-up time included).
// BM_colorize_stack times a short stack of moving frames with flow.
// BM_versus_reference solves the same frame with the plain loops of
// tests/lib/solver_reference (one sweep after the other, one component
// after the other) and with the solver, checks that both give the same
// bits, and reports both times, their ratio and each one's nanoseconds per
// voxel-sweep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/colorize.h"
#include "lib/darray.h"
#include "tests/lib/solver_reference.h"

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

void BM_versus_reference(benchmark::State &state)
{
    const int w = (int)state.range(0), h = (int)state.range(1), comp = 3;
    int ext[4] = {w, h, comp, 1};
    int mark_ext[3] = {w, h, 1};
    darray_t *given = darrayCreate(4, ext);
    darray_t *mark = darrayCreate(3, mark_ext);
    darray_t *ref = given ? darrayClone(given) : nullptr;
    darray_t *mine = given ? darrayClone(given) : nullptr;
    if (!given || !mark || !ref || !mine) {
        state.SkipWithError("no memory for the frame");
    } else {
        fill_frame(given, mark, w, h, comp);
        double ref_ns = 0, new_ns = 0;
        for (auto _ : state) {
            memcpy(ref->data, given->data, given->size);
            memcpy(mine->data, given->data, given->size);
            auto start = std::chrono::steady_clock::now();
            const int a = reference_colorize(ref, mark, nullptr, nullptr, INNER, OUTER, 0);
            auto mid = std::chrono::steady_clock::now();
            const int b = colorize(mine, mark, nullptr, nullptr, INNER, OUTER, 0);
            auto end = std::chrono::steady_clock::now();
            ref_ns += std::chrono::duration<double, std::nano>(mid - start).count();
            new_ns += std::chrono::duration<double, std::nano>(end - mid).count();
            if (a != 0 || b != 0) {
                state.SkipWithError("colorize ran out of memory");
                break;
            }
            if (memcmp(ref->data, mine->data, ref->size) != 0) {
                state.SkipWithError("the solver's result differs from the reference");
                break;
            }
        }
        const double calls = (double)state.iterations();
        if (calls > 0 && new_ns > 0) {
            const double sweeps = voxel_sweeps(w, h, comp);
            state.counters["reference_s"] = ref_ns / calls / 1e9;
            state.counters["solver_s"] = new_ns / calls / 1e9;
            state.counters["ratio"] = ref_ns / new_ns;
            state.counters["reference_ns_per_voxel_sweep"] = ref_ns / (calls * sweeps);
            state.counters["solver_ns_per_voxel_sweep"] = new_ns / (calls * sweeps);
        }
    }
    darrayDestroy(mine);
    darrayDestroy(ref);
    darrayDestroy(mark);
    darrayDestroy(given);
}

BENCHMARK(BM_versus_reference)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({320, 240})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A stack of frames moving 2 pixels right per frame, with the true flow both
// ways and marks on every frame; scalexyz 0 keeps the frame count, 2 halves
// it at the two finest transitions. Not a road of the editor, which solves
// single frames, but the cost of the 27-neighbour sweeps and of the
// transfers along the frames.
void BM_colorize_stack(benchmark::State &state)
{
    const int w = (int)state.range(0), h = (int)state.range(1), k = (int)state.range(2);
    const int comp = (int)state.range(3), scalexyz = (int)state.range(4);
    const int shift = 2;
    int ext[4] = {w, h, comp, k};
    int mark_ext[3] = {w, h, k};
    int flow_ext[4] = {w, h, k - 1, 2};
    int frame_ext[4] = {w + shift * k, h, comp, 1};
    int frame_mark_ext[3] = {w + shift * k, h, 1};
    darray_t *image = darrayCreate(4, ext);
    darray_t *mark = darrayCreate(3, mark_ext);
    darray_t *flow = darrayCreate(4, flow_ext);
    darray_t *flow_i = darrayCreate(4, flow_ext);
    darray_t *frame = darrayCreate(4, frame_ext);
    darray_t *frame_mark = darrayCreate(3, frame_mark_ext);
    if (image && mark && flow && flow_i && frame && frame_mark) {
        // Every frame is a window onto one wider frame, 2 pixels further
        // left each time, so that its content moves right.
        const int fw = w + shift * k;
        fill_frame(frame, frame_mark, fw, h, comp);
        for (int z = 0; z < k; z++)
            for (int c = 0; c < comp; c++)
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        const int fx = x + shift * (k - 1 - z);
                        image->data[x + (size_t)w * (y + (size_t)h * (c + (size_t)comp * z))] =
                            frame->data[fx + (size_t)fw * (y + (size_t)h * c)];
                        if (c == 0)
                            mark->data[x + (size_t)w * (y + (size_t)h * z)] = frame_mark->data[fx + (size_t)fw * y];
                    }
        const size_t cube = (size_t)w * h * (k - 1);
        for (size_t i = 0; i < cube; i++) {
            flow->data[i] = shift;
            flow_i->data[i] = -shift;
        }
        darray_t *work = darrayClone(image);
        double total_ns = 0;
        for (auto _ : state) {
            memcpy(work->data, image->data, image->size);
            const auto start = std::chrono::steady_clock::now();
            const int result = colorize(work, mark, flow, flow_i, INNER, OUTER, scalexyz);
            total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            if (result != 0) {
                state.SkipWithError("colorize ran out of memory");
                break;
            }
            benchmark::DoNotOptimize(work->data[0]);
        }
        if (state.iterations() > 0)
            state.counters["s_per_call"] = total_ns / (double)state.iterations() / 1e9;
        darrayDestroy(work);
    } else {
        state.SkipWithError("no memory for the stack");
    }
    darrayDestroy(frame_mark);
    darrayDestroy(frame);
    darrayDestroy(flow_i);
    darrayDestroy(flow);
    darrayDestroy(mark);
    darrayDestroy(image);
}

BENCHMARK(BM_colorize_stack)
    ->ArgNames({"w", "h", "k", "comp", "scalexyz"})
    ->Args({160, 120, 8, 3, 0})
    ->Args({160, 120, 8, 3, 2})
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
        benchmark::RunSpecifiedBenchmarks("w:640|comp:3|versus_reference");
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
