// The main window as built at start-up, the paint tools, the View link, the
// error box and quitting.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        create_main_window();
        pump();
        editor_calls.clear();
    }
};

std::string label_of(GtkWidget *item)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_label(GTK_LABEL(child)) : "";
}

// ----------------------------------------------------------------------------
// Start-up

TEST_F(Shell, WindowAtStart)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(main_window)), "Tintwell Version 0.2");
    gint w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(main_window), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 500);
    gtk_widget_get_size_request(main_window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(gtk_widget_get_visible(main_window));
    EXPECT_EQ(main_window->allocation.width, 800);
    EXPECT_EQ(main_window->allocation.height, 500);

    // Top to bottom: menu bar, tool bar, palette and image view, the hidden
    // strip, the empty status label.
    GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(main_window));
    ASSERT_EQ(children(vbox).size(), 5u);
    EXPECT_TRUE(GTK_IS_MENU_BAR(main_vbox_child(0)));
    EXPECT_TRUE(GTK_IS_HBOX(main_vbox_child(1)));
    EXPECT_TRUE(GTK_IS_HPANED(main_vbox_child(2)));
    EXPECT_EQ(main_vbox_child(3), timeline_scroll);
    EXPECT_FALSE(gtk_widget_get_visible(timeline_scroll));
    EXPECT_EQ(main_vbox_child(4), GTK_WIDGET(img_label));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(img_label)));
    EXPECT_STREQ(gtk_label_get_text(img_label), "");

    GtkPaned *paned = GTK_PANED(main_vbox_child(2));
    EXPECT_EQ(gtk_paned_get_position(paned), 250);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(gtk_paned_get_child1(paned))), palette_treeview);
    EXPECT_EQ(gtk_paned_get_child2(paned), img_scroll);
    EXPECT_TRUE(gtk_widget_get_visible(img_drawing_area));
    const gint view_events = GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK |
                             GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_PRESS_MASK |
                             GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;
    EXPECT_EQ(gtk_widget_get_events(img_drawing_area), view_events);
    EXPECT_EQ(gtk_widget_get_events(timeline_drawing_area), view_events);

    EXPECT_EQ(highlight, 0);
    EXPECT_EQ(preview, 0);
    EXPECT_EQ(rendered, 0);
    EXPECT_EQ(brush_size, 2);
    EXPECT_EQ(move_mode, 0);
    EXPECT_EQ(fill_mode, 0);
    EXPECT_EQ(colorseldlg, nullptr);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_TRUE(editor_calls.empty());
}

struct menu_row_spec {
    const char *stock; // shows the toolkit's label for it
    const char *text;  // else: "" a separator, else a plain or check row
    bool check;
};

struct menu_spec {
    const char *title;
    std::vector<menu_row_spec> rows;
};

TEST_F(Shell, MenusHoldTheirRowsInOrder)
{
    const std::vector<menu_spec> expected = {
        {"_File",
         {{"gtk-open", "", false},
          {"gtk-save", "", false},
          {nullptr, "", false},
          {"gtk-quit", "", false}}},
        {"_Edit",
         {{"gtk-undo", "", false},
          {"gtk-redo", "", false},
          {nullptr, "", false},
          {"gtk-copy", "", false},
          {nullptr, "Copy All", false},
          {"gtk-paste", "", false},
          {nullptr, "", false},
          {nullptr, "Palette", false},
          {nullptr, "Bright/Contrast", false},
          {nullptr, "Adjust Levels", false},
          {nullptr, "", false},
          {nullptr, "Keyframe", false},
          {nullptr, "", false},
          {"gtk-clear", "", false},
          {nullptr, "Clear Color", false}}},
        {"_View",
         {{"gtk-zoom-in", "", false},
          {"gtk-zoom-out", "", false},
          {"gtk-zoom-100", "", false},
          {nullptr, "Zoom Field", true},
          {nullptr, "", false},
          {nullptr, "Highlight color", true},
          {nullptr, "Preview color", true},
          {nullptr, "Show colorized", true}}},
        {"_Render", {{nullptr, "Colorize Image", false}}},
    };

    std::vector<GtkWidget *> titles = children(main_vbox_child(0));
    ASSERT_EQ(titles.size(), expected.size());
    for (size_t m = 0; m < expected.size(); m++) {
        SCOPED_TRACE(expected[m].title);
        EXPECT_EQ(label_of(titles[m]), expected[m].title);
        EXPECT_TRUE(gtk_label_get_use_underline(
            GTK_LABEL(gtk_bin_get_child(GTK_BIN(titles[m])))));
        std::vector<GtkWidget *> rows =
            children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles[m])));
        ASSERT_EQ(rows.size(), expected[m].rows.size());
        for (size_t r = 0; r < rows.size(); r++) {
            const menu_row_spec &spec = expected[m].rows[r];
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_TRUE(gtk_widget_get_visible(rows[r]));
            if (spec.stock) {
                GtkStockItem stock;
                ASSERT_TRUE(gtk_stock_lookup(spec.stock, &stock));
                EXPECT_TRUE(GTK_IS_IMAGE_MENU_ITEM(rows[r]));
                EXPECT_EQ(label_of(rows[r]), stock.label);
            } else if (!spec.text[0]) {
                EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(rows[r]));
            } else {
                EXPECT_EQ(label_of(rows[r]), spec.text);
                EXPECT_EQ(GTK_IS_CHECK_MENU_ITEM(rows[r]), spec.check);
                if (spec.check) {
                    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(rows[r])));
                }
            }
        }
    }
    // The File menu's quit row shows the toolkit's text, not its own.
    GtkStockItem quit;
    ASSERT_TRUE(gtk_stock_lookup("gtk-quit", &quit));
    EXPECT_STREQ(quit.label, "_Quit");
}

struct tool_spec {
    const char *tooltip; // null: a separator
    bool toggle;
    int width, height;
    bool alpha;
};

GdkPixbuf *icon_of(GtkWidget *button)
{
    GtkWidget *image = gtk_bin_get_child(GTK_BIN(button));
    return GTK_IS_IMAGE(image) ? gtk_image_get_pixbuf(GTK_IMAGE(image)) : nullptr;
}

TEST_F(Shell, ToolBarInOrder)
{
    const std::vector<tool_spec> expected = {
        {"Set pen size to 1", true, 19, 19, false},
        {"Set pen size to 3", true, 19, 19, false},
        {"Set pen size to 5", true, 19, 19, false},
        {"Set pen size to 9", true, 19, 19, false},
        {"Set pen size to 11", true, 19, 19, false},
        {"Set pen size to 19", true, 19, 19, false},
        {"FILL marked area", true, 19, 19, false},
        {"Move marked pixles", true, 19, 19, false},
        {nullptr, false, 0, 0, false},
        {"Zoom in", false, 19, 19, true},
        {"Zoom out", false, 19, 19, true},
        {nullptr, false, 0, 0, false},
        {"Palette dialog", false, 34, 19, true},
        {"Brightness+Contrast dialog", false, 34, 19, true},
        {"Highlight selected mark color", true, 34, 19, true},
        {"Show preview of selected mark color", true, 34, 19, false},
        {"Show result of a rendered sequence", true, 34, 19, true},
        {"Colorize current image", false, 34, 19, false},
    };
    std::vector<GtkWidget *> tools = children(main_vbox_child(1));
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < tools.size(); i++) {
        SCOPED_TRACE("tool " + std::to_string(i));
        const tool_spec &spec = expected[i];
        EXPECT_TRUE(gtk_widget_get_visible(tools[i]));
        if (!spec.tooltip) {
            EXPECT_TRUE(GTK_IS_VSEPARATOR(tools[i]));
            continue;
        }
        gchar *tip = gtk_widget_get_tooltip_text(tools[i]);
        EXPECT_STREQ(tip, spec.tooltip);
        g_free(tip);
        EXPECT_TRUE(GTK_IS_BUTTON(tools[i]));
        EXPECT_EQ(GTK_IS_TOGGLE_BUTTON(tools[i]), spec.toggle);
        if (spec.toggle) {
            EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(tools[i])), i == 1)
                << "only the pen-size-3 tool is active at start";
        }
        GdkPixbuf *icon = icon_of(tools[i]);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), spec.width);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), spec.height);
        EXPECT_EQ(gdk_pixbuf_get_has_alpha(icon), spec.alpha);
        EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(icon), 8);
    }
    EXPECT_EQ(GTK_WIDGET(show_highlighted_button), tools[14]);
    EXPECT_EQ(GTK_WIDGET(show_preview_button), tools[15]);
    EXPECT_EQ(GTK_WIDGET(show_colorized_button), tools[16]);
}

TEST_F(Shell, PenIconsAreCentredBlackSquares)
{
    const int sides[] = {1, 3, 5, 9, 11, 19};
    for (int i = 0; i < 6; i++) {
        const int side = sides[i];
        SCOPED_TRACE("pen size " + std::to_string(side));
        GdkPixbuf *icon = icon_of(tool_box_child(i));
        ASSERT_NE(icon, nullptr);
        const guchar *pixels = gdk_pixbuf_get_pixels(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        const int lo = (19 - side) / 2, hi = lo + side;
        int wrong = 0;
        for (int y = 0; y < 19; y++)
            for (int x = 0; x < 19; x++) {
                const guchar *p = pixels + y * stride + x * 3;
                const int want = x >= lo && x < hi && y >= lo && y < hi ? 0 : 255;
                wrong += p[0] != want || p[1] != want || p[2] != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// ----------------------------------------------------------------------------
// Paint tools

struct tool_step {
    int click; // row of the paint tool clicked
    int active; // the one row active afterwards
    int brush, move, fill;
};

TEST_F(Shell, PaintToolsAreARadioGroup)
{
    const tool_step steps[] = {
        {1, 1, 2, 0, 0},  // the active tool stays active
        {6, 6, 0, 0, 1},  // fill
        {6, 6, 0, 0, 1},
        {7, 7, 0, 1, 0},  // move
        {5, 5, 10, 0, 0}, // back to a pen
        {0, 0, 1, 0, 0},
        {4, 4, 6, 0, 0},
        {3, 3, 5, 0, 0},
        {2, 2, 3, 0, 0},
    };
    for (const tool_step &s : steps) {
        SCOPED_TRACE("click on tool " + std::to_string(s.click));
        gtk_button_clicked(GTK_BUTTON(tool_box_child(s.click)));
        pump();
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(tool_box_child(i))),
                      i == s.active)
                << "tool " << i;
        EXPECT_EQ(brush_size, s.brush);
        EXPECT_EQ(move_mode, s.move);
        EXPECT_EQ(fill_mode, s.fill);
    }
    EXPECT_TRUE(editor_calls.empty());
}

// ----------------------------------------------------------------------------
// View items and their tool buttons

struct view_link {
    const char *item;
    const char *button;
    int *flag;
};

void PrintTo(const view_link &link, std::ostream *os) { *os << link.item; }

class ViewLink : public Shell, public ::testing::WithParamInterface<view_link> {};

TEST_P(ViewLink, EitherSideMovesBothAndRedrawsOnce)
{
    const view_link &link = GetParam();
    GtkWidget *item = menu_row("_View", link.item);
    GtkWidget *button = tool_button(link.button);
    ASSERT_TRUE(item && button);
    const std::string full_redraw = "draw_image 0 0 -1 -1";

    struct {
        bool use_item;
        int state;
    } const changes[] = {{true, 1}, {true, 0}, {false, 1}, {false, 0}, {true, 1}, {false, 0}};
    int redraws = 0;
    for (const auto &c : changes) {
        SCOPED_TRACE(std::string(c.use_item ? "item" : "button") + " to " +
                     std::to_string(c.state));
        if (c.use_item)
            gtk_menu_item_activate(GTK_MENU_ITEM(item));
        else
            gtk_button_clicked(GTK_BUTTON(button));
        pump();
        EXPECT_EQ(*link.flag, c.state);
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)), c.state);
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)), c.state);
        EXPECT_EQ(count_calls(full_redraw), ++redraws);
        EXPECT_EQ(editor_calls.size(), static_cast<size_t>(redraws));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, ViewLink,
    ::testing::Values(view_link{"Highlight color", "Highlight selected mark color", &highlight},
                      view_link{"Preview color", "Show preview of selected mark color",
                                &preview}),
    [](const ::testing::TestParamInfo<view_link> &info) {
        return std::string(info.param.flag == &highlight ? "Highlight" : "Preview");
    });

TEST_F(Shell, RenderedViewNeedsTwoFrames)
{
    GtkWidget *item = menu_row("_View", "Show colorized");
    GtkWidget *eye = tool_button("Show result of a rendered sequence");
    ASSERT_TRUE(item && eye);
    auto item_on = [&] { return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)); };
    auto eye_on = [&] { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(eye)); };

    for (int frames : {0, 1}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        timeline_frames = frames;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        pump();
        EXPECT_FALSE(item_on());
        EXPECT_FALSE(eye_on());
        EXPECT_EQ(rendered, 0);
        gtk_button_clicked(GTK_BUTTON(eye)); // springs back
        pump();
        EXPECT_FALSE(item_on());
        EXPECT_FALSE(eye_on());
        EXPECT_EQ(rendered, 0);
    }

    timeline_frames = 2;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump();
    EXPECT_TRUE(item_on());
    EXPECT_TRUE(eye_on());
    EXPECT_EQ(rendered, 1);
    gtk_button_clicked(GTK_BUTTON(eye));
    pump();
    EXPECT_FALSE(item_on());
    EXPECT_FALSE(eye_on());
    EXPECT_EQ(rendered, 0);
    gtk_button_clicked(GTK_BUTTON(eye));
    pump();
    EXPECT_TRUE(item_on());
    EXPECT_EQ(rendered, 1);
}

// ----------------------------------------------------------------------------
// The error box

struct error_case {
    const char *name;
    std::function<void()> show;
    std::string expected;
};

TEST_F(Shell, ErrorBoxShowsTheMessageLiterally)
{
    std::string long_text;
    while (long_text.size() < 5000)
        long_text += "word ";
    const std::string just_fits = long_text.substr(1, 4094) + "%";
    const error_case cases[] = {
        {"percent signs in the text", [] { printerror("%s", "50% off %d %s %n\n"); },
         "50% off %d %s %n\n"},
        {"formatted arguments", [] { printerror("File '%s' has %d%% of %d\n", "a.pgm", 5, 7); },
         "File 'a.pgm' has 5% of 7\n"},
        {"cut at 4095 characters", [&] { printerror("%s", long_text.c_str()); },
         long_text.substr(0, 4095)},
        {"4095 characters kept whole", [&] { printerror("%s", just_fits.c_str()); }, just_fits},
        {"a number cut after its first digit",
         [&] { printerror("%s%d", long_text.c_str() + 906, 12345); },
         long_text.substr(906, 4094) + "1"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            answer_next_dialog answer(GTK_RESPONSE_CLOSE);
            c.show();
            const seen_dialog &s = answer.seen();
            ASSERT_TRUE(s.seen);
            EXPECT_EQ(s.text.size(), c.expected.size());
            EXPECT_EQ(s.text, c.expected);
            EXPECT_EQ(s.type, GTK_MESSAGE_ERROR);
            EXPECT_TRUE(s.over_main_window);
            EXPECT_TRUE(s.modal);
            EXPECT_TRUE(s.has_close);
            EXPECT_FALSE(s.has_ok);
        }
        pump();
        // The box is gone once printerror returns.
        GList *toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l; l = l->next)
            EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(l->data));
        g_list_free(toplevels);
    }
    // Closing the box through its window works as well.
    answer_next_dialog answer(GTK_RESPONSE_DELETE_EVENT);
    printerror("closed by its window");
    EXPECT_TRUE(answer.seen().seen);
}

// ----------------------------------------------------------------------------
// Quitting

TEST_F(Shell, UnmodifiedExitQuitsAtOnce)
{
    no_dialog_expected guard;
    EXPECT_TRUE(run_main_loop([] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_File", "_Quit"))); }));
}

TEST_F(Shell, UnmodifiedCloseQuitsAtOnce)
{
    no_dialog_expected guard;
    bool window_gone = false;
    g_signal_connect(main_window, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer gone) {
                         *static_cast<bool *>(gone) = true;
                     }),
                     &window_gone);
    EXPECT_TRUE(run_main_loop([] { send_delete(main_window); }));
    EXPECT_TRUE(window_gone);
}

struct quit_way {
    const char *name;
    void (*request)();
};

void PrintTo(const quit_way &way, std::ostream *os) { *os << way.name; }

class QuitWhileModified : public Shell, public ::testing::WithParamInterface<quit_way> {};

TEST_P(QuitWhileModified, OnlyOkQuits)
{
    const quit_way &way = GetParam();
    bool ended = run_main_loop([&] {
        anything_modified = 1;
        for (int answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
            SCOPED_TRACE(answer == GTK_RESPONSE_CANCEL ? "Cancel" : "box closed");
            answer_next_dialog cancel(answer);
            way.request();
            const seen_dialog &s = cancel.seen();
            ASSERT_TRUE(s.seen);
            EXPECT_EQ(s.text, "Image has been changed, really quit?");
            EXPECT_EQ(s.type, GTK_MESSAGE_ERROR);
            EXPECT_TRUE(s.over_main_window);
            EXPECT_TRUE(s.has_ok && s.has_cancel);
            pump();
            // Everything as it was: the window, the document, the loop.
            EXPECT_TRUE(GTK_IS_WINDOW(main_window));
            EXPECT_TRUE(gtk_widget_get_visible(main_window));
            EXPECT_EQ(anything_modified, 1);
            EXPECT_EQ(gtk_main_level(), 1u);
        }
        answer_next_dialog ok(GTK_RESPONSE_OK);
        way.request();
        EXPECT_TRUE(ok.seen().seen);
    });
    EXPECT_TRUE(ended) << "the main loop did not end after OK";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QuitWhileModified,
    ::testing::Values(quit_way{"FileExit",
                               [] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_File", "_Quit"))); }},
                      quit_way{"CloseWindow", [] { send_delete(main_window); }}),
    [](const ::testing::TestParamInfo<quit_way> &info) { return std::string(info.param.name); });

TEST_F(Shell, DestroyedWindowEndsTheLoopWithoutAsking)
{
    no_dialog_expected guard;
    EXPECT_TRUE(run_main_loop([] {
        anything_modified = 1;
        gtk_widget_destroy(main_window);
    }));
}

} // namespace

// The whole start-up in-process: a confirmed quit returns 0 from the entry.
TEST(Startup, ConfirmedQuitReturnsZero)
{
    struct run {
        std::unique_ptr<answer_next_dialog> ok;
        bool asked = false;
    } r;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto *r = static_cast<run *>(data);
            EXPECT_TRUE(gtk_widget_get_visible(main_window));
            anything_modified = 1;
            r->ok = std::make_unique<answer_next_dialog>(GTK_RESPONSE_OK);
            send_delete(main_window);
            r->asked = r->ok->seen().seen;
            return FALSE;
        },
        &r);
    char name[] = "tintwell";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(tintwell_main(1, argv), 0);
    EXPECT_TRUE(r.asked);
}

// ----------------------------------------------------------------------------
// Start-up with an argument that names no loadable frame, or with two

namespace {

struct startup_case {
    const char *name;
    void (*prepare)(const temp_folder &folder);
    std::vector<std::string> args; // in the test's folder
    bool load_fails;               // the first argument's error box shows
    int width;                     // the frame then loaded, 0 for none
};

void PrintTo(const startup_case &c, std::ostream *os) { *os << c.name; }

// What the editor holds once start-up is over and its main loop runs.
struct after_startup {
    bool reached = false;
    bool window_visible = false;
    std::vector<std::string> frames;
    bool frame_loaded = false;
    int width = 0;
};

class StartupArgument : public ::testing::TestWithParam<startup_case> {};

TEST_P(StartupArgument, OpensTheFirstOrReportsIt)
{
    const startup_case &c = GetParam();
    temp_folder folder;
    c.prepare(folder);
    std::vector<std::string> args = {"tintwell"};
    for (const std::string &a : c.args)
        args.push_back(folder / a);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::unique_ptr<answer_next_dialog> answer;
    std::unique_ptr<no_dialog_expected> none;
    if (c.load_fails)
        answer = std::make_unique<answer_next_dialog>(GTK_RESPONSE_CLOSE);
    else
        none = std::make_unique<no_dialog_expected>();

    // Start-up's error box runs a loop of its own; the check waits for the
    // main loop, then closes the main window.
    after_startup after;
    g_timeout_add(20,
                  [](gpointer data) -> gboolean {
                      if (gtk_main_level() == 0)
                          return TRUE;
                      auto *a = static_cast<after_startup *>(data);
                      a->reached = true;
                      a->window_visible = gtk_widget_get_visible(main_window);
                      a->frames = list_names();
                      a->frame_loaded = img_pixbuf != nullptr;
                      a->width = img_width;
                      send_delete(main_window);
                      return FALSE;
                  },
                  &after);
    bool guard_fired = false;
    guint guard = g_timeout_add(
        10000,
        [](gpointer data) -> gboolean {
            *static_cast<bool *>(data) = true;
            gtk_main_quit();
            return FALSE;
        },
        &guard_fired);
    EXPECT_EQ(tintwell_main(static_cast<int>(argv.size()) - 1, argv.data()), 0);
    if (!guard_fired)
        g_source_remove(guard);
    EXPECT_FALSE(guard_fired) << "the editor did not quit";

    if (answer) {
        EXPECT_EQ(answer->seen().text, "Failed to load grey image '" + (folder / c.args[0]) + "'");
        EXPECT_TRUE(answer->seen().over_main_window);
    }
    ASSERT_TRUE(after.reached);
    EXPECT_TRUE(after.window_visible);
    EXPECT_EQ(after.frames, std::vector<std::string>{folder / c.args[0]});
    EXPECT_EQ(after.frame_loaded, c.width > 0);
    if (c.width > 0) {
        EXPECT_EQ(after.width, c.width);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupArgument,
    ::testing::Values(
        startup_case{"MissingFile", [](const temp_folder &) {}, {"missing.pgm"}, true, 0},
        startup_case{"Directory", [](const temp_folder &f) { make_folder(f / "shots.d"); },
                     {"shots.d"}, true, 0},
        startup_case{"NotAnImage",
                     [](const temp_folder &f) { write_file(f / "notes.pgm", "not a picture\n"); },
                     {"notes.pgm"}, true, 0},
        startup_case{"TwoArgumentsOpenTheFirst",
                     [](const temp_folder &f) {
                         write_grey(f / "first.pgm", 7, 5);
                         write_grey(f / "second.pgm", 9, 6);
                     },
                     {"first.pgm", "second.pgm"}, false, 7}),
    [](const ::testing::TestParamInfo<startup_case> &info) { return std::string(info.param.name); });

} // namespace
