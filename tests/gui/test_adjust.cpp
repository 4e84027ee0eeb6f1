// The Brightness + Contrast window and the levels window: toggling, Apply
// and Reset, reloads on a change of the selected entry, clamped loads and
// the keys that close them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gui/brightcontrast.h"
#include "gui/image.h"
#include "gui/level.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "src/yuv.h"
#include "tests/gui/gui_test.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// ----------------------------------------------------------------------------
// The two kinds of window, and the values their sliders stand for

struct slider_spec {
    // Bounds are in slider units. GTK lets a set value reach upper, while dragging stops one page
    // size (1) below it. With upper 201 and scale 100 the user gets to 200, stored as 2.0, but a
    // loaded value can stand at 201, stored as 2.01.
    const char *label;
    double lower, upper;
    double scale; // slider value = stored value * scale
};

// Describes a window so that one test body can run against either. get and set work on the
// editor's stored values and not on the sliders; their index follows the order of sliders, which
// in turn has to match the order of the scales in the window.
struct window_kind {
    const char *name;
    const char *title;
    const char *menu_row; // its row in the Edit menu
    // Opens the window when it is closed and closes it when it is open, so callers need to know
    // the current state.
    void (*toggle)(gpointer);
    void (*reload)();
    std::vector<slider_spec> sliders;
    double (*get)(int slider);           // the stored value behind a slider
    void (*set)(int slider, double value);
};

// Reads the entry that is selected at the moment of the call, so the same index means another
// value after select_entry(). The stored float is widened to double without change.
double bc_get(int slider)
{
    const struct mark_palette &e = mark_palette[mark_selected];
    return slider == 0 ? e.bright : e.contrast;
}

// The cast rounds to the nearest float: 0.25 and 0.5 survive as they are, 2.01 does not.
void bc_set(int slider, double value)
{
    struct mark_palette &e = mark_palette[mark_selected];
    (slider == 0 ? e.bright : e.contrast) = static_cast<float>(value);
}

// Index 0 is black, 1 is white, and any other index lands on the fade level.
double *level_of(int slider)
{
    return slider == 0 ? &black_level : slider == 1 ? &white_level : &fade_level;
}

double level_get(int slider) { return *level_of(slider); }
void level_set(int slider, double value) { *level_of(slider) = value; }

const window_kind bc_kind{"BrightContrast",
                          "Brightness + Contrast",
                          "Bright/Contrast",
                          bc_event,
                          bc_set_current,
                          {{"Brightness:", -200, 201, 100}, {"Contrast:", -500, 501, 100}},
                          bc_get,
                          bc_set};

// The two levels run in steps of 1/255, so a stored 200/255 stands at 200; the fade level is a
// percentage, so 0.2 stands at 20. The window's title names just the first slider, and since
// windows are looked up by title it must match exactly.
const window_kind level_kind{"Levels",
                             "Black Level",
                             "Adjust Levels",
                             level_event,
                             level_set_current,
                             {{"Black Level:", 0, 256, 255},
                              {"White Level:", 0, 256, 255},
                              {"Fade Level (%):", 0, 101, 100}},
                             level_get,
                             level_set};

// GoogleTest accepts only letters, digits and underscores in these names, so the titles, with
// their spaces and "+", could not serve.
std::string kind_name(const testing::TestParamInfo<const window_kind *> &info)
{
    return info.param->name;
}

// ----------------------------------------------------------------------------
// Finding the parts of an open window

std::vector<GtkWidget *> windows_titled(const char *title)
{
    // Collects all matches instead of the first, so that a toggle that opened a second window by
    // mistake shows up in the count.
    std::vector<GtkWidget *> out;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && strcmp(t, title) == 0)
            out.push_back(GTK_WIDGET(l->data));
    }
    g_list_free(list);
    return out;
}

// A window counts as open while it exists as a toplevel, so one that was merely hidden would still
// be reported here.
bool is_open(const window_kind &kind) { return !windows_titled(kind.title).empty(); }

// The label of a button face (stock image, then label).
std::string face_text(GtkWidget *button)
{
    for (GtkWidget *w : children(gtk_bin_get_child(GTK_BIN(button))))
        if (GTK_IS_LABEL(w))
            return gtk_label_get_text(GTK_LABEL(w));
    return "";
}

// Borrowed pointers into an open window, valid until it closes; after reopening, take a new one
// from open_window(). labels and sliders are in the order of the layout, so an index means the
// same as in window_kind::sliders. move() changes a slider alone; the editor's values follow with
// Apply.
struct adjust_window {
    GtkWidget *window = nullptr;
    std::vector<std::string> labels;
    std::vector<GtkAdjustment *> sliders;
    GtkWidget *apply = nullptr, *reset = nullptr, *close_item = nullptr;

    double value(int i) const { return gtk_adjustment_get_value(sliders[i]); }
    void move(int i, double v) const { gtk_adjustment_set_value(sliders[i], v); }
    // Runs the toolkit after the click, so exposes are handled too. Tests that must see what the
    // click itself drew call gtk_button_clicked() directly.
    void click_apply() const
    {
        gtk_button_clicked(GTK_BUTTON(apply));
        pump();
    }
    void click_reset() const
    {
        gtk_button_clicked(GTK_BUTTON(reset));
        pump();
    }
};

adjust_window find_window(const window_kind &kind)
{
    adjust_window out;
    std::vector<GtkWidget *> found = windows_titled(kind.title);
    // GoogleTest's ASSERT macros return without a value and so do not compile in a function that
    // returns one. EXPECT reports the problem, and the early return below avoids reading a window
    // that is not there.
    EXPECT_EQ(found.size(), 1u) << "windows titled \"" << kind.title << "\"";
    if (found.empty())
        return out;
    out.window = found[0];
    // Sorts the contents by widget type. The scales and labels are appended as they are met, which
    // keeps their layout order, and the two buttons are told apart by the text on their faces.
    for (GtkWidget *w : children(gtk_bin_get_child(GTK_BIN(out.window)))) {
        if (GTK_IS_MENU_BAR(w)) {
            // at() throws when the menu is empty, which fails this test with an exception instead
            // of reading past the end. The Close item is taken by position, as the first row of
            // the first menu.
            GtkWidget *file = children(w).at(0);
            out.close_item = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file))).at(0);
        } else if (GTK_IS_LABEL(w)) {
            out.labels.push_back(gtk_label_get_text(GTK_LABEL(w)));
        } else if (GTK_IS_HSCALE(w)) {
            out.sliders.push_back(gtk_range_get_adjustment(GTK_RANGE(w)));
        } else if (GTK_IS_HBOX(w)) {
            for (GtkWidget *b : children(w)) {
                if (face_text(b) == "Apply")
                    out.apply = b;
                else if (face_text(b) == "Reset")
                    out.reset = b;
            }
        }
    }
    EXPECT_EQ(out.sliders.size(), kind.sliders.size());
    // A missing button or menu row is reported here, but the incomplete struct is still returned.
    EXPECT_TRUE(out.apply && out.reset && out.close_item);
    return out;
}

adjust_window open_window(const window_kind &kind)
{
    // The toggle would close a window left open by an earlier step, so that case is reported
    // before it is called.
    EXPECT_FALSE(is_open(kind));
    kind.toggle(nullptr);
    pump();
    return find_window(kind);
}

void close_if_open(const window_kind &kind)
{
    if (is_open(kind)) {
        kind.toggle(nullptr);
        pump();
    }
}

// A key press as the toolkit hands it to the window; true when handled.
bool press_key(GtkWidget *window, guint keyval, guint state)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // Q and q sit on the same key, so the keycode and group are looked up with the lower-case
    // symbol, while keyval and state keep the case and modifiers the test asked for. A null keymap
    // means the default one.
    if (gdk_keymap_get_entries_for_keyval(nullptr, gdk_keyval_to_lower(keyval), &keys, &n) &&
        n > 0) {
        event->key.hardware_keycode = keys[0].keycode;
        event->key.group = keys[0].group;
    }
    g_free(keys);
    // The handler may destroy the window. The event holds its own reference to the GdkWindow, and
    // the window is not used again after this call.
    const bool handled = gtk_widget_event(window, event);
    gdk_event_free(event);
    pump();
    return handled;
}

// ----------------------------------------------------------------------------
// The palette list's swatches

struct rgb {
    int r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb &o) const { return !(*this == o); }
};

// GoogleTest uses this to print colors in failure messages, where it would otherwise show raw
// bytes.
std::ostream &operator<<(std::ostream &os, const rgb &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

rgb swatch_pixel(int entry, int x, int y)
{
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(palette_treeview));
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, entry)) {
        ADD_FAILURE() << "no row " << entry;
        // No pixel has this color, so comparisons with real colors fail as well, and nothing is
        // read through an unset row.
        return {-1, -1, -1};
    }
    GdkPixbuf *swatch = nullptr;
    // Column 1 holds the swatch. The model hands out a new reference, which is released below,
    // after the three bytes have been copied.
    gtk_tree_model_get(model, &iter, 1, &swatch, -1);
    // Rows may be padded, so y is multiplied by the rowstride and not by the width. In a swatch
    // with 3 channels, (5, 0) is byte 15.
    const guchar *p = gdk_pixbuf_get_pixels(swatch) + y * gdk_pixbuf_get_rowstride(swatch) +
                      x * gdk_pixbuf_get_n_channels(swatch);
    rgb out{p[0], p[1], p[2]};
    g_object_unref(swatch);
    return out;
}

// The sun figure's top pixel, red while the entry is not neutral.
bool shows_sun(int entry) { return swatch_pixel(entry, 5, 0) == rgb{255, 0, 0}; }

// The darkest point of the luminance ramp, below the sun.
rgb ramp_start(int entry) { return swatch_pixel(entry, 23, 15); }

// Goes through the tree's selection instead of writing mark_selected, so the editor's own handler
// runs, with the reloads of open windows that follow from it. The -1 ends the list of indices.
void select_entry(int entry)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(entry, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(palette_treeview)),
                                   path);
    gtk_tree_path_free(path);
    pump();
}

// ----------------------------------------------------------------------------

class Adjust : public ::testing::Test {
protected:
    void SetUp() override
    {
        create_main_window();
        // Lets the new window settle before the globals below are set, so that nothing still
        // pending from its creation works on them afterwards.
        pump();
        // As at start-up, also when the tests share one process.
        preview = highlight = 0;
        mark_selected = 0;
        black_level = 0.0;
        white_level = 1.0;
        fade_level = 0.2;
        anything_modified = 0;
        // Comes last, as building the window above may already have logged calls.
        editor_calls.clear();
    }

    // A window left open would survive into the next test of the same process, where open_window()
    // reports it and the toggle would close it.
    void TearDown() override
    {
        close_if_open(bc_kind);
        close_if_open(level_kind);
    }

    // Sets the View flag as the user does; the toggle's own redraw is not
    // counted.
    void set_preview(bool on)
    {
        // When the button already has this state GTK sends no signal, so the flag has to agree
        // with the button beforehand. The check below catches the two being out of step.
        gtk_toggle_button_set_active(show_preview_button, on);
        pump();
        ASSERT_EQ(preview, on ? 1 : 0);
        editor_calls.clear();
    }
};

// The parameter is a pointer to one of the two constants above, so tests can tell the kinds apart
// by address.
class AdjustKind : public Adjust, public ::testing::WithParamInterface<const window_kind *> {
protected:
    const window_kind &kind() const { return *GetParam(); }
};

// Runs each AdjustKind test once per window, with the suffix BrightContrast or Levels.
INSTANTIATE_TEST_SUITE_P(Windows, AdjustKind, ::testing::Values(&bc_kind, &level_kind),
                         kind_name);

// ----------------------------------------------------------------------------
// Building and toggling

TEST_P(AdjustKind, BuiltWithItsSliders)
{
    adjust_window w = open_window(kind());
    ASSERT_TRUE(w.window);
    EXPECT_TRUE(gtk_widget_get_visible(w.window));
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(w.window)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(w.window)), nullptr);
    // 500 wide, as high as the contents ask.
    GtkRequisition request;
    // Asks the contents for their natural height, to compare with what the window was really
    // given.
    gtk_widget_size_request(w.window, &request);
    GtkAllocation size;
    gtk_widget_get_allocation(w.window, &size);
    EXPECT_EQ(size.width, 500);
    EXPECT_EQ(size.height, request.height);

    ASSERT_EQ(w.labels.size(), kind().sliders.size());
    for (size_t i = 0; i < kind().sliders.size(); i++) {
        const slider_spec &s = kind().sliders[i];
        SCOPED_TRACE(s.label);
        EXPECT_EQ(w.labels[i], s.label);
        GtkAdjustment *adj = w.sliders[i];
        EXPECT_EQ(gtk_adjustment_get_lower(adj), s.lower);
        EXPECT_EQ(gtk_adjustment_get_upper(adj), s.upper);
        EXPECT_EQ(gtk_adjustment_get_step_increment(adj), 1.0);
        EXPECT_EQ(gtk_adjustment_get_page_increment(adj), 1.0);
        // The page size takes part in the range: it is why an upper bound of 201 lets the user
        // drag to 200.
        EXPECT_EQ(gtk_adjustment_get_page_size(adj), 1.0);
    }

    // Apply at the right edge, Reset to its left, faces with stock icons.
    std::vector<GtkWidget *> row = children(gtk_widget_get_parent(w.apply));
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], w.reset); // the box lists its children left to right
    EXPECT_EQ(row[1], w.apply);
    GtkAllocation apply, reset, row_size;
    gtk_widget_get_allocation(w.apply, &apply);
    gtk_widget_get_allocation(w.reset, &reset);
    gtk_widget_get_allocation(gtk_widget_get_parent(w.apply), &row_size);
    // Two pixels on either side of a button give 2 at the row's edge and 2 + 2 = 4 between the
    // buttons.
    EXPECT_EQ(apply.x + apply.width + 2, row_size.x + row_size.width);
    EXPECT_EQ(reset.x + reset.width + 4, apply.x);
    for (GtkWidget *b : row) {
        gboolean expand, fill;
        guint padding;
        GtkPackType pack;
        // GTK writes to all four outputs, so each needs a variable although only the pack type is
        // checked. Packed from the end, the buttons stay at the right edge however wide the row
        // becomes.
        gtk_box_query_child_packing(GTK_BOX(gtk_widget_get_parent(b)), b, &expand, &fill,
                                    &padding, &pack);
        EXPECT_EQ(pack, GTK_PACK_END);
        GtkWidget *icon = children(gtk_bin_get_child(GTK_BIN(b))).at(0);
        ASSERT_TRUE(GTK_IS_IMAGE(icon));
        gchar *stock = nullptr;
        gtk_image_get_stock(GTK_IMAGE(icon), &stock, nullptr);
        EXPECT_STREQ(stock, b == w.apply ? GTK_STOCK_APPLY : GTK_STOCK_REMOVE);
    }
    // get_label() keeps the underscore, so this checks the mnemonic along with the text.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w.close_item)))),
                 "_Close");
}

TEST_F(Adjust, EditMenuRowsAndToolButtonToggleTheWindows)
{
    for (const window_kind *k : {&bc_kind, &level_kind}) {
        SCOPED_TRACE(k->name);
        // The same row is activated twice: first it has to open exactly one window, then close it.
        gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_Edit", k->menu_row)));
        pump();
        EXPECT_EQ(windows_titled(k->title).size(), 1u);
        gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_Edit", k->menu_row)));
        pump();
        EXPECT_FALSE(is_open(*k));
    }
    GtkWidget *button = tool_button("Brightness+Contrast dialog");
    ASSERT_TRUE(button);
    gtk_button_clicked(GTK_BUTTON(button));
    pump();
    EXPECT_EQ(windows_titled(bc_kind.title).size(), 1u);
    gtk_button_clicked(GTK_BUTTON(button));
    pump();
    EXPECT_FALSE(is_open(bc_kind));
}

TEST_P(AdjustKind, ToggleTwiceChangesNothingAndAThirdLoadsTheCurrentValues)
{
    // 0.25, 0.375 and 0.5 are exact in float as well as double, so nothing is rounded on the way
    // in and the comparisons below can be exact.
    for (size_t i = 0; i < kind().sliders.size(); i++)
        kind().set(i, 0.25 + 0.125 * i);
    struct mark_palette table[255];
    // Copies the whole table, so the byte comparison after closing finds a change in any entry and
    // not just in the selected one.
    memcpy(table, mark_palette, sizeof table);
    const double levels[3] = {black_level, white_level, fade_level};

    adjust_window w = open_window(kind());
    // Moves each slider clearly off its loaded value: brightness goes from 25 to -193. A window
    // that stored its sliders on closing would be caught by the checks below.
    for (size_t i = 0; i < kind().sliders.size(); i++)
        w.move(i, kind().sliders[i].lower + 7);
    kind().toggle(nullptr);
    pump();
    EXPECT_FALSE(is_open(kind()));
    EXPECT_EQ(memcmp(table, mark_palette, sizeof table), 0);
    EXPECT_EQ(black_level, levels[0]);
    EXPECT_EQ(white_level, levels[1]);
    EXPECT_EQ(fade_level, levels[2]);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), 0);

    // Values changed while closed (say, by a palette file) show in the next.
    for (size_t i = 0; i < kind().sliders.size(); i++)
        kind().set(i, 0.75 - 0.25 * i);
    w = open_window(kind());
    // The stored values are now 0.75, 0.5 and 0.25, and their products with the scales (75 and 50,
    // or 191.25, 127.5 and 25) are exact in double, so the sliders can be compared without a
    // tolerance.
    for (size_t i = 0; i < kind().sliders.size(); i++)
        EXPECT_EQ(w.value(i), kind().get(i) * kind().sliders[i].scale) << kind().sliders[i].label;
}

// Every way a window ends clears its pointer: the next toggle opens a new
// window instead of touching the old one, and nothing was stored.
TEST_P(AdjustKind, EveryWayOfClosingStoresNothingAndAllowsReopening)
{
    // close is a plain function pointer, so the lambdas below cannot capture anything and get the
    // window as their argument.
    struct way {
        const char *name;
        void (*close)(const adjust_window &);
    };
    const way ways[] = {
        {"File > Close",
         [](const adjust_window &w) { gtk_menu_item_activate(GTK_MENU_ITEM(w.close_item)); }},
        {"window manager", [](const adjust_window &w) { send_delete(w.window); }},
        {"Ctrl+w",
         [](const adjust_window &w) { press_key(w.window, GDK_KEY_w, GDK_CONTROL_MASK); }},
    };
    for (const way &c : ways) {
        SCOPED_TRACE(c.name);
        const double before = kind().get(0);
        adjust_window w = open_window(kind());
        // Lower bound plus 3 differs from the value the slider was loaded with, so storing it on
        // the way out would change get(0).
        w.move(0, kind().sliders[0].lower + 3);
        c.close(w);
        pump();
        EXPECT_FALSE(is_open(kind()));
        EXPECT_EQ(kind().get(0), before);
        EXPECT_EQ(anything_modified, 0);
        // Calls the toggle directly and counts afterwards. If the editor still held the closed
        // window's pointer, this call would take the closing path and no window would be found.
        kind().toggle(nullptr);
        pump();
        EXPECT_EQ(windows_titled(kind().title).size(), 1u);
        close_if_open(kind());
    }
}

// ----------------------------------------------------------------------------
// Apply and Reset

TEST_F(Adjust, ApplyWithUntouchedSlidersStoresBrightnessAndContrastExactly)
{
    mark_palette[0].bright = 0.3f;
    mark_palette[0].contrast = 1.7f;
    adjust_window w = open_window(bc_kind);
    // The product is formed in double: 0.3f is about 0.3000000119, so the slider stands at about
    // 30.00000119. Dividing by 100 and rounding to float gives the same float back, but not if the
    // slider rounded to whole steps or a few digits.
    EXPECT_EQ(w.value(0), 0.3f * 100.0);
    w.click_apply();
    EXPECT_EQ(mark_palette[0].bright, 0.3f);
    EXPECT_EQ(mark_palette[0].contrast, 1.7f);
    EXPECT_EQ(anything_modified, 1);

    // Values across the whole range with six decimals, as a palette file
    // gives them, and some that only a float holds.
    std::vector<float> values = {1.0f / 3, -0.1f, 1e-7f, 4.99999f, -4.99999f, 2.0f, -5.0f};
    // Runs from -4.999877 for k = -500 to 4.990123 for k = 499, which stays inside the contrast
    // slider's range.
    for (int k = -500; k <= 500; k += 3)
        values.push_back(static_cast<float>(k / 100.0 + 0.000123));
    for (float v : values) {
        // The brightness slider covers about -2 to 2 only. A wider value would be clamped when
        // loaded and could not come back unchanged, so it is limited beforehand; contrast takes v
        // as it is.
        mark_palette[0].bright = std::max(-2.0f, std::min(2.0f, v));
        mark_palette[0].contrast = v;
        bc_set_current();
        // Clicked without running the toolkit, as bc_set_current() above and this click do their
        // work at once and hundreds of values are tried.
        gtk_button_clicked(GTK_BUTTON(w.apply));
        ASSERT_EQ(mark_palette[0].bright, std::max(-2.0f, std::min(2.0f, v))) << v;
        ASSERT_EQ(mark_palette[0].contrast, v) << v;
    }
}

TEST_F(Adjust, ApplyWithUntouchedSlidersStoresTheLevelsBack)
{
    // The last row has equal black and white levels and no fade: Apply must store such a triple as
    // it is, without forcing the two apart.
    const double cases[][3] = {
        {0.0, 1.0, 0.2},
        {0.039216, 0.960784, 0.35},
        {10 / 255.0, 200 / 255.0, 1.0},
        {0.3, 0.3, 0.0}};
    adjust_window w = open_window(level_kind);
    for (const auto &c : cases) {
        black_level = c[0];
        white_level = c[1];
        fade_level = c[2];
        level_set_current();
        w.click_apply();
        // Multiplying by 255 and dividing again can shift the last bit of a double, so a few units
        // in the last place are tolerated. Brightness and contrast need no such allowance, because
        // rounding to float hides the shift.
        EXPECT_DOUBLE_EQ(black_level, c[0]);
        EXPECT_DOUBLE_EQ(white_level, c[1]);
        EXPECT_DOUBLE_EQ(fade_level, c[2]);
    }
    EXPECT_EQ(anything_modified, 1);
}

TEST_F(Adjust, BrightContrastApplyStoresTheSlidersIntoTheSelectedEntry)
{
    select_entry(4);
    adjust_window w = open_window(bc_kind);
    // The second pass stores another brightness (50 instead of 25), so its checks cannot pass on
    // what the first pass left behind.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        set_preview(on);
        anything_modified = 0;
        w.move(0, on ? 50 : 25);
        w.move(1, 150);
        w.click_apply();
        EXPECT_EQ(mark_palette[4].bright, on ? 0.5f : 0.25f);
        EXPECT_EQ(mark_palette[4].contrast, 1.5f);
        EXPECT_EQ(anything_modified, 1);
        // The selected row shows the sun and a brighter ramp; its
        // neighbours are untouched.
        EXPECT_TRUE(shows_sun(4));
        // Y' = (0 - 0.5) * 1.5 + 0.5 + bright
        const int grey = on ? static_cast<int>(0.25 * 255) : 0;
        // With brightness 0.25 the formula gives -0.25 + 0.25 = 0. With 0.5 it gives 0.25, and
        // 0.25 * 255 = 63.75 is cut to 63.
        EXPECT_EQ(ramp_start(4), (rgb{grey, grey, grey}));
        EXPECT_FALSE(shows_sun(3));
        EXPECT_FALSE(shows_sun(5));
        EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), on ? 1 : 0);
        // The size of the whole log shows that Apply made no other recorded call, such as a reload
        // of its own sliders.
        EXPECT_EQ(editor_calls.size(), on ? 1u : 0u);
    }
}

TEST_F(Adjust, BrightContrastResetMakesTheSelectedEntryNeutral)
{
    select_entry(7);
    mark_palette[7].bright = -0.4f;
    mark_palette[7].contrast = 3.0f;
    // The neighbour gets a brightness of its own, so a Reset that touched more than the selected
    // entry would show in its value and its sun.
    mark_palette[8].bright = 0.5f;
    // Writing to the table does not repaint a swatch, so the rows are updated by hand to match
    // before Reset is tried.
    update_color(7);
    update_color(8);
    adjust_window w = open_window(bc_kind);
    // These moves are never applied. Reset has to bring the sliders back to 0 and 100 as well as
    // the stored values to 0 and 1.
    w.move(0, 120);
    w.move(1, -20);
    // The second pass resets an entry that is already neutral.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        set_preview(on);
        anything_modified = 0;
        w.click_reset();
        EXPECT_EQ(mark_palette[7].bright, 0.0f);
        EXPECT_EQ(mark_palette[7].contrast, 1.0f);
        EXPECT_EQ(w.value(0), 0.0);
        EXPECT_EQ(w.value(1), 100.0);
        EXPECT_EQ(anything_modified, 1);
        EXPECT_FALSE(shows_sun(7));
        EXPECT_EQ(ramp_start(7), (rgb{0, 0, 0}));
        EXPECT_EQ(mark_palette[8].bright, 0.5f);
        EXPECT_TRUE(shows_sun(8));
        EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), on ? 1 : 0);
        EXPECT_EQ(editor_calls.size(), on ? 1u : 0u);
    }
}

TEST_F(Adjust, LevelsApplyStoresTheSlidersAndRedrawsEverySwatch)
{
    adjust_window w = open_window(level_kind);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        set_preview(on);
        anything_modified = 0;
        // The first pass leaves a black level of 1 and white swatches. Without this repaint the
        // second pass would find them white whether Apply redrew them or not.
        black_level = 0.0;
        for (int i = 0; i < 255; i++)
            update_color(i);
        // A black level of 1 turns every color of the ramps white.
        w.move(0, 255);
        // White ends up below black here (64 or 128 against 255), and Apply is expected to store
        // it all the same.
        w.move(1, on ? 128 : 64);
        w.move(2, on ? 40 : 5);
        w.click_apply();
        EXPECT_EQ(black_level, 1.0);
        EXPECT_EQ(white_level, (on ? 128 : 64) / 255.0);
        EXPECT_EQ(fade_level, (on ? 40 : 5) / 100.0);
        EXPECT_EQ(anything_modified, 1);
        // The levels apply to the whole palette, so all 255 rows must have been redrawn and not
        // just the selected one. ASSERT stops at the first wrong row instead of reporting
        // hundreds.
        for (int i = 0; i < 255; i++)
            ASSERT_EQ(ramp_start(i), (rgb{255, 255, 255})) << "row " << i;
        EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), on ? 1 : 0);
        EXPECT_EQ(editor_calls.size(), on ? 1u : 0u);
    }
}

TEST_F(Adjust, LevelsResetRestoresTheDefaultsAndRedrawsEverySwatch)
{
    adjust_window w = open_window(level_kind);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "preview on" : "preview off");
        set_preview(on);
        anything_modified = 0;
        // All three values are off their defaults and the swatches are painted with them, so the
        // ramps start out white and the black expected below can only come from Reset's redraw.
        black_level = 1.0;
        white_level = 0.5;
        fade_level = 0.7;
        for (int i = 0; i < 255; i++)
            update_color(i);
        w.move(0, 100);
        w.move(2, 3);
        w.click_reset();
        EXPECT_EQ(black_level, 0.0);
        EXPECT_EQ(white_level, 1.0);
        EXPECT_EQ(fade_level, 0.2);
        EXPECT_EQ(w.value(0), 0.0);
        EXPECT_EQ(w.value(1), 255.0);
        // 0.2 has no exact binary form, so its product with 100 is compared with a tolerance,
        // while 0 and 255 are compared exactly.
        EXPECT_DOUBLE_EQ(w.value(2), 20.0);
        EXPECT_EQ(anything_modified, 1);
        for (int i = 0; i < 255; i++)
            ASSERT_EQ(ramp_start(i), (rgb{0, 0, 0})) << "row " << i;
        EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), on ? 1 : 0);
    }
}

// The frame view, with a small grey frame loaded, shows what Apply and Reset
// stored at once while preview is on, and keeps its picture while it is off.
class AdjustFrameView : public Adjust {
protected:
    void SetUp() override
    {
        // The base class builds the main window and turns preview off, which the grey check at the
        // end relies on.
        Adjust::SetUp();
        char dir_template[] = "/tmp/tintwell-adjust.XXXXXX";
        // mkdtemp() writes the unique name into the array, so it cannot be a string literal. Each
        // run gets its own directory, so parallel tests do not share the file.
        ASSERT_TRUE(mkdtemp(dir_template));
        dir_ = dir_template;
        frame_ = dir_ + "/grey.pgm";
        FILE *f = fopen(frame_.c_str(), "wb");
        ASSERT_TRUE(f);
        // A binary PGM header: 8 by 6 pixels, maximum 255. The loop then writes the 48 pixel
        // bytes, all 128.
        fprintf(f, "P5\n8 6\n255\n");
        for (int i = 0; i < 8 * 6; i++)
            fputc(128, f);
        fclose(f);
        create_image(frame_.c_str());
        pump();
        ASSERT_TRUE(img_pixbuf);
        ASSERT_EQ(view_pixel(), (rgb{128, 128, 128}));
    }

    void TearDown() override
    {
        // Closes the adjust windows while the image still exists, then drops the image. The file
        // has to be removed before its directory, because rmdir() refuses one that is not empty.
        Adjust::TearDown();
        destroy_image();
        remove(frame_.c_str());
        rmdir(dir_.c_str());
    }

    // The middle of the frame as the view last composed it.
    rgb view_pixel()
    {
        // Row 3, column 4 of the 8 by 6 frame, at three bytes per pixel. img_pixbuf is read anew
        // on each call, so a pixbuf replaced by a redraw is followed.
        const guchar *p = gdk_pixbuf_get_pixels(img_pixbuf) +
                          3 * gdk_pixbuf_get_rowstride(img_pixbuf) + 4 * 3;
        return {p[0], p[1], p[2]};
    }

    std::string dir_, frame_;
};

TEST_F(AdjustFrameView, ApplyAndResetShowInThePreviewAtOnce)
{
    set_preview(true);
    // Taken as the reference for both Resets below; its exact color does not matter as long as it
    // differs from the plain grey.
    const rgb neutral = view_pixel();
    EXPECT_NE(neutral, (rgb{128, 128, 128})) << "the preview colors the frame";

    // Checked before the toolkit runs again: no expose may do the drawing.
    adjust_window bc = open_window(bc_kind);
    bc.move(0, -200); // no luminance left: black
    gtk_button_clicked(GTK_BUTTON(bc.apply));
    EXPECT_EQ(view_pixel(), (rgb{0, 0, 0}));
    // Besides testing Reset, this puts the entry back to neutral, so the levels part starts from
    // the same picture.
    gtk_button_clicked(GTK_BUTTON(bc.reset));
    EXPECT_EQ(view_pixel(), neutral);

    adjust_window lv = open_window(level_kind);
    lv.move(0, 255); // a black level of 1: white everywhere
    gtk_button_clicked(GTK_BUTTON(lv.apply));
    EXPECT_EQ(view_pixel(), (rgb{255, 255, 255}));
    gtk_button_clicked(GTK_BUTTON(lv.reset));
    EXPECT_EQ(view_pixel(), neutral);
}

TEST_F(AdjustFrameView, WithoutPreviewTheViewKeepsItsPicture)
{
    // Without preview a redraw would compose the same grey again, so the
    // picture gets a pixel no redraw can give: any redraw by Apply or Reset
    // overwrites it. Checked before the toolkit runs again, as exposes
    // redraw too.
    adjust_window bc = open_window(bc_kind);
    // Both windows are opened before the pixel is planted, since open_window() runs the toolkit
    // and an expose could overwrite it.
    adjust_window lv = open_window(level_kind);
    const rgb sentinel{1, 2, 3};
    guchar *p = gdk_pixbuf_get_pixels(img_pixbuf) + 3 * gdk_pixbuf_get_rowstride(img_pixbuf) + 4 * 3;
    p[0] = 1;
    p[1] = 2;
    p[2] = 3;
    bc.move(0, -200);
    gtk_button_clicked(GTK_BUTTON(bc.apply));
    // Shows that Apply really stored its value, so an unchanged pixel cannot be explained by a
    // click that did nothing.
    EXPECT_EQ(mark_palette[0].bright, -2.0f);
    EXPECT_EQ(view_pixel(), sentinel) << "Brightness + Contrast Apply";
    gtk_button_clicked(GTK_BUTTON(bc.reset));
    EXPECT_EQ(view_pixel(), sentinel) << "Brightness + Contrast Reset";
    lv.move(0, 255);
    gtk_button_clicked(GTK_BUTTON(lv.apply));
    EXPECT_EQ(black_level, 1.0);
    EXPECT_EQ(view_pixel(), sentinel) << "levels Apply";
    gtk_button_clicked(GTK_BUTTON(lv.reset));
    EXPECT_EQ(view_pixel(), sentinel) << "levels Reset";
}

// ----------------------------------------------------------------------------
// Reloads on a change of the selected entry

TEST_F(Adjust, SelectingAnotherEntryReloadsBothWindowsAndDropsUnappliedMoves)
{
    // Entries 0 and 5 get different values, so a window that kept showing or editing the old entry
    // would be noticed.
    mark_palette[0].bright = 0.1f;
    mark_palette[5].bright = -0.7f;
    mark_palette[5].contrast = 3.0f;
    black_level = 0.2;
    white_level = 0.9;
    fade_level = 0.3;

    // Before any row is selected the window edits the first entry.
    adjust_window bc = open_window(bc_kind);
    EXPECT_EQ(bc.value(0), 0.1f * 100.0);
    EXPECT_EQ(bc.value(1), 100.0);
    adjust_window lv = open_window(level_kind);

    bc.move(0, 150);
    bc.move(1, -250);
    lv.move(0, 1);
    lv.move(1, 2);
    lv.move(2, 3);
    select_entry(5);
    // One selection must cause exactly one reload of each window. More would mean the handler ran
    // twice.
    EXPECT_EQ(count_calls("bc_set_current"), 1);
    EXPECT_EQ(count_calls("level_set_current"), 1);
    EXPECT_EQ(bc.value(0), -0.7f * 100.0);
    EXPECT_EQ(bc.value(1), 300.0);
    EXPECT_DOUBLE_EQ(lv.value(0), 0.2 * 255);
    EXPECT_DOUBLE_EQ(lv.value(1), 0.9 * 255);
    EXPECT_DOUBLE_EQ(lv.value(2), 30.0);
    EXPECT_EQ(anything_modified, 0);

    // Applying straight after the reload has to write entry 5 its own values back and leave entry
    // 0 alone. The dropped moves, such as brightness 150, must not turn up in either.
    bc.click_apply();
    lv.click_apply();
    EXPECT_EQ(mark_palette[5].bright, -0.7f);
    EXPECT_EQ(mark_palette[5].contrast, 3.0f);
    EXPECT_EQ(mark_palette[0].bright, 0.1f);
    EXPECT_EQ(mark_palette[0].contrast, 1.0f);
    EXPECT_DOUBLE_EQ(black_level, 0.2);
    EXPECT_DOUBLE_EQ(white_level, 0.9);
    EXPECT_DOUBLE_EQ(fade_level, 0.3);
}

TEST_F(Adjust, ReloadsDoNothingWhileTheWindowsAreClosed)
{
    adjust_window w = open_window(bc_kind);
    // Opening and closing first is what gives the test its point: pointers left over from a closed
    // window would now be used by the reloads below.
    close_if_open(bc_kind);
    w = open_window(level_kind);
    close_if_open(level_kind);
    // The old adjustments are gone with their windows.
    bc_set_current();
    level_set_current();
    // A selection reaches both reloads through the editor's own handler as well, after the direct
    // calls above.
    select_entry(2);
    EXPECT_FALSE(is_open(bc_kind));
    EXPECT_FALSE(is_open(level_kind));
    EXPECT_EQ(anything_modified, 0);
}

// ----------------------------------------------------------------------------
// Values beyond the sliders' bounds, as a palette file can bring them

struct load_case {
    // stored is in the editor's units and loaded in slider units, so the fields trace one value
    // from palette to slider and back through Apply.
    const char *name;
    const window_kind *kind;
    int slider;
    double stored;
    double loaded; // the slider's value
    double stored_after_apply;
};

// Makes GoogleTest print the case's name instead of the struct's raw bytes.
void PrintTo(const load_case &c, std::ostream *os) { *os << c.name; }

class AdjustLoad : public Adjust, public ::testing::WithParamInterface<load_case> {};

TEST_P(AdjustLoad, LoadsClampedAndApplyStoresTheClampedValue)
{
    const load_case &c = GetParam();
    const window_kind &kind = *c.kind;
    // A value can reach the sliders when the window is built or when an open window is reloaded,
    // and both ways have to clamp alike.
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reload" : "build");
        adjust_window w;
        if (reload) {
            w = open_window(kind);
            kind.set(c.slider, c.stored);
            kind.reload();
        } else {
            kind.set(c.slider, c.stored);
            w = open_window(kind);
        }
        EXPECT_DOUBLE_EQ(w.value(c.slider), c.loaded);
        w.click_apply();
        const double after = kind.get(c.slider);
        EXPECT_TRUE(std::isfinite(after));
        // Brightness and contrast are stored as float, and 2.01 as a float is not equal to 2.01 as
        // a double, so the expected value is rounded the same way first.
        if (c.kind == &bc_kind)
            EXPECT_EQ(after, static_cast<float>(c.stored_after_apply));
        else
            EXPECT_DOUBLE_EQ(after, c.stored_after_apply);
        // The next pass opens the window again, which open_window() expects to find closed.
        close_if_open(kind);
    }
}

// Finite values are scaled and then clamped: a brightness of 3.0 becomes 300, is held at 201 and
// is stored as 2.01; a black level of 2.0 becomes 510, is held at 256 and is stored as 256/255.
// Infinities end at the bound on their side. NaN has no side and loads the default instead: 0 and
// 100, or 0, 255 and 20.
INSTANTIATE_TEST_SUITE_P(
    Bounds, AdjustLoad,
    ::testing::Values(load_case{"Brightness3", &bc_kind, 0, 3.0, 201, 2.01},
                      load_case{"BrightnessMinus3", &bc_kind, 0, -3.0, -200, -2.0},
                      load_case{"Contrast6", &bc_kind, 1, 6.0, 501, 5.01},
                      load_case{"ContrastMinus7_5", &bc_kind, 1, -7.5, -500, -5.0},
                      load_case{"BrightnessInf", &bc_kind, 0, inf, 201, 2.01},
                      load_case{"ContrastMinusInf", &bc_kind, 1, -inf, -500, -5.0},
                      load_case{"BrightnessNaN", &bc_kind, 0, nan, 0, 0.0},
                      load_case{"ContrastNaN", &bc_kind, 1, nan, 100, 1.0},
                      load_case{"BlackLevel2", &level_kind, 0, 2.0, 256, 256 / 255.0},
                      load_case{"WhiteLevelMinus1", &level_kind, 1, -1.0, 0, 0.0},
                      load_case{"FadeLevel1_5", &level_kind, 2, 1.5, 101, 1.01},
                      load_case{"FadeLevelMinus0_5", &level_kind, 2, -0.5, 0, 0.0},
                      load_case{"BlackLevelInf", &level_kind, 0, inf, 256, 256 / 255.0},
                      load_case{"BlackLevelNaN", &level_kind, 0, nan, 0, 0.0},
                      load_case{"WhiteLevelNaN", &level_kind, 1, nan, 255, 1.0},
                      load_case{"FadeLevelNaN", &level_kind, 2, nan, 20, 0.2}),
    [](const testing::TestParamInfo<load_case> &info) { return std::string(info.param.name); });

// A slider that somehow holds no number leaves its value as it was.
TEST_P(AdjustKind, ApplyNeverStoresANonFiniteValue)
{
    for (size_t i = 0; i < kind().sliders.size(); i++)
        kind().set(i, 0.5);
    adjust_window w = open_window(kind());
    // GTK's clamp works by comparing with the bounds, and NaN fails every comparison, so it gets
    // through and the slider really holds it when Apply is clicked.
    for (size_t i = 0; i < kind().sliders.size(); i++)
        w.move(i, nan);
    w.click_apply();
    for (size_t i = 0; i < kind().sliders.size(); i++)
        EXPECT_EQ(kind().get(i), 0.5) << kind().sliders[i].label;
}

// ----------------------------------------------------------------------------
// Keys

TEST_P(AdjustKind, CtrlQAndCtrlWCloseOnlyThisWindow)
{
    // closes serves twice: as the expected result of the key handler and as whether the window is
    // gone. A key that does not close the window must also be reported as not handled.
    struct key_case {
        const char *name;
        guint keyval;
        guint state;
        bool closes;
    };
    // An additional Alt does not stop Ctrl+q from closing. With Shift the key arrives as the
    // capital letter, and that must not match.
    const key_case cases[] = {
        {"Ctrl+q", GDK_KEY_q, GDK_CONTROL_MASK, true},
        {"Ctrl+w", GDK_KEY_w, GDK_CONTROL_MASK, true},
        {"Ctrl+Alt+q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_MOD1_MASK, true},
        {"Ctrl+Shift+Q", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {"Ctrl+Shift+W", GDK_KEY_W, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {"q", GDK_KEY_q, 0, false},
        {"Alt+w", GDK_KEY_w, GDK_MOD1_MASK, false},
        {"Ctrl+e", GDK_KEY_e, GDK_CONTROL_MASK, false},
    };
    // The parameter points to one of the two constants, so comparing addresses is enough to pick
    // the other window.
    const window_kind &other = &kind() == &bc_kind ? level_kind : bc_kind;
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.name);
        adjust_window w = open_window(kind());
        // Opened after the window under test, so that the key can be shown to leave it alone.
        open_window(other);
        EXPECT_EQ(press_key(w.window, c.keyval, c.state), c.closes);
        EXPECT_EQ(is_open(kind()), !c.closes);
        EXPECT_TRUE(is_open(other));
        close_if_open(kind());
        close_if_open(other);
    }
    // Ctrl+q in an adjust window closes that window and must not end the editor.
    EXPECT_TRUE(gtk_widget_get_visible(main_window));
}

} // namespace
