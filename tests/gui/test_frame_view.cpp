// The frame view: loading a frame with its marks, fitting the zoom to the
// screen, and composing the view (bands, zoom, marks, highlight, preview,
// the rendered view and its placeholder).

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gui/fill.h"
#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "src/mark.h"
#include "src/yuv.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"
#include "tests/src/blank_png.h"

namespace {

// Neighbouring pixels never share a color: one column further adds 2 to red and 1 to blue, one row
// further adds 4 to green and 3 to blue, each modulo 256. A view shifted by a single pixel or
// scaled wrongly therefore shows up in a comparison. Pixel (3, 0), for example, is {6, 0, 3}.
rgb frame_color(int x, int y) { return {(x * 2) % 256, (y * 4) % 256, (x + y * 3) % 256}; }

rgb background()
{
    // The bands take the style's color for the widget's present state, so the state is asked for
    // at each call. GdkColor holds 16 bits a channel and the shift keeps the upper 8, to compare
    // with pixbuf bytes.
    GtkStyle *style = gtk_widget_get_style(img_drawing_area);
    const GdkColor &c = style->bg[gtk_widget_get_state(img_drawing_area)];
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
}

// What the image view's window shows now.
struct screen_shot {
    // Owned: the constructor receives a new reference and the destructor drops it. Keep a shot in
    // one place and pass it by reference, since a plain copy would release the same pixbuf twice.
    GdkPixbuf *pixbuf = nullptr;
    int width = 0, height = 0;
    screen_shot()
    {
        // Drawing requests may still be on their way to the X server. The flush waits until they
        // are carried out, so that the capture does not read the window as it was before them.
        gdk_flush();
        GdkWindow *window = gtk_widget_get_window(img_drawing_area);
        gdk_drawable_get_size(window, &width, &height);
        // With no destination given, GDK allocates a pixbuf of the window's full size, so
        // coordinates in the shot are window coordinates and include the bands around the frame.
        pixbuf = gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, width, height);
        EXPECT_NE(pixbuf, nullptr);
    }
    ~screen_shot()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
    rgb at(int x, int y) const { return pixbuf_pixel(pixbuf, x, y); }
};

// Gives the view's pixbuf a color that the drawing under test would not produce, so the pixels
// still holding it afterwards are those the drawing left alone.
void fill_pixbuf(GdkPixbuf *p, rgb c)
{
    for (int y = 0; y < gdk_pixbuf_get_height(p); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(p); x++) {
            // Rows may be padded, so a row starts at y times the rowstride and not at y times the
            // width. The factor 3 holds for pixbufs without an alpha channel only.
            guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 3;
            px[0] = static_cast<guchar>(c.r);
            px[1] = static_cast<guchar>(c.g);
            px[2] = static_cast<guchar>(c.b);
        }
}

int pixbuf_count(GdkPixbuf *p, rgb c)
{
    int n = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(p); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(p); x++)
            n += pixbuf_pixel(p, x, y) == c;
    return n;
}

// ----------------------------------------------------------------------------
// Placing and zooming the frame

TEST_F(Editor, ExposeShowsTheFrameCentredBetweenBands)
{
    // The window's size depends on the layout, so the frame's size is derived from it. With ww =
    // 800 the width becomes 41 and the surplus 759; with ww = 801 it stays 40 and the surplus is
    // 761. Both are odd.
    gint ww = 0, wh = 0;
    gdk_drawable_get_size(gtk_widget_get_window(img_drawing_area), &ww, &wh);
    // An odd surplus each way: the extra pixel goes right and below.
    const int w = 40 + (ww - 40 + 1) % 2, h = 30 + (wh - 30 + 1) % 2;
    write_color(folder / "f.ppm", w, h, frame_color);
    open_frames(folder / "f.ppm");
    ASSERT_NE(img_pixbuf, nullptr);

    screen_shot shot;
    ASSERT_EQ(shot.width, ww);
    ASSERT_EQ(shot.height, wh);
    // The division rounds down, which puts the odd pixel right and below: a surplus of 759 gives
    // 379 on the left and 380 on the right.
    const int left = (ww - w) / 2, top = (wh - h) / 2;
    EXPECT_EQ(ww - w - left, left + 1);
    EXPECT_EQ(wh - h - top, top + 1);
    const rgb bg = background();
    // Mismatches are counted and checked once, so a misplaced frame fails with one number instead
    // of a message for each pixel of the window.
    int wrong = 0;
    for (int y = 0; y < wh; y++)
        for (int x = 0; x < ww; x++) {
            const bool inside = x >= left && x < left + w && y >= top && y < top + h;
            wrong += shot.at(x, y) != (inside ? frame_color(x - left, y - top) : bg);
        }
    EXPECT_EQ(wrong, 0);
}

// Scales are in sixteenths: 16 is 100 %, 4 is 25 % and 64 is 400 %. The two differ under field
// zoom, where the rows are stretched twice as much as the columns.
struct zoom_case {
    int scale_x, scale_y;
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter. Without
// it a failure would show the struct's raw bytes.
void PrintTo(const zoom_case &z, std::ostream *os) { *os << z.scale_x << "/" << z.scale_y; }

class Zoom : public Editor, public ::testing::WithParamInterface<zoom_case> {};

TEST_P(Zoom, NearestNeighbour)
{
    const zoom_case &z = GetParam();
    // 101 and 61 are odd, so the scales below 100 % do not divide them evenly and the rounding of
    // the view's size is tested too.
    write_color(folder / "f.ppm", 101, 61, frame_color);
    open_frames(folder / "f.ppm");
    img_scale_x = z.scale_x;
    img_scale_y = z.scale_y;
    // The pixbuf is sized for the scales at the time it is made. After a change of scale it has to
    // be made again before draw_image can compose the frame at the new size.
    create_or_reset_pixbuf(0);
    pump();
    draw_image(0, 0, -1, -1);

    ASSERT_NE(img_pixbuf, nullptr);
    // Sizes round down: at scale 12 the view is 101 * 12 / 16 = 75 wide and 61 * 12 / 16 = 45
    // high. A last column or row that would be covered only in part is left out.
    const int zw = 101 * z.scale_x / 16, zh = 61 * z.scale_y / 16;
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), zw);
    EXPECT_EQ(gdk_pixbuf_get_height(img_pixbuf), zh);
    gint rw = 0, rh = 0;
    gtk_widget_get_size_request(img_drawing_area, &rw, &rh);
    EXPECT_EQ(rw, zw);
    EXPECT_EQ(rh, zh);
    // Each view pixel is traced back to one image pixel with the same rounding down. At scale 12
    // the view columns 0, 1, 2, 3 show the image columns 0, 1, 2, 4, so column 3 is skipped and
    // nothing is blended.
    int wrong = 0;
    for (int q = 0; q < zh; q++)
        for (int p = 0; p < zw; p++)
            wrong += pixbuf_pixel(img_pixbuf, p, q) !=
                     frame_color(p * 16 / z.scale_x, q * 16 / z.scale_y);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Zoom,
                         ::testing::Values(zoom_case{4, 4}, zoom_case{8, 8}, zoom_case{12, 12},
                                           zoom_case{32, 32}, zoom_case{64, 64},
                                           zoom_case{16, 32}, zoom_case{12, 24}, zoom_case{4, 8}),
                         [](const ::testing::TestParamInfo<zoom_case> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // slash that PrintTo writes cannot be used here; the case 16/32 is
                             // named 16_32.
                             return std::to_string(info.param.scale_x) + "_" +
                                    std::to_string(info.param.scale_y);
                         });

TEST_F(Editor, ZoomExamples)
{
    write_color(folder / "f.ppm", 8, 4, frame_color);
    open_frames(folder / "f.ppm");
    img_scale_x = img_scale_y = 4; // view column p shows image column 4p
    create_or_reset_pixbuf(0);
    draw_image(0, 0, -1, -1);
    // At 25 % the 8 by 4 frame gives a view of 2 by 1, so this is its last pixel.
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 1, 0), frame_color(4, 0));
    img_scale_x = img_scale_y = 32; // columns 2k and 2k + 1 show column k
    create_or_reset_pixbuf(0);
    draw_image(0, 0, -1, -1);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 6, 0), frame_color(3, 0));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 7, 0), frame_color(3, 0));
    img_scale_x = 16; // field zoom at 100 %: each row fills two view rows
    img_scale_y = 32;
    create_or_reset_pixbuf(0);
    draw_image(0, 0, -1, -1);
    // View rows 4 and 5 both come from image row 2, as 4 * 16 / 32 and 5 * 16 / 32 both round down
    // to 2, while column 5 stays column 5.
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 5, 4), frame_color(5, 2));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 5, 5), frame_color(5, 2));
}

// A frame 1 to 3 pixels wide has no view at 25 %; everything of it is still
// released with it.
TEST_F(Editor, TooNarrowAtQuarterZoomHasNoView)
{
    // Set before the load, so that the frame is opened at this scale: 3 * 4 / 16 rounds down to a
    // width of 0, while the height is 40 * 4 / 16 = 10.
    img_scale_x = img_scale_y = 4;
    write_grey(folder / "f0000.pgm", 3, 40);
    write_grey(folder / "f0001.pgm", 3, 40);
    open_frames(folder / "f0000.pgm");
    EXPECT_EQ(img_pixbuf, nullptr);
    EXPECT_NE(img_grey_buffer, nullptr);
    ASSERT_NE(img_mark_buffer, nullptr);
    gint rw = -1, rh = -1;
    gtk_widget_get_size_request(img_drawing_area, &rw, &rh);
    EXPECT_LE(rw, 1); // the toolkit stores a request of 0 as 1
    EXPECT_EQ(rh, 10);
    draw_image(0, 0, -1, -1); // nothing to draw
    // The undo copy depends on the mark buffer and not on the view, so it succeeds here. It also
    // gives the next load an undo slot to release.
    copy_mark_to_undo();
    EXPECT_EQ(undo_num, 1);

    // The rendered view's placeholder takes nothing of it over.
    rendered = 1;
    // No colorized file exists for this frame, so with the rendered view on the load falls back to
    // the placeholder.
    create_image(frame_list[0].filename);
    EXPECT_EQ(img_grey_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer, nullptr);
    EXPECT_EQ(undo_num, 0);
    EXPECT_EQ(undo_current, 0);
    for (unsigned char *slot : img_mark_buffer_undo)
        EXPECT_EQ(slot, nullptr);
    // The placeholder is 16 pixels wide, so even at 25 % it has a view, 16 * 4 / 16 = 4 pixels
    // wide.
    EXPECT_EQ(img_width, 16);
    ASSERT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 4);
    rendered = 0;
}

// Pixels of the image view that show something other than its background.
int drawn_pixels()
{
    // Pending exposes are handled first; otherwise the shot could still hold what the window
    // showed before the last change.
    pump();
    screen_shot shot;
    // A frame pixel that happens to have the background's color is not counted. The result
    // therefore tells an empty view from a drawn one, but is not the frame's area.
    const rgb bg = background();
    int drawn = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            drawn += shot.at(x, y) != bg;
    return drawn;
}

TEST_F(Editor, FrameThatCannotBeReadLeavesNoFrame)
{
    write_color(folder / "f0000.ppm", 200, 150, frame_color);
    write_file(folder / "f0001.ppm", "P6 broken");
    open_frames(folder / "f0000.ppm");
    // Proves that the first frame really was on the screen, without which the count of 0 at the
    // end would say nothing.
    ASSERT_GT(drawn_pixels(), 0);
    const std::string label = gtk_label_get_text(img_label);
    {
        // Set up before the call that raises the dialog, so that the answer is ready when it
        // appears. The same order holds wherever a load is expected to fail.
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        create_image((folder / "f0001.ppm").c_str());
        EXPECT_EQ(answer.seen().text, "Failed to load grey image '" + (folder / "f0001.ppm") + "'");
    }
    EXPECT_EQ(img_pixbuf, nullptr);
    EXPECT_EQ(img_grey_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer, nullptr);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(gtk_label_get_text(img_label), label);
    // Calling create_image directly leaves the widget's size request and the label as the frame
    // before had set them; only the picture and its buffers go.
    gint rw = 0, rh = 0;
    gtk_widget_get_size_request(img_drawing_area, &rw, &rh);
    EXPECT_EQ(rw, 200);
    EXPECT_EQ(rh, 150);
    // The user sees an empty view: nothing of the frame before is left.
    EXPECT_EQ(drawn_pixels(), 0);
}

// A frame too large to open, or one that is not a raster image, is
// refused with the reason, quickly and without taking the editor's memory;
// the frame before keeps its unsaved marks.
TEST_F(Editor, RefusedFrameSaysWhyAndTheWorkIsKept)
{
    // The drawing has a frame's usual size and refers to a readable frame in the same folder, so a
    // loader that rendered it would show a plausible picture instead of failing.
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"150\">"
        "<image xlink:href=\"" + (folder / "f0002.ppm") + "\" width=\"200\" height=\"150\"/></svg>\n";
    const struct {
        const char *what;
        std::string content, reason_start;
    } cases[] = {
        {"bomb", files_test::blank_png(40000, 40000, 1, 0), "the image is too large to open"},
        {"drawing", svg, "the file holds SVG (Scalable Vector Graphics)"},
    };
    write_color(folder / "f0000.ppm", 200, 150, frame_color);
    write_color(folder / "f0002.ppm", 200, 150, frame_color);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The contents change while the name keeps its .ppm ending, so the refusal has to come
        // from what the file holds.
        write_file(folder / "f0001.ppm", c.content);
        // Going to the next frame saves this frame's marks, so the first case leaves a file
        // behind. Without removing it the second case would start with marks already painted.
        std::remove((folder / "f0000.ppm_marked").c_str());
        open_frames(folder / "f0000.ppm");
        ASSERT_EQ(timeline_frames, 3);
        send_crossing(img_drawing_area, true);
        // The frame is centred in the window, so the offsets turn image coordinates into window
        // coordinates: the stroke runs from image pixel (50, 40) to (90, 60).
        const view_geometry g = view_geometry_now();
        send_button_press(img_drawing_area, g.x_offset + 50, g.y_offset + 40, 1);
        send_motion(img_drawing_area, g.x_offset + 90, g.y_offset + 60, GDK_BUTTON1_MASK);
        send_motion(img_drawing_area, g.x_offset + 90, g.y_offset + 60, 0);
        ASSERT_EQ(anything_modified, 1);
        // A copy is needed, because the buffer is released when the next frame is loaded.
        const std::string marks(img_mark_buffer, img_mark_buffer + 200 * 150);
        // Makes sure that the stroke left marks. Comparing two empty buffers later would pass
        // without showing that any work was kept.
        ASSERT_NE(marks, std::string(200 * 150, '\0'));
        {
            answer_next_dialog answer(GTK_RESPONSE_CLOSE);
            EXPECT_TRUE(send_key(GDK_KEY_Right));
            const std::string text = answer.seen().text;
            const std::string head = "Failed to load grey image '" + (folder / "f0001.ppm") + "':\n";
            // Only the start of the message is compared: the fixed head with the file name, then
            // the beginning of the reason, whose remaining words are left open.
            EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
            EXPECT_EQ(text.compare(head.size(), c.reason_start.size(), c.reason_start), 0) << text;
        }
        EXPECT_EQ(img_pixbuf, nullptr);
        EXPECT_EQ(img_grey_buffer, nullptr);
        {
            no_dialog_expected quiet;
            EXPECT_TRUE(send_key(GDK_KEY_Left));
        }
        ASSERT_NE(img_mark_buffer, nullptr);
        EXPECT_TRUE(std::string(img_mark_buffer, img_mark_buffer + 200 * 150) == marks);
        // The marks file is the buffer byte for byte, one byte a pixel, so both can be compared
        // with the same string.
        EXPECT_TRUE(read_file(folder / "f0000.ppm_marked") == marks);
    }
}

// After a frame fails to load, every way to another frame still works, the
// label names the frame the strip shows selected, and the empty view takes
// no edit.
TEST_F(Editor, AFrameThatFailedToLoadCanBeLeft)
{
    for (int i : {0, 2, 3})
        write_color(folder / ("f000" + std::to_string(i) + ".ppm"), 200, 150, frame_color);
    write_file(folder / "f0001.ppm", "P6 broken");
    open_frames(folder / "f0000.ppm");
    ASSERT_EQ(timeline_frames, 4);
    send_crossing(img_drawing_area, true);

    const std::string failed = "Failed to load grey image '" + (folder / "f0001.ppm") + "'";
    // Works from either side of frame 1, so the caller picks the key that leads there. The failed
    // load still moves the selection and the label.
    auto to_the_failed_frame = [&](guint key) {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        EXPECT_TRUE(send_key(key));
        EXPECT_EQ(answer.seen().text, failed);
        EXPECT_EQ(timeline_selected, 1);
        EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 1: f0001.ppm");
        // A frame takes 10 pixels of the strip, so x = 15 lies in frame 1 and x = 5 in frame 0.
        // The selected frame is the lighter of the two.
        EXPECT_EQ(pixbuf_pixel(timeline_pixbuf, 15, 5), (rgb{150, 150, 150}));
        EXPECT_EQ(pixbuf_pixel(timeline_pixbuf, 5, 5), (rgb{100, 100, 100}));
        EXPECT_EQ(drawn_pixels(), 0);
    };
    // The guard makes an unexpected dialog a failure, so leaving must work without a further
    // message about the frame that could not be read.
    auto leave = [&](guint key, int selected) {
        no_dialog_expected quiet;
        EXPECT_TRUE(send_key(key));
        EXPECT_EQ(timeline_selected, selected);
        EXPECT_EQ(std::string(imgfile), folder / ("f000" + std::to_string(selected) + ".ppm"));
        EXPECT_GT(drawn_pixels(), 0);
    };

    to_the_failed_frame(GDK_KEY_Right);
    // Painting on the empty view changes nothing, so nothing is modified
    // and there is nothing to save.
    send_button_press(img_drawing_area, 100, 100, 1);
    send_motion(img_drawing_area, 120, 110, GDK_BUTTON1_MASK);
    send_motion(img_drawing_area, 120, 110, 0);
    EXPECT_EQ(anything_modified, 0);
    leave(GDK_KEY_Right, 2);

    to_the_failed_frame(GDK_KEY_Left);
    leave(GDK_KEY_Left, 0);

    to_the_failed_frame(GDK_KEY_Right);
    leave(GDK_KEY_Home, 0);

    to_the_failed_frame(GDK_KEY_Right);
    {
        no_dialog_expected quiet;
        // x = 35 falls in the fourth cell of the strip, 35 / 10 = 3, which is frame 3.
        send_button_press(timeline_drawing_area, 35, 5, 1);
        EXPECT_EQ(timeline_selected, 3);
        EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 3: f0003.ppm");
        EXPECT_GT(drawn_pixels(), 0);
    }
    // The edits on the empty view changed nothing, so leaving the frame wrote neither marks for it
    // nor a palette.
    EXPECT_FALSE(file_exists(folder / "f0001.ppm_marked"));
    EXPECT_FALSE(file_exists(folder / "f0000.ppm_palette"));
}

// A frame that failed to load has no size of its own: a zoom makes no view
// of the frame before, and the keyframe toggle takes it as not shown.
TEST_F(Editor, FailedFrameHasNoSizeForZoomOrKeyframe)
{
    for (int i : {0, 2})
        write_color(folder / ("f000" + std::to_string(i) + ".ppm"), 200, 150, frame_color);
    write_file(folder / "f0001.ppm", "not an image");
    open_frames(folder / "f0000.ppm");
    ASSERT_EQ(timeline_frames, 3);
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        // The arguments are the frame to leave and the frame to go to. The move itself counts as
        // done, with a result of 1, even though the new frame cannot be loaded.
        ASSERT_EQ(timeline_select_and_save(0, 1), 1);
        EXPECT_EQ(answer.seen().text, "Failed to load grey image '" + (folder / "f0001.ppm") + "'");
    }
    EXPECT_EQ(img_width, 0);
    EXPECT_EQ(img_height, 0);

    no_dialog_expected quiet;
    GtkWidget *zoom_in = tool_button("Zoom in");
    ASSERT_NE(zoom_in, nullptr);
    gtk_button_clicked(GTK_BUTTON(zoom_in));
    pump();
    // One zoom step adds 4 sixteenths, so 100 % becomes 125 %. The scale changes even when there
    // is no frame to show at it.
    EXPECT_EQ(img_scale_x, 20);
    EXPECT_EQ(img_pixbuf, nullptr);
    gint rw = -1, rh = -1;
    gtk_widget_get_size_request(img_drawing_area, &rw, &rh);
    EXPECT_LE(rw, 1); // the toolkit stores a request of 0 as 1
    EXPECT_LE(rh, 1);
    EXPECT_EQ(drawn_pixels(), 0);

    toggle_keyframe();
    EXPECT_EQ(frame_list[1].keyframe, 0);
    EXPECT_EQ(anything_modified, 0);

    // The next frame shows at the new zoom.
    ASSERT_EQ(timeline_select_and_save(1, 2), 1);
    ASSERT_NE(img_pixbuf, nullptr);
    // 200 * 20 / 16 = 250, so the step taken on the empty view was kept for this frame.
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 250);
    EXPECT_GT(drawn_pixels(), 0);
}

// ----------------------------------------------------------------------------
// Drawing rectangles

TEST_F(Editor, FullRedrawOfATallWindow)
{
    gtk_window_resize(GTK_WINDOW(main_window), 400, 1000);
    write_color(folder / "f.ppm", 30, 20, frame_color);
    open_frames(folder / "f.ppm");
    // The resize is carried out by the window system in its own time, so the test waits until the
    // view really is higher than wide.
    pump_until([] {
        GtkAllocation a;
        gtk_widget_get_allocation(img_drawing_area, &a);
        return a.height > a.width;
    });
    screen_shot before;
    ASSERT_GT(before.height, before.width);

    // Red in frame_color is always even, so a pixel with red 1 cannot come from the frame. The
    // count of this color is exactly the number of pixels not composed since.
    fill_pixbuf(img_pixbuf, {1, 2, 3});
    // A width and height of -1 ask for the whole view.
    draw_image(0, 0, -1, -1);
    EXPECT_EQ(pixbuf_count(img_pixbuf, {1, 2, 3}), 0) << "the whole frame is composed again";
    screen_shot after;
    const view_geometry g = view_geometry_now();
    EXPECT_EQ(after.at(g.x_offset + 29, g.y_offset + 19), frame_color(29, 19));
    EXPECT_EQ(after.at(after.width - 1, after.height - 1), background());
    EXPECT_EQ(after.at(0, 0), background());

    // A rectangle wholly in a band draws the band alone.
    fill_pixbuf(img_pixbuf, {1, 2, 3});
    // The first rectangle is the band left of the frame over the full height. The second begins 3
    // rows above the window's lower edge and is 10 high, so it also reaches past the window.
    draw_image(0, 0, g.x_offset, after.height);
    draw_image(0, after.height - 3, after.width, 10);
    EXPECT_EQ(pixbuf_count(img_pixbuf, {1, 2, 3}), 30 * 20);
    // A rectangle across the frame's corner composes only its part.
    draw_image(g.x_offset - 5, g.y_offset - 5, 8, 7);
    // Of the 8 columns 5 lie in the band and 3 on the frame, and of the 7 rows 5 and 2, so 3 * 2 =
    // 6 pixels are composed. Pixel (2, 1) is the last of them and (3, 1) the first left alone.
    EXPECT_EQ(pixbuf_count(img_pixbuf, {1, 2, 3}), 30 * 20 - 3 * 2);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 2, 1), frame_color(2, 1));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 3, 1), (rgb{1, 2, 3}));
}

// ----------------------------------------------------------------------------
// Marks, highlight and preview

class Composing : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        write_color(folder / "f0000.ppm", 20, 10, frame_color);
        write_color(folder / "f0001.ppm", 20, 10, frame_color);
        open_frames(folder / "f0000.ppm");
        // A failed assertion in SetUp keeps the test body from running, so the tests can write to
        // the mark buffer without checking it again.
        ASSERT_NE(img_mark_buffer, nullptr);
        // The numbers after the color are brightness and contrast; 0 and 1 leave the luminance as
        // it is.
        mark_palette[0] = {10, 20, 30, 0, 1, "a"};
        mark_palette[2] = {40, 50, 60, 0, 1, "b"};
        mark_palette[6] = {70, 80, 90, 0, 1, "c"};
        // A mark stores its palette index plus one, since 0 means no mark: the values 1, 3 and 7
        // stand for the entries 0, 2 and 6. mark_selected is the index itself, so 2 selects the
        // marks of value 3.
        set_mark(1, 1, 1);
        set_mark(2, 1, 3);
        set_mark(3, 1, 7);
        mark_selected = 2;
    }
    static void set_mark(int x, int y, int value)
    {
        // Writes the buffer alone: nothing is redrawn, no undo step is made and anything_modified
        // stays as it is.
        img_mark_buffer[y * img_width + x] = static_cast<unsigned char>(value);
    }
    static rgb shown(int x, int y)
    {
        // Composes the whole view again on each call, so a changed mark or switch such as
        // highlight shows at once. At 100 % view and image coordinates are the same.
        draw_image(0, 0, -1, -1);
        return pixbuf_pixel(img_pixbuf, x, y);
    }
};

TEST_F(Composing, MarksInPaletteOrHighlightColors)
{
    EXPECT_EQ(shown(0, 1), frame_color(0, 1));
    EXPECT_EQ(shown(1, 1), (rgb{10, 20, 30}));
    EXPECT_EQ(shown(2, 1), (rgb{40, 50, 60}));
    EXPECT_EQ(shown(3, 1), (rgb{70, 80, 90}));
    highlight = 1;
    // Highlight ignores the palette: the marks of the selected entry turn red and the other marks
    // dark blue, while unmarked pixels keep the frame's color.
    EXPECT_EQ(shown(1, 1), (rgb{0, 0, 128}));
    EXPECT_EQ(shown(2, 1), (rgb{255, 0, 0}));
    EXPECT_EQ(shown(3, 1), (rgb{0, 0, 128}));
    EXPECT_EQ(shown(4, 1), frame_color(4, 1));
    highlight = 0;
}

// The preview as defined: the pixel's luminance under the entry's contrast
// and brightness, with the entry's chroma (or its own for a white entry),
// through the levels, bytes truncated.
rgb preview_of(rgb in, const struct mark_palette &e)
{
    double y, u, v, pu, pv, py;
    rgb2yuv_pixle(in.r / 255.0, in.g / 255.0, in.b / 255.0, &y, &u, &v);
    rgb2yuv_pixle(e.r / 255.0, e.g / 255.0, e.b / 255.0, &py, &pu, &pv);
    // Contrast turns around the middle grey and brightness is added after it. A luminance of 0.7
    // with contrast 1.5 and brightness 0.1 becomes 0.2 * 1.5 + 0.5 + 0.1 = 0.9. The clamp comes
    // next, before the chroma is joined, so an overshoot cannot reach the conversion.
    y = (y - 0.5) * e.contrast + 0.5 + e.bright;
    y = std::min(1.0, std::max(0.0, y));
    const bool white = e.r == 255 && e.g == 255 && e.b == 255;
    double r, g, b;
    // The black and white levels are globals that take effect in this conversion, so a test must
    // call preview_of while they still have the values the view was drawn with.
    yuv2rgb_pixle(y, white ? u : pu, white ? v : pv, &r, &g, &b);
    // The cast drops the fraction instead of rounding: 0.999 * 255 = 254.745 becomes 254. The view
    // has to truncate likewise, as the tests compare exactly.
    auto byte = [](double c) { return std::min(255, std::max(0, static_cast<int>(c * 255))); };
    return {byte(r), byte(g), byte(b)};
}

struct preview_case {
    const char *name;
    struct mark_palette entry;
    double black, white;
};

void PrintTo(const preview_case &c, std::ostream *os) { *os << c.name; }

class Preview : public Composing, public ::testing::WithParamInterface<preview_case> {};

TEST_P(Preview, ShowsTheSelectedEntryOnEveryPixel)
{
    const preview_case &c = GetParam();
    // SetUp selected entry 2, so replacing it changes both the preview and the color of the mark
    // at (2, 1).
    mark_palette[2] = c.entry;
    black_level = c.black;
    white_level = c.white;
    preview = 1;
    draw_image(0, 0, -1, -1);
    int wrong = 0;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++) {
            const int mark = img_mark_buffer[y * 20 + x];
            // Marked pixels show their entry's plain color, untouched by the preview's contrast
            // and brightness; the other pixels get the previewed color.
            const rgb want = mark ? rgb{mark_palette[mark - 1].r, mark_palette[mark - 1].g,
                                        mark_palette[mark - 1].b}
                                  : preview_of(frame_color(x, y), c.entry);
            wrong += pixbuf_pixel(img_pixbuf, x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    preview = 0;
    // The levels outlive the test, so they go back to 0 and 1, the full range. This must follow
    // the loop, whose expected colors depend on them.
    black_level = 0;
    white_level = 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preview,
    ::testing::Values(preview_case{"Red", {255, 0, 0, 0, 1, "red"}, 0, 1},
                      preview_case{"BlueBrighterMoreContrast", {0, 0, 255, 0.1f, 1.5f, ""}, 0, 1},
                      preview_case{"GreenUnderLevels", {0, 200, 0, -0.2f, 0.5f, ""}, 0.1, 0.8},
                      preview_case{"WhiteKeepsTheChroma", {255, 255, 255, 0, 1, ""}, 0, 1},
                      preview_case{"WhiteWithContrast", {255, 255, 255, 0.05f, 2, ""}, 0.2, 1}),
    [](const ::testing::TestParamInfo<preview_case> &info) { return std::string(info.param.name); });

// The same on a grey frame, whose colors the view works out once per value.
TEST_F(Editor, PreviewOfAGreyFrame)
{
    // Each row holds all 256 grey values once, shifted by 97 per row. Value 0 stands at column 0
    // in row 0, column 159 in row 1 and column 62 in row 2, so a color kept per value is used
    // again at other places.
    write_grey(folder / "g.pgm", 256, 3, [](int x, int y) { return (x + y * 97) % 256; });
    open_frames(folder / "g.pgm");
    mark_palette[0] = {200, 120, 40, 0.1f, 1.2f, "amber"};
    mark_selected = 0;
    preview = 1;
    draw_image(0, 0, -1, -1);
    int wrong = 0;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 256; x++) {
            const int grey = (x + y * 97) % 256;
            wrong += pixbuf_pixel(img_pixbuf, x, y) != preview_of({grey, grey, grey}, mark_palette[0]);
        }
    EXPECT_EQ(wrong, 0);
    preview = 0;
}

TEST_F(Composing, WhiteEntryPreviewKeepsEachPixelsColor)
{
    mark_palette[2] = {255, 255, 255, 0, 1, "white"};
    fade_level = 0; // dark pixels would otherwise fade to grey
    preview = 1;
    draw_image(0, 0, -1, -1);
    // Row 5 has no marks, so only the preview is seen. The way to luminance and chroma and back
    // ends in a truncation, hence the tolerance of 1.
    for (int x : {0, 7, 19}) {
        const rgb want = frame_color(x, 5), got = pixbuf_pixel(img_pixbuf, x, 5);
        EXPECT_NEAR(got.r, want.r, 1);
        EXPECT_NEAR(got.g, want.g, 1);
        EXPECT_NEAR(got.b, want.b, 1);
    }
    preview = 0;
    fade_level = 0.2;
}

// ----------------------------------------------------------------------------
// The rendered view

rgb colorized_color(int x, int y) { return {255 - x, 100, 10 + y}; }

class Rendered : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        write_grey(folder / "f0000.pgm", 20, 10, 90);
        write_grey(folder / "f0001.pgm", 20, 10, 90);
        // One byte a pixel for 20 by 10 pixels. Byte 5 * 20 + 4 = 104 marks pixel (4, 5) with
        // entry 0.
        std::string marks(200, '\0');
        marks[5 * 20 + 4] = 1;
        write_file(folder / "f0000.pgm_marked", marks);
        mark_palette[0] = {10, 20, 30, 0, 1, "a"};
        mark_selected = 0;
    }
    // Runs also when a test stops at a failed assertion, so the rendered view and the preview
    // cannot stay on for the next test.
    void TearDown() override
    {
        rendered = 0;
        preview = 0;
    }
};

TEST_F(Rendered, ColorizedFrameWithTheGreyFramesMarks)
{
    // The colorized frame is found under the grey frame's name with colorized_ in front, while the
    // marks file keeps the grey frame's own name.
    write_color(folder / "colorized_f0000.pgm", 20, 10, colorized_color);
    rendered = 1;
    no_dialog_expected quiet;
    open_frames(folder / "f0000.pgm");
    EXPECT_EQ(std::string(imgfile), folder / "colorized_f0000.pgm");
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(frame_list[0].marked, 1);
    draw_image(0, 0, -1, -1);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 3, 5), colorized_color(3, 5));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 4, 5), (rgb{10, 20, 30}));
    // With the preview as well: the frame exactly as stored, no marks.
    preview = 1;
    draw_image(0, 0, -1, -1);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 3, 5), colorized_color(3, 5));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 4, 5), colorized_color(4, 5));
}

TEST_F(Rendered, MissingColorizedFrameShowsABlackPlaceholder)
{
    open_frames(folder / "f0000.pgm");
    // Makes an undo step, so that the undo_num of 0 below shows that the placeholder cleared it.
    copy_mark_to_undo();
    rendered = 1;
    img_scale_x = img_scale_y = 64;
    no_dialog_expected quiet;
    // Selecting the frame that is already shown loads it again, now for the rendered view.
    ASSERT_EQ(timeline_select_and_save(0, 0), 1);
    pump();
    EXPECT_EQ(img_grey_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer, nullptr);
    EXPECT_EQ(undo_num, 0);
    EXPECT_EQ(frame_list[0].marked, 1) << "the placeholder reads no marks";
    ASSERT_NE(img_pixbuf, nullptr);
    // The placeholder's 16 pixels at 400 % make 16 * 64 / 16 = 64.
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(img_pixbuf), 64);
    EXPECT_EQ(pixbuf_count(img_pixbuf, {0, 0, 0}), 64 * 64);

    screen_shot shot;
    const view_geometry g = view_geometry_now();
    EXPECT_EQ(g.x_offset, (shot.width - 64) / 2);
    EXPECT_EQ(shot.at(g.x_offset, g.y_offset), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(g.x_offset + 63, g.y_offset + 63), (rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(g.x_offset - 1, g.y_offset), background());
    EXPECT_EQ(shot.at(g.x_offset + 64, g.y_offset + 63), background());

    // Nothing to edit and nothing written over the grey frame's marks.
    paint_brush(g.x_offset + 8, g.y_offset + 8, 3, 1);
    fill(g.x_offset + 8, g.y_offset + 8, 0);
    copy_mark_to_undo();
    EXPECT_EQ(anything_modified, 0) << "there is nothing to change";
    anything_modified = 1; // a palette edit, say
    const std::string marks = read_file(folder / "f0000.pgm_marked");
    // anything_modified makes this move save. The placeholder has no mark buffer, so the marks
    // file must come through unchanged.
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked"), marks);
}

// A colorized frame rendered under field zoom is twice as high as its grey
// frame: it is shown without marks, and its marks are never saved at its
// size.
TEST_F(Rendered, ColorizedFrameOfAnotherSizeIsShownWithoutMarks)
{
    write_color(folder / "colorized_f0000.pgm", 20, 20, colorized_color);
    write_color(folder / "colorized_f0001.pgm", 20, 20, colorized_color);
    rendered = 1;
    no_dialog_expected quiet;
    open_frames(folder / "f0000.pgm");
    EXPECT_EQ(img_height, 20);
    // The marks file holds 200 bytes and this frame has 400 pixels, so the marks do not fit it and
    // no buffer is kept. The frame still counts as marked in the list.
    EXPECT_EQ(img_mark_buffer, nullptr);
    EXPECT_EQ(frame_list[0].marked, 1);
    draw_image(0, 0, -1, -1);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 4, 5), colorized_color(4, 5));

    const std::string marks = read_file(folder / "f0000.pgm_marked");
    // Harmless without a mark buffer: there is nothing to copy, and the move after it has nothing
    // to save.
    copy_mark_to_undo();
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked"), marks);
    EXPECT_EQ(frame_list[0].marked, 1);
    EXPECT_EQ(frame_list[1].marked, 0);
    EXPECT_FALSE(file_exists(folder / "f0001.pgm_marked"));

    // Switched back, the grey frame has its marks again.
    rendered = 0;
    ASSERT_EQ(timeline_select_and_save(1, 0), 1);
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer[5 * 20 + 4], 1);
}

// ----------------------------------------------------------------------------
// Fitting the zoom to the screen

struct fit_case {
    const char *name;
    int width, height;
    int scale_x, scale_y; // before the load
};

void PrintTo(const fit_case &c, std::ostream *os) { *os << c.name; }

class ZoomFit : public Editor, public ::testing::WithParamInterface<fit_case> {};

// The fit lowers the zoom in steps of 4 until the window grown by the
// frame's excess fits the screen, keeping the field zoom's ratio; at 25 % it
// gives the window the whole room.
TEST_P(ZoomFit, LargestStepThatFits)
{
    const fit_case &c = GetParam();
    GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(main_window));
    GdkRectangle extents;
    gdk_window_get_frame_extents(gtk_widget_get_window(main_window), &extents);
    GtkAllocation main_alloc, scroll_alloc;
    gtk_widget_get_allocation(main_window, &main_alloc);
    gtk_widget_get_allocation(img_scroll, &scroll_alloc);
    // The room for the window is the screen less the window manager's borders. Extents smaller
    // than the window count as no border, so the room never exceeds the screen.
    const int room_w = gdk_screen_get_width(screen) - std::max(0, extents.width - main_alloc.width);
    const int room_h = gdk_screen_get_height(screen) - std::max(0, extents.height - main_alloc.height);
    // The 20 pixels are kept free around the frame in the scrolled area. The number has to agree
    // with the one the fit uses, or the expected sizes below are off.
    const int avail_w = scroll_alloc.width - 20, avail_h = scroll_alloc.height - 20;
    const int aspect = c.scale_y / c.scale_x;
    // The window's size once it has grown by what the frame lacks. With a window of 800, 600 of
    // them available and a frame of 1500 at scale 8, the frame takes 750 and the window 800 - 600
    // + 750 = 950.
    auto wanted_w = [&](int s) { return main_alloc.width - avail_w + c.width * s / 16; };
    auto wanted_h = [&](int s) { return main_alloc.height - avail_h + c.height * s * aspect / 16; };
    // Width and height are judged separately: each fits if the frame needs no growth that way or
    // if the grown window stays within the room.
    auto fits = [&](int s) {
        return (c.width * s / 16 <= avail_w || wanted_w(s) <= room_w) &&
               (c.height * s * aspect / 16 <= avail_h || wanted_h(s) <= room_h);
    };
    int expected = c.scale_x;
    // Stops at 4 whether or not the frame fits there, since 25 % is the smallest zoom.
    while (expected > 4 && !fits(expected))
        expected -= 4;
    // On a screen large enough for the frame the fit would have nothing to do, and the case would
    // pass without testing it.
    ASSERT_LT(expected, c.scale_x) << "the case must make the fit lower the zoom";

    write_grey(folder / "big.pgm", c.width, c.height);
    img_scale_x = c.scale_x;
    img_scale_y = c.scale_y;
    open_frames(folder / "big.pgm");
    EXPECT_EQ(img_scale_x, expected);
    EXPECT_EQ(img_scale_y, expected * aspect);
    ASSERT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), c.width * expected / 16);

    // The main window grew to take the frame, never beyond the room. The
    // X server answers the resize in its own time, so wait for the size to
    // settle (at most 3 s) instead of trusting one pass of the loop.
    GtkAllocation now;
    // -1 stands for a direction in which the frame needs no growth; the window's size there is not
    // waited for. Otherwise the target is capped at the room, which matters when the frame is too
    // large even at 25 %.
    const int want_w = c.width * expected / 16 > avail_w ? std::min(room_w, wanted_w(expected)) : -1;
    const int want_h = c.height * expected * aspect / 16 > avail_h ? std::min(room_h, wanted_h(expected)) : -1;
    pump_until([&] {
        gtk_widget_get_allocation(main_window, &now);
        return (want_w < 0 || now.width == want_w) && (want_h < 0 || now.height == want_h);
    });
    // Checked again after the wait, so that running out of time fails with the two sizes instead
    // of passing unnoticed.
    if (c.width * expected / 16 > avail_w) {
        EXPECT_EQ(now.width, std::min(room_w, wanted_w(expected)));
    }
    if (c.height * expected * aspect / 16 > avail_h) {
        EXPECT_EQ(now.height, std::min(room_h, wanted_h(expected)));
    }
    EXPECT_LE(now.width, room_w);
    EXPECT_LE(now.height, room_h);
}

// The last two cases stay large at the smallest zoom: 8000 * 4 / 16 = 2000 pixels wide, and 3000 *
// 4 * 2 / 16 = 1500 high under field zoom.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomFit,
    ::testing::Values(fit_case{"Wide", 1500, 40, 16, 16},
                      fit_case{"WideUnderFieldZoom", 1500, 40, 16, 32},
                      fit_case{"TallUnderFieldZoom", 40, 700, 16, 32},
                      fit_case{"TallAt200", 40, 900, 32, 32},
                      fit_case{"TooWideEvenAtQuarter", 8000, 10, 16, 16},
                      fit_case{"TooTallUnderFieldZoomAtQuarter", 10, 3000, 16, 32}),
    [](const ::testing::TestParamInfo<fit_case> &info) { return std::string(info.param.name); });

TEST_F(Editor, ZoomCommandsDoNotFit)
{
    write_grey(folder / "big.pgm", 1500, 40);
    img_scale_x = img_scale_y = 8;
    open_frames(folder / "big.pgm");
    // The frame is 750 wide at 50 %, and the load must have left that scale alone; otherwise the
    // next step would not start from a known zoom.
    ASSERT_EQ(img_scale_x, 8);
    img_scale_x = img_scale_y = 64;
    // Making the view again for a new scale does not run the fit that a load does, so 400 % stays
    // although the view is then 1500 * 64 / 16 = 6000 pixels wide.
    create_or_reset_pixbuf(0);
    EXPECT_EQ(img_scale_x, 64);
    ASSERT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 6000);
    EXPECT_STREQ(gtk_label_get_text(img_label), "big.pgm (400%)");
}

} // namespace
