// The palette list: defaults, swatches, selection, name editing, and the
// "Select Color" dialog.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "src/yuv.h"
#include "tests/gui/gui_test.h"

namespace {

// Channels are ints so that {-1, -1, -1} can stand for "no pixel": channels read from a swatch lie
// in 0 to 255, so it never equals one.
struct rgb {
    int r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets a failed EXPECT_EQ print the channels, and testing::PrintToString in the dialog tests uses
// it too.
std::ostream &operator<<(std::ostream &os, const rgb &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const rgb red{255, 0, 0}, black{0, 0, 0}, white{255, 255, 255};

// Builds the main window for each test, so the list, its selection and the recorded editor calls
// can be checked through real GTK signals. The helpers pump after acting, so handlers and idle
// work have run before a test looks at the result.
class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        create_main_window();
        pump();
        // Calls recorded while the window was being built are dropped, so the tests can compare
        // the whole list exactly.
        editor_calls.clear();
    }

    GtkTreeModel *model() { return gtk_tree_view_get_model(GTK_TREE_VIEW(palette_treeview)); }
    GtkTreeSelection *selection()
    {
        return gtk_tree_view_get_selection(GTK_TREE_VIEW(palette_treeview));
    }

    // Entries count from 0. EXPECT is used because ASSERT needs a function that returns void.
    GtkTreeIter row(int entry)
    {
        GtkTreeIter iter;
        EXPECT_TRUE(gtk_tree_model_iter_nth_child(model(), &iter, nullptr, entry));
        return iter;
    }

    // gtk_tree_model_get hands out a new copy of the string, which is freed here once it is in
    // out. A null cell reads as "", the same as an empty one.
    std::string text(int entry, int column)
    {
        GtkTreeIter iter = row(entry);
        gchar *s = nullptr;
        gtk_tree_model_get(model(), &iter, column, &s, -1);
        std::string out = s ? s : "";
        g_free(s);
        return out;
    }

    // The pixel (x, y) of the swatch in entry's row.
    rgb swatch_pixel(int entry, int x, int y)
    {
        GtkTreeIter iter = row(entry);
        GdkPixbuf *swatch = nullptr;
        // The model adds a reference for the caller, so each path that got a pixbuf must unref it.
        gtk_tree_model_get(model(), &iter, 1, &swatch, -1);
        if (!swatch) {
            ADD_FAILURE() << "no swatch in row " << entry;
            return {-1, -1, -1};
        }
        EXPECT_EQ(gdk_pixbuf_get_width(swatch), 100);
        EXPECT_EQ(gdk_pixbuf_get_height(swatch), 20);
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(swatch));
        // Rows may be padded, so the row offset uses the rowstride and not width times channels.
        // Without alpha a pixel has 3 channels: (61, 10) lies 10 rowstrides plus 183 bytes in.
        const guchar *p = gdk_pixbuf_get_pixels(swatch) + y * gdk_pixbuf_get_rowstride(swatch) +
                          x * gdk_pixbuf_get_n_channels(swatch);
        // The bytes are copied out before the unref, which may free the pixel data p points into.
        rgb out{p[0], p[1], p[2]};
        g_object_unref(swatch);
        return out;
    }

    // Goes through the tree selection rather than setting mark_selected, so the program's own
    // "changed" handler does the work. The -1 ends the index list.
    void select(int entry)
    {
        GtkTreePath *path = gtk_tree_path_new_from_indices(entry, -1);
        gtk_tree_selection_select_path(selection(), path);
        gtk_tree_path_free(path);
        pump();
    }

    // Commits an edit of the name cell of the row at path, as the cell
    // renderer does when the user presses Enter.
    void edit_name(const char *path, const char *new_text)
    {
        // The path is the row index as text, counted from 0: "6" edits mark_palette[6], whose
        // first column shows 7.
        GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(palette_treeview), 2);
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        ASSERT_NE(cells, nullptr);
        g_signal_emit_by_name(cells->data, "edited", path, new_text);
        // The list belongs to the caller, but the renderers in it stay with the column.
        g_list_free(cells);
        pump();
    }
};

// ----------------------------------------------------------------------------
// Defaults and rows

TEST_F(Palette, DefaultsAndRows)
{
    ASSERT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 255);
    EXPECT_FALSE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(palette_treeview)));
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(selection()), 0);
    // Entry 0 is the current one from the start although no row is selected; several dialog tests
    // rely on this and select nothing first.
    EXPECT_EQ(mark_selected, 0);

    const char *names[] = {"red", "green", "blue"};
    const rgb colors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 255; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const struct mark_palette &e = mark_palette[i];
        const rgb want = i < 3 ? colors[i] : black;
        // The inner parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        EXPECT_EQ((rgb{e.r, e.g, e.b}), want);
        EXPECT_EQ(e.bright, 0.0f);
        EXPECT_EQ(e.contrast, 1.0f);
        EXPECT_STREQ(e.name, i < 3 ? names[i] : "");
        // The first column counts from 1 while the array counts from 0, so entry 254 shows "255".
        EXPECT_EQ(text(i, 0), std::to_string(i + 1));
        EXPECT_EQ(text(i, 2), e.name);
        EXPECT_EQ(swatch_pixel(i, 0, 0), want);
    }
}

TEST_F(Palette, ColumnsAreNumberSwatchAndEditableName)
{
    GtkTreeView *view = GTK_TREE_VIEW(palette_treeview);
    ASSERT_NE(gtk_tree_view_get_column(view, 2), nullptr);
    // GTK returns null for an index past the last column, so together with the line above this
    // pins the number of columns to three.
    EXPECT_EQ(gtk_tree_view_get_column(view, 3), nullptr);
    const bool editable[] = {false, false, true};
    for (int c = 0; c < 3; c++) {
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(view, c)));
        ASSERT_NE(cells, nullptr);
        // The renderer is owned by its column, so it stays valid after the list is freed.
        GObject *cell = G_OBJECT(cells->data);
        g_list_free(cells);
        if (c == 1) {
            EXPECT_TRUE(GTK_IS_CELL_RENDERER_PIXBUF(cell));
            continue;
        }
        ASSERT_TRUE(GTK_IS_CELL_RENDERER_TEXT(cell));
        // g_object_get writes a gboolean, which is wider than bool, so the variable must have that
        // type.
        gboolean is_editable = FALSE;
        g_object_get(cell, "editable", &is_editable, nullptr);
        EXPECT_EQ(static_cast<bool>(is_editable), editable[c]) << "column " << c;
    }
}

// ----------------------------------------------------------------------------
// Swatches

struct pixel_check {
    // A swatch is 100 by 20, so x runs from 0 to 99 and y from 0 to 19.
    int x, y;
    rgb want;
};

struct swatch_case {
    const char *name;
    int entry;
    // The keyword struct is needed because the array mark_palette hides the type of the same name.
    // Lambdas without captures convert to this pointer.
    void (*setup)(struct mark_palette &e);
    std::vector<pixel_check> pixels;
};

void set_color(struct mark_palette &e, int r, int g, int b)
{
    e.r = static_cast<unsigned char>(r);
    e.g = static_cast<unsigned char>(g);
    e.b = static_cast<unsigned char>(b);
}

rgb grey(int v) { return {v, v, v}; }

// Columns 0 to 19 show the entry's color, 20 to 22 are white, and 23 to 99 hold the ramp, where
// column x stands for luminance (x - 23) / 76. Results are cut, not rounded: x = 42 gives 19 / 76
// = 0.25, times 255 is 63.75, so 63. With bright 0.5, x = 60 gives 37 / 76 + 0.5 = 0.987, so 251,
// and x = 61 is the first column to reach 1.
const swatch_case swatch_cases[] = {
    {"red: own color, white band, ramp from black to white",
     0,
     [](struct mark_palette &) {},
     {{0, 0, red}, {19, 19, red}, {20, 0, white}, {22, 19, white}, {23, 10, black},
      {99, 10, white}}},
    {"black: an even grey ramp",
     3,
     [](struct mark_palette &) {},
     {{23, 0, grey(0)}, {42, 5, grey(63)}, {61, 19, grey(127)}, {80, 0, grey(191)},
      {99, 19, grey(255)}}},
    {"white: drawn like any color",
     4,
     [](struct mark_palette &e) { set_color(e, 255, 255, 255); },
     {{0, 0, white}, {19, 19, white}, {23, 0, grey(0)}, {61, 10, grey(127)}}},
    {"contrast 0: flat at 0.5 + bright, with the figure",
     5,
     [](struct mark_palette &e) {
         // Contrast 0 takes the luminance out, so each ramp column gets 0.5 + 0.25 = 0.75, which
         // is 191. The figure is red on the entry's black, and x = 12 lies just beyond its 11
         // columns.
         e.contrast = 0.0f;
         e.bright = 0.25f;
     },
     {{23, 19, grey(191)}, {61, 19, grey(191)}, {99, 19, grey(191)}, {5, 0, red},
      {0, 0, black}, {12, 0, black}}},
    {"bright 0.5: white from x = 61",
     6,
     [](struct mark_palette &e) { e.bright = 0.5f; },
     {{23, 19, grey(127)}, {60, 19, grey(251)}, {61, 19, grey(255)}, {99, 19, grey(255)},
      {5, 0, red}}},
    {"bright 0.5 on a color: Y' held at 1, so white from x = 61",
     0,
     [](struct mark_palette &e) { e.bright = 0.5f; },
     {{61, 19, white}, {80, 10, white}, {99, 19, white}}},
    {"the smallest difference from 1 shows the figure",
     7,
     [](struct mark_palette &e) { e.contrast = std::nextafter(1.0f, 2.0f); },
     {{5, 0, red}, {0, 5, red}, {1, 0, black}, {61, 19, grey(127)}}},
};

// Test names from the cases' descriptions.
std::string identifier(const char *text)
{
    // Test names may hold only letters, digits and underscores and must differ within a suite, so
    // each run of other characters is dropped and the next letter raised: "bright 0.5: white from
    // x = 61" becomes "Bright05WhiteFromX61". Two descriptions that differ only in punctuation or
    // spacing would clash.
    std::string out;
    bool upper = true;
    for (const char *c = text; *c; c++) {
        // The cast matters: isalnum and toupper are undefined for negative char values.
        if (isalnum(static_cast<unsigned char>(*c))) {
            out += upper ? static_cast<char>(toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

// Without this, googletest would print a failing case as raw bytes.
void PrintTo(const swatch_case &c, std::ostream *os) { *os << c.name; }

// Palette is already a Test, so the parameter comes from WithParamInterface; TestWithParam would
// bring in a second Test base.
class Swatch : public Palette, public ::testing::WithParamInterface<swatch_case> {};

TEST_P(Swatch, Pixels)
{
    const swatch_case &c = GetParam();
    // The setup changes only the array entry. The row keeps its old swatch until update_color
    // draws it again.
    c.setup(mark_palette[c.entry]);
    update_color(c.entry);
    for (const pixel_check &p : c.pixels)
        EXPECT_EQ(swatch_pixel(c.entry, p.x, p.y), p.want) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(Cases, Swatch, ::testing::ValuesIn(swatch_cases),
                         [](const ::testing::TestParamInfo<swatch_case> &info) {
                             return identifier(info.param.name);
                         });

// Checks the drawn figure and the bc_pic table against the same column sets, so a change to the
// shape has to be made in both bc_pic and this test.
TEST_F(Palette, FigureIsTheSmallSun)
{
    // Set columns of each row of the figure, from the top.
    const std::vector<std::vector<int>> set = {
        {5}, {1, 5, 9}, {2, 8}, {4, 5, 6}, {3, 4, 5, 7}, {0, 1, 3, 4, 5, 7, 9, 10},
        {3, 4, 5, 7}, {4, 5, 6}, {2, 8}, {1, 5, 9}, {5}};
    const rgb green{0, 255, 0};
    mark_palette[1].bright = 0.3f;
    update_color(1);
    // Runs one row and one column past the 11 by 11 figure to show that nothing is drawn there.
    for (int j = 0; j < 12; j++)
        for (int k = 0; k < 12; k++) {
            // The range test comes first because set has no element 11.
            bool on = j < 11 && k < 11 &&
                      std::find(set[j].begin(), set[j].end(), k) != set[j].end();
            EXPECT_EQ(swatch_pixel(1, k, j), on ? red : green) << "at " << k << ", " << j;
            if (j < 11 && k < 11) {
                EXPECT_EQ(bc_pic[j][k], on ? '*' : ' ');
            }
        }

    // Neutral values again remove it at the next refresh.
    mark_palette[1].bright = 0.0f;
    // Still red: the row holds a finished pixbuf, so changing the entry alone does not alter it.
    EXPECT_EQ(swatch_pixel(1, 5, 0), red);
    update_color(1);
    EXPECT_EQ(swatch_pixel(1, 5, 0), green);
}

TEST_F(Palette, LevelsShapeTheRampOnly)
{
    // Under default levels the red ramp is colored at a quarter luminance.
    const rgb before = swatch_pixel(0, 42, 0);
    // Column 42 is luminance 0.25, where red still tints the ramp; the next step shows that tint
    // disappearing.
    EXPECT_GT(before.r, before.g);

    black_level = 0.5; // a quarter luminance now lies outside the window
    update_color(0);
    // Outside the window the ramp falls back to plain grey of the same luminance, 0.25 * 255 cut
    // to 63, while the entry's own color on the left is untouched.
    EXPECT_EQ(swatch_pixel(0, 42, 0), grey(63));
    EXPECT_EQ(swatch_pixel(0, 0, 0), red);

    black_level = 0.0;
    white_level = 0.0005; // no usable window: black everywhere
    update_color(0);
    // The ramp is black even at its bright end, while the color field and the white band keep
    // their look. Both levels are back at 0.0 and 1.0 when the test ends.
    EXPECT_EQ(swatch_pixel(0, 99, 0), black);
    EXPECT_EQ(swatch_pixel(0, 61, 0), black);
    EXPECT_EQ(swatch_pixel(0, 19, 0), red);
    EXPECT_EQ(swatch_pixel(0, 21, 0), white);
    white_level = 1.0;
}

TEST_F(Palette, UpdateColorRefreshesSwatchAndName)
{
    set_color(mark_palette[9], 10, 20, 30);
    strcpy(mark_palette[9].name, "loaded");
    // The model keeps its own text, so a name written straight into the array is not shown before
    // update_color.
    EXPECT_EQ(text(9, 2), "");
    update_color(9);
    EXPECT_EQ(swatch_pixel(9, 0, 0), (rgb{10, 20, 30}));
    EXPECT_EQ(text(9, 2), "loaded");
    EXPECT_EQ(text(9, 0), "10");
    // Rows that do not exist change nothing.
    update_color(255);
    // Both ends are tried: 254 is the last entry, so 255 is the first index past it.
    update_color(-1);
    EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 255);
}

// ----------------------------------------------------------------------------
// Selection

struct selection_case {
    // The expected full redraw depends on highlight or preview being on; with both off, the
    // selection changes no picture.
    int highlight, preview;
    int row;
    bool redraw;
};

void PrintTo(const selection_case &c, std::ostream *os)
{
    *os << "highlight " << c.highlight << ", preview " << c.preview << ", row " << c.row;
}

class Selection : public Palette, public ::testing::WithParamInterface<selection_case> {};

TEST_P(Selection, SetsTheSelectedEntry)
{
    const selection_case &c = GetParam();
    // Both flags are set before the row is selected, because the selection handler runs inside
    // select().
    highlight = c.highlight;
    preview = c.preview;
    select(c.row);
    EXPECT_EQ(mark_selected, c.row);
    std::vector<std::string> want = {"bc_set_current", "level_set_current"};
    if (c.redraw)
        want.push_back("draw_image 0 0 -1 -1");
    // Compares order as well as content: brightness and contrast, then levels, then the redraw if
    // there is one.
    EXPECT_EQ(editor_calls, want);

    // A selection that holds no row changes nothing.
    editor_calls.clear();
    // This also emits "changed", now with no row selected, so the handler must cope with an empty
    // selection and keep the old entry.
    gtk_tree_selection_unselect_all(selection());
    pump();
    EXPECT_EQ(mark_selected, c.row);
    EXPECT_TRUE(editor_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection,
                         ::testing::Values(selection_case{0, 0, 4, false},
                                           selection_case{1, 0, 254, true},
                                           selection_case{0, 1, 0, true},
                                           selection_case{1, 1, 2, true}),
                         [](const ::testing::TestParamInfo<selection_case> &info) {
                             // Gives names such as "PlainViewRow4" and "HighlightPreviewRow2".
                             const selection_case &c = info.param;
                             return std::string(c.highlight ? "Highlight" : "") +
                                    (c.preview ? "Preview" : "") +
                                    (c.highlight || c.preview ? "" : "PlainView") + "Row" +
                                    std::to_string(c.row);
                         });

// ----------------------------------------------------------------------------
// Name editing

struct name_case {
    const char *name;
    std::string typed;
    std::string stored;
};

// A stored name holds at most 63 bytes and is cut only between characters: 61 letters plus a
// 2-byte character make 63 and fit, 62 plus 2 make 64, so the whole character goes. Replacement
// works per character, so the 2-byte control U+0085 becomes one blank. Some literals are split
// because a following "c" or "b" would be read as part of the hex escape.
const name_case name_cases[] = {
    {"plain", "sky blue", "sky blue"},
    {"empty", "", ""},
    {"UTF-8 kept", "Gr\xc3\xbcn", "Gr\xc3\xbcn"},
    {"double quotes become blanks", "say \"hi\"", "say  hi "},
    {"line breaks become blanks", "two\nlines\r\n", "two lines  "},
    {"other control characters become blanks", "a\tb\x1b\x7f" "c\xc2\x85", "a b  c "},
    {"cut to 63 bytes", std::string(70, 'a'), std::string(63, 'a')},
    {"a quote at the cut", std::string(62, 'a') + "\"x", std::string(62, 'a') + " "},
    {"a 2-byte character that fits", std::string(61, 'a') + "\xc3\xa9",
     std::string(61, 'a') + "\xc3\xa9"},
    {"a 2-byte character across the cut", std::string(62, 'a') + "\xc3\xa9",
     std::string(62, 'a')},
    {"a 3-byte character that fits", std::string(60, 'a') + "\xe2\x82\xac",
     std::string(60, 'a') + "\xe2\x82\xac"},
    {"a 3-byte character across the cut", std::string(61, 'a') + "\xe2\x82\xac" "b",
     std::string(61, 'a')},
};

void PrintTo(const name_case &c, std::ostream *os) { *os << c.name; }

class NameEdit : public Palette, public ::testing::WithParamInterface<name_case> {};

TEST_P(NameEdit, StoresWhatThePaletteFileCanHold)
{
    const name_case &c = GetParam();
    // Row 6 is edited with no row selected, so the target must come from the path and not from the
    // selection.
    edit_name("6", c.typed.c_str());
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(std::string(mark_palette[6].name), c.stored);
    EXPECT_EQ(text(6, 2), c.stored);
    EXPECT_STREQ(mark_palette[0].name, "red");
    // A rename touches neither the picture nor the other controls.
    EXPECT_TRUE(editor_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NameEdit, ::testing::ValuesIn(name_cases),
                         [](const ::testing::TestParamInfo<name_case> &info) {
                             return identifier(info.param.name);
                         });

TEST_F(Palette, UnchangedNameStillMarksModified)
{
    // Committing the same text still counts as an edit, even though the name does not change.
    edit_name("0", "red");
    EXPECT_EQ(anything_modified, 1);
    EXPECT_STREQ(mark_palette[0].name, "red");
}

TEST_F(Palette, NameGoesToTheEditedRowAfterTheSelectionMoved)
{
    select(1);
    edit_name("5", "sky");
    EXPECT_STREQ(mark_palette[5].name, "sky");
    EXPECT_EQ(text(5, 2), "sky");
    EXPECT_STREQ(mark_palette[1].name, "green");
    EXPECT_EQ(text(1, 2), "green");
    EXPECT_EQ(mark_selected, 1);

    // A path without a row changes no name.
    edit_name("300", "lost");
    for (int i = 0; i < 255; i++)
        EXPECT_STRNE(mark_palette[i].name, "lost");
}

// While a name is being edited in place, GTK puts an entry widget into the tree view as a child.
// Null means no edit is open.
GtkWidget *cell_entry()
{
    for (GtkWidget *w : children(palette_treeview))
        if (GTK_IS_ENTRY(w))
            return w;
    return nullptr;
}

TEST_F(Palette, EditingTheNameCellInPlace)
{
    // The user starts editing row 8's name, then clicks another row before
    // pressing Enter.
    GtkTreePath *path = gtk_tree_path_new_from_indices(7, -1);
    // The last argument starts editing at once. Moving the cursor also selects the row, which is
    // why mark_selected becomes 7.
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(palette_treeview), path,
                             gtk_tree_view_get_column(GTK_TREE_VIEW(palette_treeview), 2), TRUE);
    gtk_tree_path_free(path);
    pump();
    EXPECT_EQ(mark_selected, 7);
    GtkWidget *entry = cell_entry();
    ASSERT_NE(entry, nullptr) << "the name cell did not open for editing";
    gtk_entry_set_text(GTK_ENTRY(entry), "sea \"deep\"");
    // The selection moves while the entry is still open, so from here on mark_selected and the
    // edited row differ.
    select(2);
    EXPECT_EQ(mark_selected, 2);
    // Activating the entry acts like Enter: the renderer emits "edited" with the path from the
    // start of the edit, so the name goes to entry 7 and not to the selected entry 2.
    gtk_widget_activate(entry);
    pump();
    EXPECT_STREQ(mark_palette[7].name, "sea  deep ");
    EXPECT_EQ(text(7, 2), "sea  deep ");
    EXPECT_STREQ(mark_palette[2].name, "blue");
    EXPECT_EQ(anything_modified, 1);
}

// ----------------------------------------------------------------------------
// The color dialog

GdkColor make_color(int r, int g, int b)
{
    GdkColor c;
    // The pixel field is set just to leave nothing undefined; same_color does not compare it.
    c.pixel = 0;
    c.red = static_cast<guint16>(r);
    c.green = static_cast<guint16>(g);
    c.blue = static_cast<guint16>(b);
    return c;
}

// Returns an AssertionResult so that a failure shows both colors, since googletest knows no way to
// print a GdkColor.
testing::AssertionResult same_color(const GdkColor &got, const GdkColor &want)
{
    if (got.red == want.red && got.green == want.green && got.blue == want.blue)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got (" << got.red << ", " << got.green << ", "
                                       << got.blue << "), want (" << want.red << ", "
                                       << want.green << ", " << want.blue << ")";
}

// The color being picked in the dialog. Like previous_color, it reads colorsel, so the tests call
// it only while the dialog is open.
GdkColor current_color()
{
    GdkColor c;
    gtk_color_selection_get_current_color(colorsel, &c);
    return c;
}

GdkColor previous_color()
{
    GdkColor c;
    gtk_color_selection_get_previous_color(colorsel, &c);
    return c;
}

void click_dialog_button(const char *property)
{
    GtkWidget *button = nullptr;
    // The property getter adds a reference. It keeps the button alive through its own click, even
    // when Cancel destroys the dialog, and is given back afterwards.
    g_object_get(colorseldlg, property, &button, nullptr);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    g_object_unref(button);
    pump();
}

// Counts real toplevel windows, so a dialog that was left open after colorseldlg became null, or a
// second one, would be noticed.
int color_dialogs_open()
{
    int n = 0;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next)
        n += GTK_IS_COLOR_SELECTION_DIALOG(l->data);
    g_list_free(list);
    return n;
}

// The menu row and the tool button both act as toggles: the first use opens the dialog, the next
// closes it.
class ColorDialog : public Palette {
protected:
    void toggle_from_menu() { gtk_menu_item_activate(GTK_MENU_ITEM(menu_row("_Edit", "Palette"))); pump(); }
    void toggle_from_button() { gtk_button_clicked(GTK_BUTTON(tool_button("Palette dialog"))); pump(); }
};

TEST_F(ColorDialog, OpensOnTheSelectedEntryAndTogglesClosed)
{
    select(2); // blue
    editor_calls.clear();
    for (bool from_menu : {true, false}) {
        SCOPED_TRACE(from_menu ? "Edit > Palette" : "tool button");
        from_menu ? toggle_from_menu() : toggle_from_button();
        ASSERT_NE(colorseldlg, nullptr);
        EXPECT_TRUE(GTK_IS_COLOR_SELECTION_DIALOG(colorseldlg));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(colorseldlg)), "Select Color");
        EXPECT_TRUE(gtk_widget_get_visible(colorseldlg));
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(colorseldlg)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(colorseldlg)), nullptr);
        EXPECT_EQ(color_dialogs_open(), 1);
        // An 8-bit channel v is shown as v * 256 + 128, the middle of the 16-bit values with that
        // high byte: 0 becomes 128 and 255 becomes 65408.
        const GdkColor blue = make_color(128, 128, 255 * 256 + 128);
        EXPECT_TRUE(same_color(current_color(), blue));
        EXPECT_TRUE(same_color(previous_color(), blue));

        from_menu ? toggle_from_menu() : toggle_from_button();
        // The pointer must be null once the dialog is closed, as it is what tells open from
        // closed.
        EXPECT_EQ(colorseldlg, nullptr);
        EXPECT_EQ(color_dialogs_open(), 0);
    }
    EXPECT_EQ(anything_modified, 0);
    EXPECT_TRUE(editor_calls.empty());
}

TEST_F(ColorDialog, OkGivesTheEntryTheHighBytesAndStaysOpen)
{
    select(3);
    toggle_from_menu();
    ASSERT_NE(colorseldlg, nullptr);
    GtkWidget *dialog = colorseldlg;
    editor_calls.clear();
    // The low bytes are chosen to tell cutting from rounding: 0x12ff must give 0x12, where
    // rounding would give 0x13.
    const GdkColor picked = make_color(0x12ff, 0xab00, 0xffff);
    gtk_color_selection_set_current_color(colorsel, &picked);
    click_dialog_button("ok-button");

    const struct mark_palette &e = mark_palette[3];
    EXPECT_EQ((rgb{e.r, e.g, e.b}), (rgb{0x12, 0xab, 0xff}));
    EXPECT_EQ(swatch_pixel(3, 0, 0), (rgb{0x12, 0xab, 0xff}));
    // The dialog remembers all 16 bits of the pick, although the entry keeps just the high bytes.
    EXPECT_TRUE(same_color(previous_color(), picked));
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(editor_calls, std::vector<std::string>{"draw_image 0 0 -1 -1"});
    EXPECT_EQ(colorseldlg, dialog);
    EXPECT_TRUE(gtk_widget_get_visible(colorseldlg));
}

// Opening and pressing OK must bring back the same bytes: 127 is shown as 127 * 256 + 128 = 32640,
// whose high byte is 127 again. OK still marks the palette modified and redraws.
TEST_F(ColorDialog, OkWithoutChangeKeepsTheBytes)
{
    const rgb colors[] = {{0, 0, 0}, {255, 255, 255}, {1, 127, 254}};
    for (const rgb &c : colors) {
        SCOPED_TRACE(testing::PrintToString(c));
        // Entry 0 is the current one without any selection. It is set while the dialog is closed,
        // since the dialog takes its color when it opens.
        set_color(mark_palette[0], c.r, c.g, c.b);
        anything_modified = 0;
        editor_calls.clear();
        toggle_from_button();
        ASSERT_NE(colorseldlg, nullptr);
        click_dialog_button("ok-button");
        EXPECT_EQ((rgb{mark_palette[0].r, mark_palette[0].g, mark_palette[0].b}), c);
        EXPECT_EQ(anything_modified, 1);
        EXPECT_EQ(count_calls("draw_image 0 0 -1 -1"), 1);
        toggle_from_button();
        EXPECT_EQ(colorseldlg, nullptr);
    }
}

TEST_F(ColorDialog, CancelClosesWithoutChange)
{
    toggle_from_menu();
    ASSERT_NE(colorseldlg, nullptr);
    const GdkColor picked = make_color(0, 0xffff, 0);
    gtk_color_selection_set_current_color(colorsel, &picked);
    // Cleared after the pick, so the check below covers the Cancel click alone.
    editor_calls.clear();
    click_dialog_button("cancel-button");
    EXPECT_EQ(colorseldlg, nullptr);
    EXPECT_EQ(color_dialogs_open(), 0);
    EXPECT_EQ((rgb{mark_palette[0].r, mark_palette[0].g, mark_palette[0].b}), red);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_TRUE(editor_calls.empty());
}

TEST_F(ColorDialog, ClosingItsWindowLetsTheNextPressOpenAFreshOne)
{
    toggle_from_menu();
    ASSERT_NE(colorseldlg, nullptr);
    // Closes the dialog the way a window manager does, not through its buttons. If colorseldlg
    // kept its old value, the next toggle would take the dialog for open.
    send_delete(colorseldlg);
    pump();
    EXPECT_EQ(colorseldlg, nullptr);
    EXPECT_EQ(color_dialogs_open(), 0);

    // The selection changes while no dialog exists, so the new one must read the current entry as
    // it opens.
    select(1);
    toggle_from_button();
    ASSERT_NE(colorseldlg, nullptr);
    EXPECT_TRUE(same_color(current_color(), make_color(128, 255 * 256 + 128, 128)));
    EXPECT_EQ(color_dialogs_open(), 1);
}

TEST_F(ColorDialog, SelectingAnotherRowMovesTheCurrentColor)
{
    toggle_from_menu(); // on entry 0, red
    ASSERT_NE(colorseldlg, nullptr);
    const GdkColor red16 = make_color(255 * 256 + 128, 128, 128);
    const GdkColor picked = make_color(0x1000, 0x2000, 0x3000);
    gtk_color_selection_set_current_color(colorsel, &picked);

    select(1); // green: the picked color is dropped
    EXPECT_TRUE(same_color(current_color(), make_color(128, 255 * 256 + 128, 128)));
    // Only the current color follows the selection; the previous one stays at the red the dialog
    // was opened with.
    EXPECT_TRUE(same_color(previous_color(), red16));

    const GdkColor next = make_color(0x4000, 0x50ff, 0x6080);
    gtk_color_selection_set_current_color(colorsel, &next);
    // OK writes to the entry selected now, not to the one the dialog was opened on, so entry 1
    // changes and entry 0 stays red.
    click_dialog_button("ok-button");
    EXPECT_EQ((rgb{mark_palette[1].r, mark_palette[1].g, mark_palette[1].b}),
              (rgb{0x40, 0x50, 0x60}));
    EXPECT_EQ((rgb{mark_palette[0].r, mark_palette[0].g, mark_palette[0].b}), red);
}

} // namespace
