// Direct input of the main window: its keys, the brush stroke, fill and move
// on the image view, and clicks, drags and hovering on the timeline strip.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

const std::string full_redraw = "draw_image 0 0 -1 -1";

void choose_tool(const char *tooltip)
{
    GtkWidget *button = tool_button(tooltip);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    pump();
}

std::string draw_call(int x, int y, int w, int h)
{
    return "draw_image " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
           " " + std::to_string(h);
}

// Frames of 40 x 30, the first one loaded; the pointer over the image view.
class Input : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        for (int i = 0; i < 5; i++)
            write_grey(folder / ("f000" + std::to_string(i) + ".pgm"), 40, 30, 100 + 10 * i);
        open_frames(folder / "f0000.pgm");
        ASSERT_NE(img_mark_buffer, nullptr);
        mark_selected = 2; // marks of value 3
        mark_palette[2] = {10, 200, 30, 0, 1, "probe"};
        send_crossing(img_drawing_area, true);
        editor_calls.clear();
    }
    static unsigned char &at(int x, int y) { return img_mark_buffer[y * img_width + x]; }
    static int count(int value)
    {
        return static_cast<int>(
            std::count(img_mark_buffer, img_mark_buffer + img_width * img_height, value));
    }
    static std::string layer()
    {
        return std::string(reinterpret_cast<const char *>(img_mark_buffer),
                           static_cast<size_t>(img_width) * img_height);
    }
    // Pointer input on the image pixel (ix, iy), in view coordinates.
    static void press(int ix, int iy, int button = 1, guint state = 0)
    {
        send_button_press(img_drawing_area, view_x(ix), view_y(iy), button, state);
    }
    static void drag(int ix, int iy, guint buttons = GDK_BUTTON1_MASK)
    {
        send_motion(img_drawing_area, view_x(ix), view_y(iy), buttons);
    }
    static void release() { send_motion(img_drawing_area, view_x(0), view_y(0), 0); }
    // The square of side 2 * size - 1 around (ix, iy) holds value, and
    // nothing else is marked.
    static void expect_only_square(int ix, int iy, int size, int value)
    {
        int wrong = 0;
        for (int y = 0; y < img_height; y++)
            for (int x = 0; x < img_width; x++) {
                const bool in = std::abs(x - ix) < size && std::abs(y - iy) < size;
                wrong += at(x, y) != (in ? value : 0);
            }
        EXPECT_EQ(wrong, 0);
    }
};

// ----------------------------------------------------------------------------
// Keys

enum class effect {
    none, copy, paste, undo, redo, keyframe, quit, first, last, left, right, shift
};

struct key_case {
    const char *name;
    guint keyval, state;
    bool kept;     // the editor's handler keeps the key
    effect result; // what it does
};

enum class pointer_at { view, strip, palette, nowhere };

void PrintTo(pointer_at p, std::ostream *os)
{
    const char *where[] = {"over the view", "over the strip", "over the palette", "elsewhere"};
    *os << where[static_cast<int>(p)];
}

// The edit keys, and the others: frames, keyframe, quitting, Shift.
const std::vector<key_case> edit_keys = {
    {"Ctrl+c", GDK_KEY_c, GDK_CONTROL_MASK, true, effect::copy},
    {"Ctrl+Shift+c", GDK_KEY_c, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true, effect::copy},
    {"c", GDK_KEY_c, 0, false, effect::none},
    {"Ctrl+C", GDK_KEY_C, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false, effect::none},
    {"Ctrl+v", GDK_KEY_v, GDK_CONTROL_MASK, true, effect::paste},
    {"Alt+v", GDK_KEY_v, GDK_MOD1_MASK, false, effect::none},
    {"u", GDK_KEY_u, 0, true, effect::undo},
    {"z", GDK_KEY_z, 0, true, effect::undo},
    {"Ctrl+z", GDK_KEY_z, GDK_CONTROL_MASK, true, effect::undo},
    {"Shift+Z", GDK_KEY_Z, GDK_SHIFT_MASK, false, effect::none},
    {"r", GDK_KEY_r, 0, true, effect::redo},
    {"Ctrl+r", GDK_KEY_r, GDK_CONTROL_MASK, true, effect::redo},
};

const std::vector<key_case> other_keys = {
    {"k", GDK_KEY_k, 0, true, effect::keyframe},
    {"Ctrl+k", GDK_KEY_k, GDK_CONTROL_MASK, true, effect::keyframe},
    {"Ctrl+q", GDK_KEY_q, GDK_CONTROL_MASK, true, effect::quit},
    {"Ctrl+w", GDK_KEY_w, GDK_CONTROL_MASK, true, effect::quit},
    {"q", GDK_KEY_q, 0, false, effect::none},
    {"Shift+w", GDK_KEY_w, GDK_SHIFT_MASK, false, effect::none},
    {"Ctrl+Shift+Q", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false, effect::none},
    {"Home", GDK_KEY_Home, 0, true, effect::first},
    {"End", GDK_KEY_End, 0, true, effect::last},
    {"Left", GDK_KEY_Left, 0, true, effect::left},
    {"Right", GDK_KEY_Right, 0, true, effect::right},
    {"Ctrl+Right", GDK_KEY_Right, GDK_CONTROL_MASK, true, effect::right},
    {"Shift_L", GDK_KEY_Shift_L, 0, false, effect::shift},
    {"Shift_R", GDK_KEY_Shift_R, 0, false, effect::shift},
    {"a", GDK_KEY_a, 0, false, effect::none},
    {"space", GDK_KEY_space, 0, false, effect::none},
    {"Up", GDK_KEY_Up, 0, false, effect::none},
};
const std::vector<key_case> *const key_tables[] = {&edit_keys, &other_keys};

class Keys : public Input,
             public ::testing::WithParamInterface<std::tuple<pointer_at, int>> {
protected:
    // Afresh for every key: on frame 2 of 5 with marks A (5, 5) and B
    // (6, 6), B undone; the copy buffer holds a single mark of value 7 at
    // (30, 20); nothing on disk.
    void prepare()
    {
        // Loading frame 2 again with nothing written is cheaper than opening
        // the sequence anew.
        anything_modified = 0;
        for (int i = 0; i < 5; i++) {
            std::remove((folder / ("f000" + std::to_string(i) + ".pgm_marked")).c_str());
            frame_list[i].keyframe = 0;
        }
        std::remove((folder / "f0000.pgm_palette").c_str());
        ASSERT_EQ(timeline_select_and_save(timeline_selected, 2), 1);
        at(30, 20) = 7;
        copy_color(0);
        at(30, 20) = 0;
        copy_mark_to_undo();
        at(5, 5) = 3;
        copy_mark_to_undo();
        at(6, 6) = 3;
        copy_undo_to_mark(0);
        ASSERT_EQ(at(6, 6), 0);
        shift_pressed = 0;
        for (GtkWidget *area : {img_drawing_area, timeline_drawing_area, palette_treeview})
            send_crossing(area, false);
        switch (std::get<0>(GetParam())) {
        case pointer_at::view:
            send_crossing(img_drawing_area, true);
            break;
        case pointer_at::strip:
            send_crossing(timeline_drawing_area, true);
            break;
        case pointer_at::palette:
            send_crossing(palette_treeview, true);
            break;
        case pointer_at::nowhere:
            break;
        }
    }
    std::set<effect> effects(bool asked) const
    {
        std::set<effect> out;
        if (img_mark_buffer_copy[5 * 40 + 5] == 3)
            out.insert(effect::copy);
        if (timeline_selected == 2) {
            if (at(30, 20) == 7)
                out.insert(effect::paste);
            if (at(5, 5) == 0)
                out.insert(effect::undo);
            if (at(6, 6) == 3)
                out.insert(effect::redo);
        }
        if (frame_list[2].keyframe)
            out.insert(effect::keyframe);
        if (asked)
            out.insert(effect::quit);
        const effect moved[] = {effect::first, effect::left, effect::none, effect::right,
                                effect::last};
        if (timeline_selected != 2)
            out.insert(moved[timeline_selected]);
        if (shift_pressed)
            out.insert(effect::shift);
        return out;
    }
};

TEST_P(Keys, ActOnlyOverTheViewOrTheStrip)
{
    const pointer_at where = std::get<0>(GetParam());
    const bool live = where == pointer_at::view || where == pointer_at::strip;
    for (const key_case &c : *key_tables[std::get<1>(GetParam())]) {
        SCOPED_TRACE(c.name);
        prepare();
        bool kept = false, asked = false;
        if (live && c.result == effect::quit) {
            answer_next_dialog answer(GTK_RESPONSE_CANCEL);
            kept = send_key(c.keyval, c.state);
            asked = answer.seen().seen;
            EXPECT_EQ(answer.seen().text, "Image has been changed, really quit?");
        } else {
            no_dialog_expected quiet;
            kept = send_key(c.keyval, c.state);
            pump();
        }
        EXPECT_EQ(kept, live && c.kept);
        std::set<effect> expected;
        if (live && c.result != effect::none)
            expected.insert(c.result);
        EXPECT_EQ(effects(asked), expected);
    }
}

std::string keys_name(const ::testing::TestParamInfo<std::tuple<pointer_at, int>> &info)
{
    const char *where[] = {"OverView", "OverStrip", "OverPalette", "Elsewhere"};
    return std::string(std::get<1>(info.param) == 0 ? "EditKeys" : "OtherKeys") +
           where[static_cast<int>(std::get<0>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Pointer, Keys,
                         ::testing::Combine(::testing::Values(pointer_at::view, pointer_at::strip,
                                                              pointer_at::palette,
                                                              pointer_at::nowhere),
                                            ::testing::Values(0, 1)),
                         keys_name);

TEST_F(Input, ShiftReleaseIsSeenAnywhere)
{
    EXPECT_FALSE(send_key(GDK_KEY_Shift_L));
    EXPECT_EQ(shift_pressed, 1);
    send_crossing(img_drawing_area, false);
    send_key_release(GDK_KEY_Shift_R);
    EXPECT_EQ(shift_pressed, 0);
    // Pressed elsewhere, Shift is not recorded.
    EXPECT_FALSE(send_key(GDK_KEY_Shift_R));
    EXPECT_EQ(shift_pressed, 0);
}

TEST_F(Editor, FrameKeysWithoutAFrameAreStillKept)
{
    no_dialog_expected quiet;
    send_crossing(img_drawing_area, true);
    for (guint key : {GDK_KEY_Home, GDK_KEY_End, GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_k,
                      GDK_KEY_u, GDK_KEY_r})
        EXPECT_TRUE(send_key(key)) << key;
    EXPECT_EQ(frame_list, nullptr);
}

// A click in the empty editor changes nothing: quitting asks nothing.
TEST_F(Editor, ClickWithoutAFrameIsNoChange)
{
    no_dialog_expected quiet;
    for (int button : {1, 3}) {
        send_button_press(img_drawing_area, 20, 20, button);
        send_motion(img_drawing_area, 30, 25, button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK);
        send_motion(img_drawing_area, 30, 25, 0);
    }
    EXPECT_EQ(anything_modified, 0);
    EXPECT_TRUE(run_main_loop([] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_File", "_Quit"))); }));
}

// Frames 2 (marked) and 5 (a keyframe) of ten are the stops of Shift+Left
// and Shift+Right; the frames between are skipped without being loaded.
TEST_F(Editor, ShiftArrowsJumpToMarkedFramesAndKeyframes)
{
    for (int i = 0; i < 10; i++)
        write_grey(folder / ("g000" + std::to_string(i) + ".pgm"), 8, 6, 20 * i);
    write_file(folder / "g0002.pgm_marked", std::string(48, '\1'));
    open_frames(folder / "g0000.pgm");
    frame_list[5].keyframe = 1;
    send_crossing(img_drawing_area, true);
    ASSERT_EQ(frame_list[2].marked, 1);

    struct {
        guint keyval, state;
        int selected;
    } const steps[] = {
        {GDK_KEY_Left, 0, 0},               // on frame 0: nothing
        {GDK_KEY_End, 0, 9},                //
        {GDK_KEY_Right, 0, 9},              // on the last frame: nothing
        {GDK_KEY_Left, GDK_SHIFT_MASK, 5},  // the keyframe
        {GDK_KEY_Left, GDK_SHIFT_MASK, 2},  // the marked frame
        {GDK_KEY_Left, GDK_SHIFT_MASK, 2},  // none before it
        {GDK_KEY_Right, GDK_SHIFT_MASK, 5}, //
        {GDK_KEY_Right, GDK_SHIFT_MASK, 5}, // none after it
        {GDK_KEY_Left, 0, 4},               //
        {GDK_KEY_Home, 0, 0},               //
        {GDK_KEY_Right, GDK_SHIFT_MASK, 2}, //
    };
    for (const auto &s : steps) {
        EXPECT_TRUE(send_key(s.keyval, s.state));
        EXPECT_EQ(timeline_selected, s.selected);
    }
    EXPECT_EQ(std::string(imgfile), folder / "g0002.pgm");
}

// Home on the first frame saves the frame when modified and loads it again.
TEST_F(Input, HomeOnTheFirstFrameSavesAndReloads)
{
    press(3, 3);
    release();
    ASSERT_EQ(undo_num, 1);
    EXPECT_TRUE(send_key(GDK_KEY_Home));
    EXPECT_EQ(timeline_selected, 0);
    EXPECT_EQ(undo_num, 0);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked")[3 * 40 + 3], 3);
}

// A key as the X server hands it to the main window: through the window's
// own handler and, when that lets it through, on to the focused widget.
void type_key(guint keyval, guint state = 0)
{
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = key_event(type, keyval, state);
        gtk_widget_event(main_window, event);
        gdk_event_free(event);
    }
    pump();
}

void type_text(const char *text)
{
    for (const char *c = text; *c; c++)
        type_key(gdk_unicode_to_keyval(static_cast<guchar>(*c)));
}

// On frame 2 of 5, modified, with one step to undo and one to redo: every
// command key would leave a trace.
class TextFocus : public Input {
protected:
    void SetUp() override
    {
        Input::SetUp();
        ASSERT_EQ(timeline_select_and_save(0, 2), 1);
        copy_mark_to_undo();
        at(5, 5) = 3;
        copy_mark_to_undo();
        at(6, 6) = 3;
        copy_undo_to_mark(0);
        ASSERT_EQ(at(6, 6), 0);
        ASSERT_EQ(anything_modified, 1);
        undo_before = undo_num;
    }
    // Nothing of a command happened: no redo or undo, no keyframe, no frame
    // switch, no save and (without a question box) no quit.
    void expect_no_command() const
    {
        EXPECT_EQ(at(5, 5), 3);
        EXPECT_EQ(at(6, 6), 0);
        EXPECT_EQ(undo_num, undo_before);
        EXPECT_EQ(frame_list[2].keyframe, 0);
        EXPECT_EQ(timeline_selected, 2);
        EXPECT_EQ(anything_modified, 1);
        for (int i = 0; i < 5; i++)
            EXPECT_FALSE(file_exists(folder / ("f000" + std::to_string(i) + ".pgm_marked"))) << i;
        EXPECT_FALSE(file_exists(folder / "f0000.pgm_palette"));
    }
    int undo_before = 0;
};

TEST_F(TextFocus, PaletteNameBeingEditedTakesEveryKey)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(2, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(palette_treeview), path,
                             gtk_tree_view_get_column(GTK_TREE_VIEW(palette_treeview), 2), TRUE);
    gtk_tree_path_free(path);
    pump();
    GtkWidget *entry = gtk_window_get_focus(GTK_WINDOW(main_window));
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry)) << "the name cell did not open for editing";
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    send_crossing(img_drawing_area, true);
    ASSERT_EQ(mouse_over_drawing_area, 1);
    {
        no_dialog_expected quiet;
        type_text("rock");
        type_key(GDK_KEY_Home);
        type_text("z");
        type_key(GDK_KEY_End);
        type_text("u");
        type_key(GDK_KEY_Left);
        type_text("w");
        type_key(GDK_KEY_Right);
        type_text("k");
        type_key(GDK_KEY_q, GDK_CONTROL_MASK);
        type_key(GDK_KEY_w, GDK_CONTROL_MASK);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "zrockwuk");
        type_key(GDK_KEY_Return);
        pump();
    }
    EXPECT_STREQ(mark_palette[2].name, "zrockwuk");
    expect_no_command();

    // The edit is over: the keys are the editor's again.
    ASSERT_FALSE(GTK_IS_EDITABLE(gtk_window_get_focus(GTK_WINDOW(main_window))));
    EXPECT_TRUE(send_key(GDK_KEY_k));
    EXPECT_EQ(frame_list[2].keyframe, 1);
    EXPECT_TRUE(send_key(GDK_KEY_r));
    EXPECT_EQ(at(6, 6), 3);
}

// Any text field of the main window that has the focus, over the strip too.
TEST_F(TextFocus, OtherTextFieldsTakeTheKeysToo)
{
    struct field {
        const char *name;
        std::function<GtkWidget *()> make;
        std::function<std::string(GtkWidget *)> text;
    };
    auto entry_text = [](GtkWidget *w) { return std::string(gtk_entry_get_text(GTK_ENTRY(w))); };
    const field fields[] = {
        {"entry", [] { return gtk_entry_new(); }, entry_text},
        {"spin button",
         [] {
             GtkWidget *w = gtk_spin_button_new_with_range(0, 10, 1);
             gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(w), FALSE); // letters too
             return w;
         },
         entry_text},
        {"text view", [] { return gtk_text_view_new(); },
         [](GtkWidget *w) {
             GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
             GtkTextIter start, end;
             gtk_text_buffer_get_bounds(buffer, &start, &end);
             gchar *t = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
             std::string out = t;
             g_free(t);
             return out;
         }},
    };
    GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(main_window));
    for (const field &f : fields) {
        for (GtkWidget *area : {img_drawing_area, timeline_drawing_area}) {
            SCOPED_TRACE(std::string(f.name) +
                         (area == img_drawing_area ? " over the view" : " over the strip"));
            GtkWidget *widget = f.make();
            gtk_box_pack_start(GTK_BOX(vbox), widget, FALSE, FALSE, 0);
            gtk_widget_show(widget);
            gtk_widget_grab_focus(widget);
            pump();
            ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(main_window)), widget);
            if (GTK_IS_ENTRY(widget))
                gtk_entry_set_text(GTK_ENTRY(widget), "");
            send_crossing(img_drawing_area, false);
            send_crossing(area, true);
            {
                no_dialog_expected quiet;
                type_text("rkuz");
                type_key(GDK_KEY_Home);
                type_key(GDK_KEY_q, GDK_CONTROL_MASK);
            }
            EXPECT_EQ(f.text(widget), "rkuz");
            expect_no_command();
            gtk_widget_destroy(widget);
            pump();
            send_crossing(area, false);
        }
    }
}

// ----------------------------------------------------------------------------
// Strokes

TEST_F(Input, PressWithoutMotionStampsOnceAndOtherButtonsErase)
{
    press(10, 10);
    expect_only_square(10, 10, 2, 3);
    EXPECT_EQ(undo_num, 1);
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(button_down, 1);
    release();
    EXPECT_EQ(button_down, 0);

    for (int button : {3, 2}) {
        SCOPED_TRACE("button " + std::to_string(button));
        paint_brush(view_x(20), view_y(20), 2, 1);
        press(20, 20, button);
        release();
        expect_only_square(10, 10, 2, 3);
    }
    EXPECT_EQ(undo_num, 3);
}

// The segment from (0, 0) to (5, 5) runs along y (dx = dy): five stamps and
// the one at the end point, each redrawing its brush rectangle.
TEST_F(Input, StrokeSegmentsInterpolateOneViewPixelAtATime)
{
    choose_tool("Set pen size to 1");
    ASSERT_EQ(brush_size, 1);
    const int x0 = view_x(0), y0 = view_y(0);
    press(0, 0);
    EXPECT_EQ(editor_calls, std::vector<std::string>{draw_call(x0, y0, 2, 2)});
    editor_calls.clear();
    drag(5, 5);
    std::vector<std::string> stamps;
    for (int k = 1; k <= 5; k++)
        stamps.push_back(draw_call(x0 + k, y0 + k, 2, 2));
    stamps.push_back(draw_call(x0 + 5, y0 + 5, 2, 2));
    EXPECT_EQ(editor_calls, stamps);
    EXPECT_EQ(count(3), 6);
    for (int k = 0; k <= 5; k++)
        EXPECT_EQ(at(k, k), 3) << k;
    EXPECT_EQ(button_down_x, x0 + 5);
    EXPECT_EQ(button_down_y, y0 + 5);

    // A longer, flatter segment leaves no gap: one mark per column, rows
    // climbing steadily to the end point.
    editor_calls.clear();
    drag(30, 12);
    EXPECT_EQ(editor_calls.size(), 26u);
    int last_row = 5;
    for (int x = 6; x <= 30; x++) {
        int marks = 0, row = -1;
        for (int y = 0; y < img_height; y++)
            if (at(x, y)) {
                marks++;
                row = y;
            }
        EXPECT_EQ(marks, 1) << "column " << x;
        EXPECT_GE(row, last_row) << "column " << x;
        EXPECT_LE(row - last_row, 1) << "column " << x;
        last_row = row;
    }
    EXPECT_EQ(at(30, 12), 3);
    EXPECT_EQ(undo_num, 1) << "one stroke, one undo step";
}

TEST_F(Input, StrokeEndsAtTheFirstMotionWithoutAButton)
{
    press(2, 2);
    drag(8, 2);
    release();
    const std::string after = layer();
    drag(8, 20); // a held button without a press on the view
    EXPECT_EQ(layer(), after);

    // A press of another button while one is held joins the stroke's undo
    // step, and so does the extra event of a double click.
    press(20, 20);
    send_button_press(img_drawing_area, view_x(22), view_y(20), 1, 0, GDK_2BUTTON_PRESS);
    press(24, 20, 3, GDK_BUTTON1_MASK);
    EXPECT_EQ(at(22, 20), 3);
    EXPECT_EQ(at(24, 20), 0);
    EXPECT_EQ(undo_num, 2);
    // A press with no button held before it starts a stroke of its own, also
    // when no motion has ended the last one.
    press(30, 20);
    EXPECT_EQ(undo_num, 3);
    send_key(GDK_KEY_z);
    EXPECT_EQ(at(30, 20), 0);
    EXPECT_EQ(at(22, 20), 3);
}

TEST_F(Input, ShiftClickDrawsAStraightSegmentFromTheLastStroke)
{
    choose_tool("Set pen size to 1");
    EXPECT_FALSE(send_key(GDK_KEY_Shift_L));
    ASSERT_EQ(shift_pressed, 1);
    ASSERT_EQ(button_down_x, -1000);
    // The very first Shift-click has nothing to join: one stamp.
    press(4, 4, 1, GDK_SHIFT_MASK);
    release();
    EXPECT_EQ(count(3), 1);
    // The next one joins it.
    press(4, 14, 1, GDK_SHIFT_MASK);
    release();
    EXPECT_EQ(count(3), 11);
    for (int y = 4; y <= 14; y++)
        EXPECT_EQ(at(4, y), 3) << y;

    // After Undo the segment starts from the point saved with that state.
    press(20, 14, 1, GDK_SHIFT_MASK);
    release();
    send_key(GDK_KEY_z);
    EXPECT_EQ(at(20, 14), 0);
    press(4, 24, 1, GDK_SHIFT_MASK);
    release();
    for (int y = 14; y <= 24; y++)
        EXPECT_EQ(at(4, y), 3) << y;
    EXPECT_EQ(at(12, 14), 0);

    // A press without Shift starts afresh, whatever Shift the main window
    // saw last (its release may have gone to another window).
    ASSERT_EQ(shift_pressed, 1);
    press(30, 24);
    release();
    EXPECT_EQ(at(17, 24), 0);
    EXPECT_EQ(at(30, 24), 3);
}

TEST_F(Input, ButtonThreeErasesAlongTheStroke)
{
    for (int x = 0; x < 40; x++)
        for (int y = 8; y <= 12; y++)
            at(x, y) = 3;
    press(5, 10, 3);
    drag(30, 10, GDK_BUTTON3_MASK);
    for (int x = 4; x <= 31; x++)
        for (int y = 9; y <= 11; y++)
            EXPECT_EQ(at(x, y), 0) << x << ", " << y;
    EXPECT_EQ(at(3, 10), 3);
    EXPECT_EQ(at(10, 8), 3);
    // Button 2 erases too.
    press(35, 10, 2);
    drag(35, 12, GDK_BUTTON2_MASK);
    EXPECT_EQ(at(35, 12), 0);
}

// ----------------------------------------------------------------------------
// Every view pixel of a stamped square is recomposed at once, at every zoom
// and pen size (at 25 % the pen's own rectangle would miss it).

TEST_F(Input, BrushRedrawShowsTheWholeStampedSquare)
{
    const struct {
        int scale, size;
    } cases[] = {{4, 1},  {4, 2},  {4, 3},  {4, 10}, {8, 1},  {8, 2},
                 {12, 2}, {16, 1}, {20, 2}, {24, 3}, {32, 2}, {64, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE("zoom " + std::to_string(c.scale) + ", pen " + std::to_string(c.size));
        erase_mark(0);
        img_scale_x = img_scale_y = c.scale;
        create_or_reset_pixbuf(0);
        pump();
        brush_size = c.size;
        draw_image(0, 0, -1, -1);
        // One stamp in the middle of the frame and one in a corner; nothing
        // else draws in between.
        for (int ix : {17, 0}) {
            SCOPED_TRACE("at column " + std::to_string(ix));
            send_button_press(img_drawing_area, view_x(ix), view_y(ix / 2), 1);
            int missing = 0, shown = 0;
            const int zw = gdk_pixbuf_get_width(img_pixbuf);
            const int zh = gdk_pixbuf_get_height(img_pixbuf);
            for (int py = 0; py < zh; py++)
                for (int px = 0; px < zw; px++) {
                    const int x = px * 16 / c.scale, y = py * 16 / c.scale;
                    if (x < img_width && y < img_height && at(x, y) == 3) {
                        shown++;
                        missing += pixbuf_pixel(img_pixbuf, px, py) != (rgb{10, 200, 30});
                    }
                }
            EXPECT_GT(shown, 0);
            EXPECT_EQ(missing, 0);
            release();
        }
    }
}

// ----------------------------------------------------------------------------
// Strokes at any zoom. Below 100 % one view pixel spans several image
// pixels, so a stroke must be stepped in image pixels to stay unbroken; at
// 100 % and above it is stepped one view pixel at a time.

enum class stroke_check {
    band,      // the marks join the two ends in one 8-connected band
    erased,    // nothing is left under the path of a straight erase drag
    as_before, // the marks of stepping one view pixel at a time
};

struct zoom_stroke_case {
    const char *name;
    int scale_x, scale_y;
    const char *pen; // the pen tool's tooltip
    int button;      // 1 paints, 3 erases
    stroke_check check;
    // Image pixels: pressed on the first, dragged through the others.
    std::vector<std::pair<int, int>> path;
};

void PrintTo(const zoom_stroke_case &c, std::ostream *os) { *os << c.name; }

// A frame of 160 x 120; each row sets its own zoom and pen.
class ZoomedStroke : public Input, public ::testing::WithParamInterface<zoom_stroke_case> {
protected:
    void SetUp() override
    {
        Input::SetUp();
        write_grey(folder / "wide.pgm", 160, 120);
        open_frames(folder / "wide.pgm");
        ASSERT_EQ(img_width, 160);
        ASSERT_NE(img_mark_buffer, nullptr);
    }
    static void zoom(int scale_x, int scale_y)
    {
        img_scale_x = scale_x;
        img_scale_y = scale_y;
        create_or_reset_pixbuf(0);
        pump();
        draw_image(0, 0, -1, -1);
    }
    static std::pair<int, int> image_pixel(const std::pair<int, int> &view)
    {
        int ix, iy;
        view_to_image(view.first, view.second, &ix, &iy);
        return {ix, iy};
    }
    // The view as last composed, row after row.
    static std::string view_pixels()
    {
        std::string out;
        const int w = gdk_pixbuf_get_width(img_pixbuf), h = gdk_pixbuf_get_height(img_pixbuf);
        for (int y = 0; y < h; y++)
            out.append(reinterpret_cast<const char *>(gdk_pixbuf_get_pixels(img_pixbuf)) +
                           static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(img_pixbuf),
                       static_cast<size_t>(w) * 3);
        return out;
    }
    static bool marked(int x, int y)
    {
        return x >= 0 && y >= 0 && x < img_width && y < img_height && at(x, y) != 0;
    }
    // The layer of the old rule: each segment stepped one view pixel at a
    // time along its longer axis with the minor offset summed in double, a
    // stamp at every step and at the exact end point; the press stamps once.
    static std::string view_stepped_layer(const std::vector<std::pair<int, int>> &points,
                                          int size)
    {
        std::string out(static_cast<size_t>(img_width) * img_height, '\0');
        auto stamp = [&](double px, double py) {
            int ix, iy;
            view_to_image(static_cast<int>(px), static_cast<int>(py), &ix, &iy);
            for (int y = std::max(iy - size + 1, 0); y <= std::min(iy + size - 1, img_height - 1);
                 y++)
                for (int x = std::max(ix - size + 1, 0);
                     x <= std::min(ix + size - 1, img_width - 1); x++)
                    out[static_cast<size_t>(y) * img_width + x] = 3;
        };
        stamp(points[0].first, points[0].second);
        for (size_t i = 1; i < points.size(); i++) {
            const int x0 = points[i - 1].first, y0 = points[i - 1].second;
            const int x = points[i].first, y = points[i].second;
            double sx = 0, sy = 0;
            if (std::abs(x - x0) > std::abs(y - y0)) {
                do {
                    const double slope = static_cast<double>(y0 - y) / (x0 - x);
                    sx += x0 < x ? 1 : -1;
                    sy += x0 < x ? slope : -slope;
                    stamp(x0 + sx, y0 + sy);
                } while (x0 + sx != x);
            } else {
                while (y0 + sy != y) {
                    const double slope = static_cast<double>(x0 - x) / (y0 - y);
                    sy += y0 < y ? 1 : -1;
                    sx += y0 < y ? slope : -slope;
                    stamp(x0 + sx, y0 + sy);
                }
            }
            stamp(x, y);
        }
        return out;
    }
};

TEST_P(ZoomedStroke, MarksAreUnbrokenInTheFrame)
{
    const zoom_stroke_case &c = GetParam();
    const int row = c.path.front().second;
    if (c.check == stroke_check::erased) {
        // A band of the 9-pixel pen along the path's row, painted at 100 %.
        choose_tool("Set pen size to 9");
        press(0, row);
        drag(img_width - 1, row);
        release();
    }
    choose_tool(c.pen);
    const int size = brush_size;
    zoom(c.scale_x, c.scale_y);
    std::vector<std::pair<int, int>> points;
    for (const auto &p : c.path)
        points.push_back({view_x(p.first), view_y(p.second)});
    const auto start = image_pixel(points.front()), end = image_pixel(points.back());
    if (c.check == stroke_check::erased) {
        ASSERT_EQ(start.second, end.second) << "a straight erase drag along a row";
        for (int x = 0; x < img_width; x++)
            ASSERT_NE(at(x, start.second), 0) << x;
    }

    editor_calls.clear();
    const guint held[] = {0, GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK};
    send_button_press(img_drawing_area, points[0].first, points[0].second, c.button);
    for (size_t i = 1; i < points.size(); i++)
        send_motion(img_drawing_area, points[i].first, points[i].second, held[c.button]);
    EXPECT_EQ(count_calls(full_redraw), 0);

    // The stamps' own redraws left the view as a full redraw shows it.
    const std::string drawn = view_pixels();
    draw_image(0, 0, -1, -1);
    EXPECT_TRUE(drawn == view_pixels()) << "a stamp was not redrawn whole";

    switch (c.check) {
    case stroke_check::band: {
        ASSERT_TRUE(marked(start.first, start.second));
        // Flood the marks from the start pixel, eight neighbours each.
        std::vector<char> reached(static_cast<size_t>(img_width) * img_height, 0);
        std::vector<std::pair<int, int>> todo = {start};
        reached[start.second * img_width + start.first] = 1;
        long in_band = 0;
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            in_band++;
            for (int ny = y - 1; ny <= y + 1; ny++)
                for (int nx = x - 1; nx <= x + 1; nx++)
                    if (marked(nx, ny) && !reached[ny * img_width + nx]) {
                        reached[ny * img_width + nx] = 1;
                        todo.push_back({nx, ny});
                    }
        }
        EXPECT_TRUE(reached[end.second * img_width + end.first])
            << "the end (" << end.first << ", " << end.second << ") is cut off";
        EXPECT_EQ(in_band, count(3)) << "marks apart from the band";
        break;
    }
    case stroke_check::erased: {
        long left = 0;
        for (int y = start.second - size + 1; y <= start.second + size - 1; y++)
            for (int x = std::max(start.first - size + 1, 0);
                 x <= std::min(end.first + size - 1, img_width - 1); x++)
                left += at(x, y) != 0;
        EXPECT_EQ(left, 0) << "marks left under the eraser's path";
        break;
    }
    case stroke_check::as_before:
        EXPECT_TRUE(layer() == view_stepped_layer(points, size));
        break;
    }
    release();
}

const zoom_stroke_case zoom_stroke_cases[] = {
    {"Quarter3PixelPenAlong", 4, 4, "Set pen size to 3", 1, stroke_check::band,
     {{8, 60}, {152, 60}}},
    {"Quarter3PixelPenAslant", 4, 4, "Set pen size to 3", 1, stroke_check::band,
     {{8, 110}, {80, 50}, {150, 12}}},
    {"Quarter1PixelPenAlong", 4, 4, "Set pen size to 1", 1, stroke_check::band,
     {{8, 60}, {152, 60}}},
    {"ThreeQuarters1PixelPen", 12, 12, "Set pen size to 1", 1, stroke_check::band,
     {{5, 20}, {150, 70}, {140, 110}}},
    {"Fields12By24With1PixelPen", 12, 24, "Set pen size to 1", 1, stroke_check::band,
     {{5, 100}, {150, 30}, {120, 3}}},
    {"QuarterEraseOverABand", 4, 4, "Set pen size to 3", 3, stroke_check::erased,
     {{8, 60}, {152, 60}}},
    {"FullSizeAsBefore", 16, 16, "Set pen size to 3", 1, stroke_check::as_before,
     {{3, 7}, {90, 41}, {95, 110}, {20, 100}, {21, 99}}},
    {"DoubleSizeAsBefore", 32, 32, "Set pen size to 1", 1, stroke_check::as_before,
     {{3, 7}, {90, 41}, {95, 110}, {20, 100}, {21, 99}}},
    {"Fields16By32AsBefore", 16, 32, "Set pen size to 1", 1, stroke_check::as_before,
     {{3, 7}, {90, 41}, {95, 110}, {20, 100}}},
};

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomedStroke, ::testing::ValuesIn(zoom_stroke_cases),
                         [](const ::testing::TestParamInfo<zoom_stroke_case> &info) {
                             return std::string(info.param.name);
                         });

// ----------------------------------------------------------------------------
// Move and fill

TEST_F(Input, MoveTurnsTheDragIntoImagePixels)
{
    const struct {
        int scale;
        int dvx;   // drag in view pixels
        int moved; // image pixels
    } cases[] = {{16, 10, 10}, {32, 10, 5}, {64, 10, 2}, {32, -3, -1}, {64, -7, -1}};
    choose_tool("Move marked pixles");
    ASSERT_EQ(move_mode, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE("zoom " + std::to_string(c.scale) + ", drag " + std::to_string(c.dvx));
        open_frames(folder / "f0000.pgm");
        img_scale_x = img_scale_y = c.scale;
        create_or_reset_pixbuf(0);
        pump();
        at(15, 10) = 3;
        at(16, 11) = 4;
        editor_calls.clear();
        const int vx = view_x(20), vy = view_y(20);
        send_button_press(img_drawing_area, vx, vy, 1);
        EXPECT_EQ(undo_num, 1);
        // Half-way first: the moves do not add up.
        send_motion(img_drawing_area, vx + c.dvx / 2, vy, GDK_BUTTON1_MASK);
        send_motion(img_drawing_area, vx + c.dvx, vy, GDK_BUTTON1_MASK);
        EXPECT_EQ(count(3), 1);
        EXPECT_EQ(at(15 + c.moved, 10), 3);
        EXPECT_EQ(at(16 + c.moved, 11), 4);
        EXPECT_EQ(count_calls(full_redraw), 2);
        EXPECT_EQ(editor_calls.size(), 2u);
        EXPECT_EQ(button_down_x, vx) << "the press point stays";
        // A press of another button during the move changes nothing.
        send_button_press(img_drawing_area, vx + 40, vy, 3, GDK_BUTTON1_MASK);
        EXPECT_EQ(button_down_x, vx);
        EXPECT_EQ(undo_num, 1);
        release();
    }
}

TEST_F(Input, FillOnPressAndADragAfterItDoesNothing)
{
    // An earlier stroke leaves a stroke point behind.
    press(2, 2);
    drag(6, 2);
    release();
    choose_tool("FILL marked area");
    ASSERT_EQ(fill_mode, 1);
    mark_selected = 5;
    editor_calls.clear();
    press(20, 20);
    EXPECT_EQ(count(6), 40 * 30 - 7 * 3);
    EXPECT_EQ(undo_num, 2);
    EXPECT_EQ(editor_calls, std::vector<std::string>{full_redraw});
    const std::string filled = layer();
    const int stroke_x = button_down_x, stroke_y = button_down_y;
    EXPECT_EQ(stroke_x, view_x(6)) << "the fill stores no stroke point";
    drag(30, 25);
    drag(1, 1);
    EXPECT_EQ(layer(), filled);
    EXPECT_EQ(editor_calls.size(), 1u);
    EXPECT_EQ(button_down_x, stroke_x) << "nor does a drag after it";
    EXPECT_EQ(button_down_y, stroke_y);
    release();

    // Another button empties the patch under the pointer.
    press(4, 2, 3);
    EXPECT_EQ(count(3), 0);
    EXPECT_EQ(count(6), 40 * 30 - 7 * 3);
    EXPECT_EQ(undo_num, 3);
}

// ----------------------------------------------------------------------------
// The stroke state comes from the events themselves. Real pointer and key
// events through the X server: no handler sees a release, a motion hint is
// answered with the pointer as it is when the editor gets to it, and a Shift
// key may be let go over another window.

enum class scenario { quick_arrival, frame_switch_mid_drag, shift_let_go_elsewhere };
enum class tool { pen, fill, move };

struct pointer_case {
    const char *name;
    scenario what;
    tool second;        // the tool of the press after the first stroke
    bool saved_between; // File > Save between the first stroke and that press
};

void PrintTo(const pointer_case &c, std::ostream *os) { *os << c.name; }

class RealPointer : public Input, public ::testing::WithParamInterface<pointer_case> {
protected:
    void SetUp() override
    {
        Input::SetUp();
        ASSERT_TRUE(xtest_ready()) << "no XTest on this display";
        xtest_focus(main_window);
    }
    // The pointer onto image pixel (ix, iy) of the view.
    static void to(int ix, int iy, bool queue = false)
    {
        xtest_move(img_drawing_area, view_x(ix), view_y(iy), queue);
    }
    static void click(int ix, int iy)
    {
        to(ix, iy);
        xtest_button(1, true);
        xtest_button(1, false);
    }
    // Pressed at the first point, dragged through the others and released
    // at the last, with no motion over the view after the release.
    static void stroke(const std::vector<std::pair<int, int>> &points)
    {
        to(points[0].first, points[0].second);
        xtest_button(1, true);
        for (size_t i = 1; i < points.size(); i++)
            to(points[i].first, points[i].second);
        xtest_button(1, false);
    }
    static void key(guint keyval)
    {
        xtest_key(keyval, true);
        xtest_key(keyval, false);
    }
    static std::string marks_file(int frame)
    {
        return std::string(frame_list[frame].filename) + "_marked";
    }
    // Pixels in which two layers differ; all of them when one is missing.
    static long differing(const std::string &a, const std::string &b)
    {
        if (a.size() != b.size())
            return static_cast<long>(std::max(a.size(), b.size()));
        long n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
    static std::string empty_layer()
    {
        return std::string(static_cast<size_t>(img_width) * img_height, '\0');
    }
};

TEST_P(RealPointer, WhatIsPaintedIsKeptAndWhatIsShownIsSaved)
{
    const pointer_case &c = GetParam();
    switch (c.what) {
    case scenario::quick_arrival: {
        stroke({{5, 5}, {15, 5}, {15, 10}});
        // Straight off the view onto the palette list.
        xtest_move(palette_treeview, 20, 20);
        if (c.saved_between)
            gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_File", "_Save")));
        pump();
        const std::string first = layer();
        ASSERT_EQ(first[5 * 40 + 10], 3);
        if (c.second == tool::fill)
            choose_tool("FILL marked area");
        if (c.second == tool::move)
            choose_tool("Move marked pixles");
        mark_selected = 4;
        // Onto the view and pressed at once: the press waits behind the
        // arrival's motion when the editor gets to that.
        to(25, 20, true);
        xtest_button(1, true);
        if (c.second == tool::pen) {
            to(30, 20);
            to(30, 25);
        }
        if (c.second == tool::move)
            to(31, 24);
        xtest_button(1, false);
        to(36, 28);
        const std::string second = layer();
        ASSERT_NE(differing(second, first), 0);
        if (c.second == tool::pen) {
            // Only what was drawn: nothing joins the first stroke's end.
            EXPECT_EQ(count(5), 8 * 3 + 3 * 8 - 3 * 3) << "two legs of a 3-pixel pen, joined";
            EXPECT_EQ(count(3), std::count(first.begin(), first.end(), 3));
        }
        if (c.second == tool::move) {
            EXPECT_EQ(at(16, 9), 3) << "the stroke moved by (6, 4)";
            EXPECT_EQ(at(10, 5), 0);
        }
        EXPECT_EQ(anything_modified, 1);

        key(GDK_KEY_z);
        EXPECT_EQ(differing(layer(), first), 0) << "Undo takes back the second press's work alone";
        key(GDK_KEY_r);
        EXPECT_EQ(differing(layer(), second), 0) << "Redo";
        key(GDK_KEY_Right);
        key(GDK_KEY_Left);
        ASSERT_EQ(timeline_selected, 0);
        EXPECT_EQ(differing(layer(), second), 0);
        EXPECT_EQ(differing(read_file(marks_file(0)), second), 0) << "both are saved";
        break;
    }
    case scenario::frame_switch_mid_drag: {
        to(5, 5);
        xtest_button(1, true);
        to(15, 5);
        const std::string painted = layer();
        key(GDK_KEY_Right); // the button still held
        ASSERT_EQ(timeline_selected, 1);
        EXPECT_EQ(differing(read_file(marks_file(0)), painted), 0);
        to(15, 15);
        to(30, 15);
        xtest_button(1, false);
        to(31, 16);
        const std::string shown = layer();
        EXPECT_EQ(differing(shown, empty_layer()), 0) << "the stroke ended with its frame";
        key(GDK_KEY_Right);
        key(GDK_KEY_Left);
        ASSERT_EQ(timeline_selected, 1);
        EXPECT_EQ(differing(layer(), shown), 0);
        const std::string saved =
            file_exists(marks_file(1)) ? read_file(marks_file(1)) : empty_layer();
        EXPECT_EQ(differing(saved, shown), 0);
        break;
    }
    case scenario::shift_let_go_elsewhere: {
        GtkWidget *elsewhere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(elsewhere), "Elsewhere");
        gtk_window_move(GTK_WINDOW(elsewhere), 1100, 900);
        gtk_window_set_default_size(GTK_WINDOW(elsewhere), 100, 80);
        gtk_widget_show(elsewhere);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(elsewhere); }));
        GtkAllocation main_box;
        gtk_widget_get_allocation(main_window, &main_box);
        ASSERT_LT(main_box.width, 1100);
        ASSERT_LT(main_box.height, 900);

        stroke({{5, 5}, {15, 5}});
        to(20, 20);
        xtest_key(GDK_KEY_Shift_L, true);
        ASSERT_EQ(shift_pressed, 1);
        // With Shift held a click joins the last stroke's end.
        click(15, 15);
        for (int y = 5; y <= 15; y++)
            EXPECT_EQ(at(15, y), 3) << y;
        // Shift let go over another window: the main window never hears of it.
        xtest_move(elsewhere, 20, 20);
        xtest_focus(elsewhere);
        xtest_key(GDK_KEY_Shift_L, false);
        EXPECT_EQ(shift_pressed, 1);
        xtest_focus(main_window);
        const std::string before = layer();
        click(30, 25);
        to(32, 27);
        int changed = 0, stamped = 0;
        for (int y = 0; y < img_height; y++)
            for (int x = 0; x < img_width; x++) {
                const bool in = std::abs(x - 30) <= 1 && std::abs(y - 25) <= 1;
                changed += !in && at(x, y) != before[y * img_width + x];
                stamped += in && at(x, y) == 3;
            }
        EXPECT_EQ(changed, 0) << "a plain click drew more than its stamp";
        EXPECT_EQ(stamped, 9);
        gtk_widget_destroy(elsewhere);
        break;
    }
    }
}

const pointer_case pointer_cases[] = {
    {"StrokeOnArrivalAfterSave", scenario::quick_arrival, tool::pen, true},
    {"FillOnArrivalAfterSave", scenario::quick_arrival, tool::fill, true},
    {"MoveOnArrivalAfterSave", scenario::quick_arrival, tool::move, true},
    {"StrokeOnArrival", scenario::quick_arrival, tool::pen, false},
    {"FillOnArrival", scenario::quick_arrival, tool::fill, false},
    {"MoveOnArrival", scenario::quick_arrival, tool::move, false},
    {"FrameSwitchedWithTheButtonHeld", scenario::frame_switch_mid_drag, tool::pen, false},
    {"ShiftLetGoOverAnotherWindow", scenario::shift_let_go_elsewhere, tool::pen, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RealPointer, ::testing::ValuesIn(pointer_cases),
                         [](const ::testing::TestParamInfo<pointer_case> &info) {
                             return std::string(info.param.name);
                         });

// ----------------------------------------------------------------------------
// The timeline strip

class Strip : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        for (int i = 0; i < 8; i++)
            write_grey(folder / ("s000" + std::to_string(i) + ".pgm"), 6, 4, 30 * i);
        open_frames(folder / "s0000.pgm");
        ASSERT_EQ(timeline_frames, 8);
        ASSERT_NE(gtk_widget_get_window(timeline_drawing_area), nullptr);
        send_crossing(timeline_drawing_area, true);
    }
    static const char *label() { return gtk_label_get_text(img_label); }
};

TEST_F(Strip, ClicksSelectWithAnyButton)
{
    for (int button : {1, 2, 3}) {
        const int cell = 2 * button;
        send_button_press(timeline_drawing_area, cell * 10 + 4, 12, button);
        EXPECT_EQ(timeline_selected, cell) << "button " << button;
    }
    EXPECT_EQ(std::string(imgfile), folder / "s0006.pgm");
    send_button_press(timeline_drawing_area, 95, 12, 1); // past the last cell
    EXPECT_EQ(timeline_selected, 6);
}

TEST_F(Strip, DragWithButtonOneSelectsEveryCellEntered)
{
    std::vector<int> selected;
    for (int x = 3; x < 60; x += 7) {
        send_motion(timeline_drawing_area, x, 15, GDK_BUTTON1_MASK);
        if (selected.empty() || selected.back() != timeline_selected)
            selected.push_back(timeline_selected);
    }
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_STREQ(label(), "Frame 5: s0005.pgm");

    // With only button 2 or 3 held the pointer just hovers.
    send_motion(timeline_drawing_area, 72, 15, GDK_BUTTON2_MASK);
    EXPECT_EQ(timeline_selected, 5);
    EXPECT_STREQ(label(), "Click to select frame 7");
    send_motion(timeline_drawing_area, 12, 15, GDK_BUTTON3_MASK);
    EXPECT_EQ(timeline_selected, 5);
    EXPECT_STREQ(label(), "Click to select frame 1");
}

TEST_F(Strip, HoverTextsAndLeavingRestoresTheName)
{
    ASSERT_EQ(timeline_select_and_save(0, 3), 1);
    struct {
        int x;
        const char *text;
    } const steps[] = {
        {55, "Click to select frame 5"}, {35, "Frame 3: s0003.pgm"},
        {0, "Click to select frame 0"},  {79, "Click to select frame 7"},
        {80, "Frame 3: s0003.pgm"},
    };
    for (const auto &s : steps) {
        send_motion(timeline_drawing_area, s.x, 10, 0);
        EXPECT_STREQ(label(), s.text) << s.x;
    }
    send_motion(timeline_drawing_area, 15, 10, 0);
    EXPECT_EQ(mouse_over_timeline_area, 1);
    send_crossing(timeline_drawing_area, false);
    EXPECT_EQ(mouse_over_timeline_area, 0);
    EXPECT_STREQ(label(), "Frame 3: s0003.pgm");
    EXPECT_EQ(timeline_selected, 3);
}

TEST_F(Editor, CrossingFlagsFollowThePointer)
{
    struct {
        GtkWidget *widget;
        int *flag;
    } const areas[] = {{img_drawing_area, &mouse_over_drawing_area},
                       {timeline_drawing_area, &mouse_over_timeline_area},
                       {palette_treeview, &mouse_over_palette_area}};
    write_grey(folder / "f0000.pgm", 6, 4);
    write_grey(folder / "f0001.pgm", 6, 4);
    open_frames(folder / "f0000.pgm");
    for (const auto &a : areas) {
        ASSERT_NE(gtk_widget_get_window(a.widget), nullptr);
        send_crossing(a.widget, true);
        EXPECT_EQ(*a.flag, 1);
        send_crossing(a.widget, false);
        EXPECT_EQ(*a.flag, 0);
    }
}

} // namespace
