// Redraw times of the frame view on a 1920 x 1080 grey frame at 100 %, the
// way the editor draws: the whole view (as after an edit or a view toggle),
// with the preview off and on, and the rectangle of one brush stamp (as a
// stroke redraws at every step). Each time includes composing the pixels
// and handing them to the X server, up to the server's reply.
//
// Needs an X display: run it under Xvfb, for example
//   Xvfb :5 -screen 0 2560x1600x24 & DISPLAY=:5 bench/gui/bench_frame_view
// A screen of that size shows the whole frame, as a user's would.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"

namespace {

const int frame_w = 1920, frame_h = 1080;

void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// A grey frame with gradients and shapes, as a binary PGM.
bool write_frame(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P5\n%d %d\n255\n", frame_w, frame_h);
    for (int y = 0; y < frame_h; y++)
        for (int x = 0; x < frame_w; x++) {
            double v = 60 + 120.0 * y / frame_h + 30 * std::sin(x * 0.01);
            const double dx = x - 1400, dy = y - 300;
            if (dx * dx + dy * dy < 150 * 150)
                v = 235;
            if (x > 300 && x < 700 && y > 500 && y < 900)
                v = 90 + (x - 300) / 8;
            std::fputc(static_cast<int>(v) & 255, f);
        }
    return std::fclose(f) == 0;
}

// Strokes in three colors over about a fifth of the frame.
void mark_strokes()
{
    for (int y = 0; y < frame_h; y++)
        for (int x = 0; x < frame_w; x++) {
            unsigned char v = 0;
            if (y % 60 < 7)
                v = 1;
            else if (x % 90 < 9)
                v = 2 + (y / 200) % 2;
            img_mark_buffer[static_cast<size_t>(y) * frame_w + x] = v;
        }
}

struct view_setup {
    std::string folder;
    bool ok = false;

    view_setup()
    {
        gchar *dir = g_dir_make_tmp("tintwell-bench-XXXXXX", nullptr);
        if (!dir)
            return;
        folder = dir;
        g_free(dir);
        const std::string frame = folder + "/frame0000.pgm";
        if (!write_frame(frame))
            return;
        create_main_window();
        pump();
        create_timeline(frame.c_str());
        if (!frame_list)
            return;
        create_image(frame_list[timeline_selected].filename);
        img_scale_x = img_scale_y = 16; // the screen may have lowered it
        create_or_reset_pixbuf(0);
        pump();
        if (!img_mark_buffer || !img_pixbuf)
            return;
        mark_strokes();
        mark_selected = 0; // red: the preview tints every pixel
        ok = true;
    }
    ~view_setup()
    {
        for (const char *side : {"/frame0000.pgm", "/sequence"})
            g_remove((folder + side).c_str());
        g_rmdir(folder.c_str());
    }
};

view_setup *setup;

void BM_full_redraw(benchmark::State &state)
{
    if (!setup->ok) {
        state.SkipWithError("no frame view");
        return;
    }
    preview = static_cast<int>(state.range(0));
    for (auto _ : state) {
        draw_image(0, 0, -1, -1);
        gdk_flush();
    }
    preview = 0;
    state.SetItemsProcessed(state.iterations() * frame_w * frame_h);
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frame_w * frame_h,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_full_redraw)->ArgName("preview")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One stamp of the brush and the redraw of its rectangle, as a stroke makes
// them; the pen sizes of the tool bar's 3 and 19 pixel pens.
void BM_brush_stamp(benchmark::State &state)
{
    if (!setup->ok) {
        state.SkipWithError("no frame view");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    preview = static_cast<int>(state.range(1));
    gint ww = 0, wh = 0;
    gdk_drawable_get_size(gtk_widget_get_window(img_drawing_area), &ww, &wh);
    const int k = size * img_scale_x / 16, side = 2 * size * img_scale_x / 16;
    int step = 0;
    for (auto _ : state) {
        const int x = 100 + (step * 7) % (ww - 200), y = 100 + (step * 3) % (wh - 200);
        step++;
        paint_brush(x, y, size, 1);
        draw_image(x - k + 1, y - k + 1, side, side);
        gdk_flush();
    }
    preview = 0;
}
BENCHMARK(BM_brush_stamp)
    ->ArgNames({"pen", "preview"})
    ->Args({2, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_frame_view needs an X display (DISPLAY)\n");
        return 1;
    }
    view_setup s;
    setup = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
