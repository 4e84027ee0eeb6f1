// The render of a 1920 x 1080 frame as Render > Colorize Image runs it: the
// input planes from the frame and its marks, the solver, the brightness and
// contrast pass, the conversion back to RGB and the finished pixbuf in a new
// Colorized window.
//
// BM_render times it, and tells the solver's share (solver_s) from the
// render's own work around it. BM_render_peak_memory measures, in a fresh process
// each time, how far the render raises the resident set above what the
// process held just before it (VmHWM after the render less VmRSS before,
// the high-water mark reset first), and the high-water mark of the bytes in
// live solver arrays; both are also given in frame planes (w x h doubles).
// bc:1 gives one marked entry a brightness, which adds the two extra planes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "gui/colorize.h"
#include "gui/image.h"
#include "lib/darray.h"
#include "src/mark.h"

namespace {

const int W = 1920;
const int H = 1080;
const double plane_bytes = 8.0 * W * H;

size_t array_bytes_peak = 0;
double solver_seconds = 0; // summed over the solver calls

} // namespace

// Link wrapper (see CMakeLists.txt): after each creation, the bytes of all
// live arrays; the peak can only be reached at a creation.
extern "C" darray_t *__real__Z13_darrayCreateiPKiPKci(int, const int *, const char *, int);
extern "C" darray_t *__wrap__Z13_darrayCreateiPKiPKci(int ndimensions, const int *dimension, const char *file,
                                                       int line)
{
    darray_t *array = __real__Z13_darrayCreateiPKiPKci(ndimensions, dimension, file, line);
    size_t live = 0;
    for (const darray_t *a = array_start; a; a = a->next)
        live += a->size;
    if (live > array_bytes_peak)
        array_bytes_peak = live;
    return array;
}

// Link wrapper: the time spent in the solver, to tell it from the render's
// own work around it.
extern "C" int __real__Z8colorizePK12double_arrayS1_S1_S1_iii(const darray_t *, const darray_t *,
                                                              const darray_t *, const darray_t *, int, int, int);
extern "C" int __wrap__Z8colorizePK12double_arrayS1_S1_S1_iii(const darray_t *image, const darray_t *mark,
                                                              const darray_t *flow, const darray_t *flow_i,
                                                              int inner, int outer, int scalexyz)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = __real__Z8colorizePK12double_arrayS1_S1_S1_iii(image, mark, flow, flow_i, inner, outer,
                                                                     scalexyz);
    solver_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

namespace {

void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// A loaded frame as the frame view leaves it: soft gradients with a few hard
// edges, and strokes five pixels wide every 120 rows and every 160 columns
// in the three default colors (about 7 % of the pixels marked).
void load_frame(bool bc)
{
    img_width = W;
    img_height = H;
    img_grey_buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(W) * H * 3));
    img_mark_buffer = static_cast<unsigned char *>(calloc(static_cast<size_t>(W) * H, 1));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const size_t i = static_cast<size_t>(y) * W + x;
            const bool edge = ((x / 97) + (y / 61)) % 2;
            const double lum = 0.3 + 0.2 * std::sin(x * 0.01) * std::cos(y * 0.013) + (edge ? 0.3 : 0.0);
            const unsigned char g = static_cast<unsigned char>(lum * 255);
            img_grey_buffer[3 * i] = img_grey_buffer[3 * i + 1] = img_grey_buffer[3 * i + 2] = g;
            if (y % 120 < 5 || x % 160 < 5)
                img_mark_buffer[i] = static_cast<unsigned char>(1 + (x / 160 + y / 120) % 3);
        }
    // Only the presence of a view pixbuf matters to the render.
    img_pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
    img_scale_x = img_scale_y = 16;
    snprintf(imgfile, sizeof imgfile, "/tmp/bench_frame0000.png");
    const unsigned char colors[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int e = 0; e < 3; e++) {
        mark_palette[e].r = colors[e][0];
        mark_palette[e].g = colors[e][1];
        mark_palette[e].b = colors[e][2];
        mark_palette[e].bright = 0.0f;
        mark_palette[e].contrast = 1.0f;
    }
    if (bc)
        mark_palette[1].bright = 0.3f;
}

void release_frame()
{
    free(img_grey_buffer);
    free(img_mark_buffer);
    g_object_unref(img_pixbuf);
    img_grey_buffer = img_mark_buffer = nullptr;
    img_pixbuf = nullptr;
}

GtkWidget *colorized_window()
{
    GtkWidget *found = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next) {
        const gchar *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && strcmp(title, "Colorized") == 0)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(list);
    return found;
}

// The render with the solver's progress lines kept off the console.
void render_quietly()
{
    fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    colorize_image();
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
}

void BM_render(benchmark::State &state)
{
    load_frame(state.range(0) != 0);
    solver_seconds = 0;
    for (auto _ : state) {
        render_quietly();
        state.PauseTiming();
        GtkWidget *window = colorized_window();
        if (window) {
            gtk_widget_destroy(window);
            pump();
        }
        state.ResumeTiming();
        if (!window) {
            state.SkipWithError("the render opened no window");
            break;
        }
    }
    release_frame();
    if (state.iterations() > 0)
        state.counters["solver_s"] = solver_seconds / static_cast<double>(state.iterations());
}

BENCHMARK(BM_render)->ArgName("bc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A /proc/self/status value in bytes ("VmRSS", "VmHWM"), or -1.
long status_bytes(const char *key)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0 && line[n] == ':') {
            kb = strtol(line + n + 1, nullptr, 10);
            break;
        }
    fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// The measuring process: prints "render-peak <rss bytes> <array bytes>".
int peak_child(bool bc)
{
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    load_frame(bc);
    pump();
    // Resets the high-water mark to the current resident set.
    bool reset = false;
    if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
        reset = fputs("5", f) >= 0;
        reset = fclose(f) == 0 && reset;
    }
    const long before = reset ? status_bytes("VmRSS") : status_bytes("VmHWM");
    array_bytes_peak = 0;
    render_quietly();
    const long peak = status_bytes("VmHWM");
    if (!colorized_window() || before < 0 || peak < 0)
        return 1;
    printf("render-peak %ld %zu\n", peak - before, array_bytes_peak);
    return 0;
}

void BM_render_peak_memory(benchmark::State &state)
{
    double rss = 0, arrays = 0;
    for (auto _ : state) {
        const std::string bc = std::to_string(state.range(0));
        gchar *argv[] = {const_cast<gchar *>("/proc/self/exe"), const_cast<gchar *>("--peak-child"),
                         const_cast<gchar *>(bc.c_str()), nullptr};
        gchar *out = nullptr;
        gint status = 0;
        long rss_bytes = 0;
        size_t array_bytes = 0;
        const bool ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                                      &status, nullptr);
        const char *line = ran && out ? strstr(out, "render-peak ") : nullptr;
        const bool ok = ran && status == 0 && line && sscanf(line, "render-peak %ld %zu", &rss_bytes, &array_bytes) == 2;
        g_free(out);
        if (!ok) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        rss = static_cast<double>(rss_bytes);
        arrays = static_cast<double>(array_bytes);
    }
    state.counters["peak_rss_MiB"] = rss / (1024.0 * 1024.0);
    state.counters["peak_rss_planes"] = rss / plane_bytes;
    state.counters["arrays_MiB"] = arrays / (1024.0 * 1024.0);
    state.counters["arrays_planes"] = arrays / plane_bytes;
}

BENCHMARK(BM_render_peak_memory)
    ->ArgName("bc")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// A run without arguments leaves out the brightness and contrast cases (four
// solved components, about twice as long) so that it stays short;
// --benchmark_filter=. runs every case.
int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--peak-child") == 0)
        return peak_child(strcmp(argv[2], "0") != 0);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bench_render needs an X display (DISPLAY)\n");
        return 1;
    }
    const bool defaults = argc == 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (defaults) {
        printf("(the bc:1 cases left out; --benchmark_filter=. runs them)\n");
        benchmark::RunSpecifiedBenchmarks("bc:0");
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
