// The main window's menu and tool-button commands: zoom, the view toggles,
// Open, the edit commands and the render command's refusals.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

// Fires the commands through their menu rows and tool buttons and then compares the editor's
// global state, its files and its pixels with what each command should leave. Most tests build on
// one fixture that loads four small frames and selects a palette entry; the derived fixtures add
// the rendered view, a second sequence or a table of cases. All steps of a test work on the same
// globals (marks, undo ring, zoom, frame list, modified flag), so their order matters. Objects
// that answer or forbid a dialog are created before the command that may open it, and what they
// saw is read before they leave scope.
const std::string full_redraw = "draw_image 0 0 -1 -1";

// A stock row by its stock id, as the menu shows the toolkit's label.
GtkWidget *stock_row(const char *menu, const char *stock_id)
{
    // GTK fills this struct with pointers to strings it owns, so nothing is freed here. An unknown
    // id fails the test and gives null, which activate() then reports in its own assertion.
    GtkStockItem stock;
    if (!gtk_stock_lookup(stock_id, &stock)) {
        ADD_FAILURE() << "no stock item " << stock_id;
        return nullptr;
    }
    return menu_row(menu, stock.label);
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller carries on
// with the command not run. The same holds for click().
void activate(GtkWidget *row)
{
    ASSERT_NE(row, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(row));
    pump();
}

void click(const char *tooltip)
{
    GtkWidget *button = tool_button(tooltip);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    pump();
}

bool checked(GtkWidget *item) { return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)); }

// Returns every match, so tests can count windows sharing a title or find that there are none. The
// list from GTK is a fresh container, freed here, but the windows in it carry no extra reference:
// the pointers hold only as long as the windows live.
std::vector<GtkWidget *> windows_titled(const char *title)
{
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

// Three frames of 40 x 30 and one of 20 x 10, the first one loaded.
class Commands : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        write_grey(folder / "f0000.pgm", 40, 30, 100);
        write_grey(folder / "f0001.pgm", 40, 30, 110);
        write_grey(folder / "f0002.pgm", 40, 30, 120);
        // The one frame of another size, which the paste test needs to provoke a size mismatch.
        write_grey(folder / "f0003.pgm", 20, 10, 130);
        open_frames(folder / "f0000.pgm");
        ASSERT_NE(img_mark_buffer, nullptr);
        // A mark byte is the palette index plus one, because 0 means unmarked: entry 2 paints 3.
        // The marks expected as 3 throughout these tests follow from this line.
        mark_selected = 2; // marks of value 3
        // Loading the frame may have recorded drawing calls; dropping them lets the tests count
        // only what their own commands draw.
        editor_calls.clear();
    }
    // Row by row, one byte per pixel: at(3, 4) in a frame 40 wide is byte 4 * 40 + 3 = 163. A
    // write through it bypasses the editor, so it takes no undo step and leaves anything_modified
    // alone; use mark_pixel() where a test needs either. It needs a loaded mark buffer and checks
    // no bounds.
    static unsigned char &at(int x, int y) { return img_mark_buffer[y * img_width + x]; }
    static std::string layer()
    {
        // The explicit length matters, since most layers are full of zero bytes that would
        // otherwise end the string at once. The copy stays usable after the buffer changes or is
        // replaced.
        return std::string(reinterpret_cast<const char *>(img_mark_buffer),
                           static_cast<size_t>(img_width) * img_height);
    }
    // A stroke as the canvas makes it: a snapshot, then a stamp.
    static void mark_pixel(int x, int y)
    {
        // The snapshot has to come first: taken after the stamp it would already contain the new
        // mark, and undo would bring back the same picture.
        copy_mark_to_undo();
        // The brush works in view coordinates, so the frame's pixel is converted for the current
        // zoom.
        paint_brush(view_x(x), view_y(y), 1, 1);
    }
};

// ----------------------------------------------------------------------------
// Zoom

TEST_F(Commands, ZoomStepsBetweenTheBounds)
{
    GtkWidget *zoom_in = stock_row("_View", "gtk-zoom-in");
    GtkWidget *zoom_out = stock_row("_View", "gtk-zoom-out");
    GtkWidget *zoom_100 = stock_row("_View", "gtk-zoom-100");
    // The scale counts sixteenths, 16 being 100%. The expected size uses integer division: at
    // scale 20 the 40 x 30 frame becomes 50 x 37, the half row being cut off.
    auto expect_zoom = [](int scale) {
        EXPECT_EQ(img_scale_x, scale);
        EXPECT_EQ(img_scale_y, scale);
        ASSERT_NE(img_pixbuf, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 40 * scale / 16);
        EXPECT_EQ(gdk_pixbuf_get_height(img_pixbuf), 30 * scale / 16);
    };

    // Menu row and tool button take turns: they are the same command.
    for (int step = 1; step <= 12; step++) {
        SCOPED_TRACE("zoom in step " + std::to_string(step));
        if (step % 2)
            activate(zoom_in);
        else
            click("Zoom in");
        // Each step adds 4, a quarter of full size, so the twelfth reaches 16 + 48 = 64, the upper
        // bound, shown in the label as 400%.
        expect_zoom(16 + 4 * step);
    }
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 0: f0000.pgm (400%)");
    // Kept to compare the pointer, not the contents: a command that hits the bound must leave this
    // very pixbuf in place.
    GdkPixbuf *at_top = img_pixbuf;
    activate(zoom_in);
    click("Zoom in");
    expect_zoom(64);
    EXPECT_EQ(img_pixbuf, at_top) << "no rebuild beyond the bound";

    activate(zoom_100);
    expect_zoom(16);
    for (int step = 1; step <= 3; step++) {
        SCOPED_TRACE("zoom out step " + std::to_string(step));
        if (step % 2)
            activate(zoom_out);
        else
            click("Zoom out");
        // Three steps down from 16 give 12, 8 and 4. The last is the lower bound, 25%, where the
        // frame is 10 x 7.
        expect_zoom(16 - 4 * step);
    }
    GdkPixbuf *at_bottom = img_pixbuf;
    activate(zoom_out);
    click("Zoom out");
    expect_zoom(4);
    EXPECT_EQ(img_pixbuf, at_bottom);
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 0: f0000.pgm (25%)");
    // The zoom carries over to the next frame.
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    // Loading a frame must not reset the scale to 16.
    EXPECT_EQ(img_scale_x, 4);
}

TEST_F(Commands, FieldZoomKeepsItsRatio)
{
    GtkWidget *field = menu_row("_View", "Zoom Field");
    ASSERT_NE(field, nullptr);
    // Each row starts from the state the row before left, so rows can't be reordered or dropped
    // alone. Checking the item doubles the vertical scale and unchecking makes it equal to the
    // horizontal one. Zoom 100 sets both to 16 but leaves the item checked; the steps after it
    // then keep that 1:1 ratio, 20 x 20 and 24 x 24, until the item is checked afresh.
    struct {
        const char *what;
        std::function<void()> act;
        int x, y;
        bool field_checked;
    } const steps[] = {
        {"check Zoom Field", [&] { activate(field); }, 16, 32, true},
        {"Zoom In", [] { click("Zoom in"); }, 20, 40, true},
        {"Zoom Out", [&] { activate(stock_row("_View", "gtk-zoom-out")); }, 16, 32, true},
        {"Zoom Out", [] { click("Zoom out"); }, 12, 24, true},
        {"Zoom 100", [&] { activate(stock_row("_View", "gtk-zoom-100")); }, 16, 16, true},
        {"Zoom In", [] { click("Zoom in"); }, 20, 20, true},
        {"Zoom In", [] { click("Zoom in"); }, 24, 24, true},
        {"uncheck Zoom Field", [&] { activate(field); }, 24, 24, false},
        {"check Zoom Field", [&] { activate(field); }, 24, 48, true},
        {"Zoom Out", [] { click("Zoom out"); }, 20, 40, true},
        {"Zoom Out", [] { click("Zoom out"); }, 16, 32, true},
        {"Zoom Out", [] { click("Zoom out"); }, 12, 24, true},
        {"Zoom Out", [] { click("Zoom out"); }, 8, 16, true},
        {"Zoom Out", [] { click("Zoom out"); }, 4, 8, true},
        {"Zoom Out", [] { click("Zoom out"); }, 4, 8, true},
        {"uncheck Zoom Field", [&] { activate(field); }, 4, 4, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(img_scale_x, s.x);
        EXPECT_EQ(img_scale_y, s.y);
        EXPECT_EQ(checked(field), s.field_checked);
        ASSERT_NE(img_pixbuf, nullptr);
        // Only the height tells the field zoom from the plain one: at 24 x 48 the 30 rows become
        // 90, at 24 x 24 they become 45.
        EXPECT_EQ(gdk_pixbuf_get_height(img_pixbuf), 30 * s.y / 16);
    }
}

// Only Zoom Field fits the frame to the screen; the steps go past it.
TEST_F(Commands, OnlyFieldZoomFitsToTheScreen)
{
    write_grey(folder / "tall.pgm", 300, 600, 90);
    open_frames(folder / "tall.pgm");
    ASSERT_EQ(img_scale_x, 16);
    activate(menu_row("_View", "Zoom Field"));
    EXPECT_LT(img_scale_x, 16) << "1200 view rows do not fit a screen of 1024";
    EXPECT_EQ(img_scale_y, 2 * img_scale_x);
    // Read at run time rather than written as a number, because the fitted scale depends on the
    // screen. Two steps of 4 then add 8 to it, and twice that to the vertical scale.
    const int fitted = img_scale_x;
    click("Zoom in");
    click("Zoom in");
    EXPECT_EQ(img_scale_x, fitted + 8);
    EXPECT_EQ(img_scale_y, 2 * img_scale_x);
}

// Uses the base fixture because Commands would already have loaded a frame. The scale goes 16, 20,
// 16, 12 with no pixbuf to rebuild, and the frame opened at the end takes it up: 40 * 12 / 16 = 30
// columns.
TEST_F(Editor, ZoomWithoutAFrame)
{
    no_dialog_expected quiet;
    click("Zoom in");
    EXPECT_EQ(img_scale_x, 20);
    EXPECT_EQ(img_scale_y, 20);
    click("Zoom out");
    click("Zoom out");
    EXPECT_EQ(img_scale_x, 12);
    EXPECT_EQ(img_pixbuf, nullptr);
    // The zoom holds for the frame opened later.
    write_grey(folder / "f0000.pgm", 40, 30);
    open_frames(folder / "f0000.pgm");
    ASSERT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 30);
}

// ----------------------------------------------------------------------------
// The rendered view

class RenderedView : public Commands {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        item = menu_row("_View", "Show colorized");
        eye = tool_button("Show result of a rendered sequence");
        ASSERT_TRUE(item && eye);
    }
    bool eye_on() const { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(eye)); }
    // The flag, the menu item and the tool button each hold the state of the view. A command given
    // through one of them has to bring the other two along, so all three are compared every time.
    void expect_view(int on)
    {
        EXPECT_EQ(rendered, on);
        EXPECT_EQ(checked(item), on);
        EXPECT_EQ(eye_on(), on);
    }
    GtkWidget *item = nullptr, *eye = nullptr;
};

// With a single frame there is no sequence to show, so the view returns to off either way. The two
// controls still differ: the eye writes the work and loads the frame again, while the item touches
// neither file nor marks.
TEST_F(RenderedView, OneFrameSpringsBackAndTheEyeSavesAndReloads)
{
    write_grey(folder / "still.pgm", 40, 30);
    open_frames(folder / "still.pgm");
    mark_pixel(3, 4);
    ASSERT_EQ(anything_modified, 1);
    {
        no_dialog_expected quiet;
        click("Show result of a rendered sequence");
    }
    expect_view(0);
    EXPECT_TRUE(file_exists(folder / "still.pgm_marked"));
    EXPECT_TRUE(file_exists(folder / "still.pgm_palette"));
    EXPECT_EQ(anything_modified, 0);
    // Loading the frame again empties the undo ring, so the mark found below comes from the file
    // just written and not from memory left over.
    EXPECT_EQ(undo_num, 0);
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(at(3, 4), 3);

    // The item unchecks itself and leaves the frame alone.
    mark_pixel(5, 5);
    activate(item);
    expect_view(0);
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(undo_num, 1);
}

TEST_F(RenderedView, SwitchesBetweenColorizedAndGreyFramesSavingFirst)
{
    // Red equals the column, so a pixel read back tells where it came from.
    write_color(folder / "colorized_f0000.pgm", 40, 30, [](int x, int) { return rgb{x, 90, 200}; });
    mark_pixel(1, 1);
    no_dialog_expected quiet;
    click("Show result of a rendered sequence");
    expect_view(1);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_marked")) << "unsaved marks are written first";
    EXPECT_EQ(std::string(imgfile), folder / "colorized_f0000.pgm");
    ASSERT_NE(img_grey_buffer, nullptr);
    // Three bytes per pixel: byte 3 * 7 is the red of column 7 in the top row, hence 7.
    EXPECT_EQ(img_grey_buffer[3 * 7 + 0], 7);
    EXPECT_EQ(at(1, 1), 3) << "the grey frame's marks over the colorized frame";
    EXPECT_EQ(anything_modified, 0);

    // Frame 1 has no colorized file: the placeholder.
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    // The placeholder has a pixbuf but neither image nor mark buffer. A pixbuf on show is
    // therefore no proof that there are marks to work on.
    EXPECT_EQ(img_grey_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer, nullptr);
    ASSERT_NE(img_pixbuf, nullptr);

    activate(item);
    expect_view(0);
    EXPECT_EQ(std::string(imgfile), folder / "f0001.pgm");
    ASSERT_NE(img_grey_buffer, nullptr);
    EXPECT_EQ(img_grey_buffer[0], 110);
}

// The work cannot be written: the grey frame stays shown, so the eye, the
// item and the flag stay off, the work stays unsaved, and only one error box
// comes up.
TEST_F(RenderedView, FailedWriteKeepsTheViewAsItWas)
{
    // A folder with the name of the marks file makes the write fail for any user, where removed
    // write permission would not stop a privileged one.
    make_folder(folder / "f0000.pgm_marked");
    mark_pixel(2, 2);
    for (bool by_item : {false, true}) {
        SCOPED_TRACE(by_item ? "item" : "eye");
        {
            answer_next_dialog answer(GTK_RESPONSE_CLOSE);
            if (by_item)
                activate(item);
            else
                click("Show result of a rendered sequence");
            EXPECT_TRUE(answer.seen().seen);
        }
        // Starts after the answering object is gone, so a second error box, such as one raised by
        // a control being set back, fails the test instead of being answered.
        no_dialog_expected quiet;
        pump();
        expect_view(0);
        EXPECT_EQ(std::string(imgfile), folder / "f0000.pgm");
        EXPECT_EQ(anything_modified, 1);
        ASSERT_NE(img_mark_buffer, nullptr);
        EXPECT_EQ(at(2, 2), 3);
    }
    // Once the write can succeed the view switches.
    g_rmdir((folder / "f0000.pgm_marked").c_str());
    // The mark made before both failures is still unsaved, so this click writes it. The marks file
    // holds one raw byte per pixel, which puts (2, 2) at 2 * 40 + 2 = 82.
    click("Show result of a rendered sequence");
    expect_view(1);
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked")[2 * 40 + 2], 3);
}

// ----------------------------------------------------------------------------
// Open

struct open_case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    bool modified;
    int question_answer;   // 0: no question expected
    const char *choose;    // null: the chooser is not expected; "": cancel it
    const char *loaded;    // the frame loaded afterwards
    int frames;
    bool still_modified;
};

// Googletest finds this overload through the type's namespace and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const open_case &c, std::ostream *os) { *os << c.name; }

class Open : public Commands, public ::testing::WithParamInterface<open_case> {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        write_grey(folder / "g0004.pgm", 40, 30, 50);
        write_grey(folder / "g0005.pgm", 40, 30, 60);
        write_grey(folder / "g0006.pgm", 40, 30, 70);
        // Starts on the second frame, so that an Open which should change nothing is told apart
        // from one that loaded the same list again and landed on its first frame.
        ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    }
};

TEST_P(Open, AsksWhileModifiedThenChooses)
{
    const open_case &c = GetParam();
    if (c.modified)
        mark_pixel(4, 4);
    const std::string before = layer();
    seen_dialog question;
    seen_chooser chooser;
    {
        // An answer is prepared even where no question should come. An unexpected box is then
        // cancelled instead of holding up the run, and the comparison of question.seen reports it.
        // The chooser below works alike: null and "" both cancel, and only the later check tells
        // them apart.
        answer_next_dialog answer(c.question_answer ? c.question_answer : GTK_RESPONSE_CANCEL);
        answer_next_chooser choose(c.choose ? (c.choose[0] ? folder / c.choose : "") : "");
        activate(stock_row("_File", "gtk-open"));
        question = answer.seen();
        chooser = choose.seen();
    }
    EXPECT_EQ(question.seen, c.question_answer != 0);
    if (question.seen) {
        EXPECT_EQ(question.text, "Image has been changed, really open new image?");
        EXPECT_EQ(question.type, GTK_MESSAGE_ERROR);
        EXPECT_TRUE(question.over_main_window);
        EXPECT_TRUE(question.has_ok && question.has_cancel);
    }
    EXPECT_EQ(chooser.seen, c.choose != nullptr);
    if (chooser.seen) {
        EXPECT_EQ(chooser.title, "Select first grey image");
        EXPECT_EQ(chooser.action, GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_TRUE(chooser.over_main_window);
        const std::vector<std::pair<std::string, int>> buttons = {
            {"gtk-cancel", GTK_RESPONSE_CANCEL}, {"gtk-open", GTK_RESPONSE_ACCEPT}};
        EXPECT_EQ(chooser.buttons, buttons);
        EXPECT_EQ(chooser.preset, folder / "f0001.pgm") << "the selected frame";
    }
    // Choosing a file from a sequence loads the sequence's first frame: g0005.pgm gives g0004.pgm
    // and a list of 3.
    EXPECT_EQ(std::string(imgfile), folder / c.loaded);
    EXPECT_EQ(timeline_frames, c.frames);
    EXPECT_EQ(anything_modified, c.still_modified);
    ASSERT_NE(img_mark_buffer, nullptr);
    if (c.still_modified) {
        EXPECT_EQ(layer(), before);
    }
    EXPECT_FALSE(file_exists(folder / "f0001.pgm_marked")) << "Open saves nothing";
}

// Closing the question counts as cancelling it, and in both cases no chooser follows. Agreeing and
// then cancelling the chooser also keeps the marks and the modified flag: the consent alone
// discards nothing. The last row picks the 20 x 10 frame f0003.pgm and still gets all four frames,
// so a differing size does not split a sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Open,
    ::testing::Values(
        open_case{"UnmodifiedOpensAtOnce", false, 0, "g0005.pgm", "g0004.pgm", 3, false},
        open_case{"ModifiedCancelledQuestion", true, GTK_RESPONSE_CANCEL, nullptr, "f0001.pgm", 4,
                  true},
        open_case{"ModifiedClosedQuestion", true, GTK_RESPONSE_DELETE_EVENT, nullptr, "f0001.pgm",
                  4, true},
        open_case{"ModifiedOkThenCancelledChooser", true, GTK_RESPONSE_OK, "", "f0001.pgm", 4,
                  true},
        open_case{"ModifiedOkThenChosen", true, GTK_RESPONSE_OK, "g0006.pgm", "g0004.pgm", 3,
                  false},
        open_case{"SingleImage", false, 0, "f0003.pgm", "f0000.pgm", 4, false}),
    [](const ::testing::TestParamInfo<open_case> &info) { return std::string(info.param.name); });

// The base fixture has no frame list, hence no selected frame to preset. The file opened has no
// marks file beside it and still gets a mark buffer.
TEST_F(Editor, OpenWithoutAListPresetsNothing)
{
    write_grey(folder / "still.pgm", 40, 30);
    seen_chooser chooser;
    {
        no_dialog_expected quiet;
        answer_next_chooser choose(folder / "still.pgm");
        activate(stock_row("_File", "gtk-open"));
        chooser = choose.seen();
    }
    EXPECT_TRUE(chooser.seen);
    EXPECT_EQ(chooser.preset, "");
    EXPECT_EQ(timeline_frames, 1);
    EXPECT_EQ(std::string(imgfile), folder / "still.pgm");
    EXPECT_NE(img_mark_buffer, nullptr);
}

// Answers the message boxes that open one after another, each with the next
// response, and keeps their texts. Fails the test when fewer boxes open.
class answer_boxes {
public:
    // The timer keeps a pointer to this object, so the object must stay where it is until
    // destroyed. It fires only from a running main loop, which includes the inner loop of a modal
    // dialog; that is how a box is answered while the command that opened it waits. There must be
    // at least one response, since the timer ends only after the last one is used.
    explicit answer_boxes(std::vector<int> responses)
        : responses_(std::move(responses)), source_(g_timeout_add(20, poll, this))
    {
    }
    ~answer_boxes()
    {
        // A source id still set means responses are left over. The timer must be removed before
        // the object goes, or it would call poll() with a dangling pointer; then the shortfall is
        // reported.
        if (source_)
            g_source_remove(source_);
        else
            return;
        ADD_FAILURE() << "only " << texts_.size() << " of " << responses_.size()
                      << " message boxes opened";
    }
    const std::vector<std::string> &texts() const { return texts_; }

private:
    // Handles at most one box per tick. Returning TRUE keeps the timer for the next box, FALSE
    // makes GLib remove it.
    static gboolean poll(gpointer data)
    {
        auto *self = static_cast<answer_boxes *>(data);
        GtkWidget *box = nullptr;
        GList *list = gtk_window_list_toplevels();
        for (GList *l = list; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
                !g_object_get_data(G_OBJECT(l->data), "answered"))
                box = GTK_WIDGET(l->data);
        g_list_free(list);
        if (!box)
            return TRUE;
        // A box answered stays mapped until its caller destroys it.
        g_object_set_data(G_OBJECT(box), "answered", box);
        gchar *text = nullptr;
        // The property comes back as a newly allocated string, so it is copied and freed.
        g_object_get(box, "text", &text, nullptr);
        self->texts_.push_back(text ? text : "");
        g_free(text);
        // The text has just been added, so the first box finds size 1 and takes response 0.
        const int response = self->responses_[self->texts_.size() - 1];
        // Cleared with the last response because the FALSE returned below already removes the
        // source. The destructor reads the 0 as complete and must not remove it a second time.
        if (self->texts_.size() == self->responses_.size())
            self->source_ = 0;
        // Clicking the real button takes the path a user would. Responses without a button, such
        // as closing the window, are sent to the dialog directly.
        GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
        if (button)
            gtk_button_clicked(GTK_BUTTON(button));
        else
            gtk_dialog_response(GTK_DIALOG(box), response);
        return self->source_ != 0;
    }
    std::vector<int> responses_;
    std::vector<std::string> texts_;
    guint source_;
};

// A name the frame list refuses (no "." in its base name) drops nothing,
// even after the user agreed to lose the changes: the marks, the undo ring,
// the modified flag, the list and the frame shown all stay.
TEST_F(Commands, OpenRefusedNameKeepsTheDocument)
{
    write_file(folder / "notes", "no dot in this name");
    // The second name has a "." only in its folder, which separates a check of the base name from
    // one of the whole path.
    make_folder(folder / "take1.2");
    write_grey(folder / "take1.2/scan", 40, 30);
    const struct {
        std::string name, refusal;
    } cases[] = {
        {folder / "notes",
         "File '" + (folder / "notes") + "' does not have a 'prefix.suffix' format\n"},
        // The folder's "." does not count.
        {folder / "take1.2/scan",
         "File '" + (folder / "take1.2/scan") + "' does not have a 'prefix.suffix' format\n"},
    };
    mark_palette[2] = {250, 0, 0, 0, 1, "red"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left, so the switch has nothing to save. Loading the frame
        // also starts an empty undo ring, which is why two strokes give exactly 2 steps in both
        // rounds.
        anything_modified = 0;
        ASSERT_EQ(timeline_select_and_save(timeline_selected, 2), 1);
        mark_pixel(6, 6);
        mark_pixel(7, 8);
        // Brings the strokes into the pixbuf first; the colour check after the refusal then shows
        // that nothing redrew the view without them.
        draw_image(0, 0, -1, -1);
        const std::string marks = layer();
        const int steps = undo_num;
        ASSERT_EQ(steps, 2);
        const std::vector<std::string> names = list_names();
        {
            answer_boxes answers({GTK_RESPONSE_OK, GTK_RESPONSE_CLOSE});
            answer_next_chooser choose(c.name);
            activate(stock_row("_File", "gtk-open"));
            pump();
            EXPECT_EQ(answers.texts(),
                      (std::vector<std::string>{"Image has been changed, really open new image?",
                                                c.refusal}));
        }
        EXPECT_EQ(list_names(), names);
        EXPECT_EQ(timeline_selected, 2);
        EXPECT_EQ(std::string(imgfile), folder / "f0002.pgm");
        EXPECT_EQ(anything_modified, 1);
        EXPECT_EQ(undo_num, steps);
        ASSERT_NE(img_mark_buffer, nullptr);
        // Compared as a plain truth value, so a failure doesn't print 1200 raw bytes twice.
        EXPECT_TRUE(layer() == marks) << "the marks stay";
        ASSERT_NE(img_pixbuf, nullptr);
        EXPECT_EQ(pixbuf_pixel(img_pixbuf, 7 * img_scale_x / 16, 8 * img_scale_y / 16),
                  (rgb{250, 0, 0}))
            << "the stroke is still shown";
        EXPECT_FALSE(file_exists(folder / "f0002.pgm_marked")) << "nothing is saved";
        // Undo still steps back through the strokes.
        activate(stock_row("_Edit", "gtk-undo"));
        // Only the later stroke goes, which shows that the ring kept its steps in order and not
        // just their number.
        EXPECT_EQ(at(7, 8), 0);
        EXPECT_EQ(at(6, 6), 3);
    }
}

// ----------------------------------------------------------------------------
// What the screen shows after a command loads a frame

// The image view's window as it is on the screen.
rgb on_screen(int vx, int vy)
{
    // Reads the pixel back from the window itself, in view coordinates. A new picture that was
    // built but never drawn would pass a check of img_pixbuf and fail here. The null destination
    // makes GDK allocate a one-pixel pixbuf, which is released below once the colour is copied.
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(img_drawing_area),
                                                   nullptr, vx, vy, 0, 0, 1, 1);
    EXPECT_NE(shot, nullptr);
    // No pixel can have negative components, so this value fails whatever colour the caller
    // compares it with.
    if (!shot)
        return rgb{-1, -1, -1};
    const rgb c = pixbuf_pixel(shot, 0, 0);
    g_object_unref(shot);
    return c;
}

// A frame of the size shown before changes no size request; the new frame
// must still reach the screen, marks included, and the old marks leave it.
TEST_F(Commands, SwitchingToAFrameOfTheSameSizeShowsIt)
{
    mark_palette[2] = {250, 0, 0, 0, 1, "red"};
    mark_pixel(5, 5);
    draw_image(0, 0, -1, -1);
    ASSERT_EQ(on_screen(view_x(5), view_y(5)), (rgb{250, 0, 0}));
    // Saving puts the mark on disk, so the switch back at the end can show it again from the file.
    activate(stock_row("_File", "gtk-save"));
    EXPECT_EQ(on_screen(view_x(5), view_y(5)), (rgb{250, 0, 0}));
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    pump();
    EXPECT_EQ(on_screen(view_x(5), view_y(5)), (rgb{110, 110, 110}));
    EXPECT_EQ(on_screen(view_x(20), view_y(20)), (rgb{110, 110, 110}));
    // Checks the other direction: the mark's red returns together with the frame's own grey of
    // 100.
    ASSERT_EQ(timeline_select_and_save(1, 0), 1);
    pump();
    EXPECT_EQ(on_screen(view_x(5), view_y(5)), (rgb{250, 0, 0}));
    EXPECT_EQ(on_screen(view_x(20), view_y(20)), (rgb{100, 100, 100}));
}

// The rendered view needs two or more frames: opening a single image turns
// it off, item and button with it, and shows the grey frame, which Render
// then takes. The unsaved marks of the frame left go nowhere.
TEST_F(RenderedView, OpeningASingleImageTurnsTheViewOff)
{
    write_grey(folder / "still.pgm", 40, 30, 80);
    // The sequence's frame shows with its marks, which can be painted.
    write_color(folder / "colorized_f0000.pgm", 40, 30, [](int, int) { return rgb{1, 2, 3}; });
    // The second round adds a colorized file for the single image. A view that was still on would
    // then show (200, 10, 10), so the grey 80 expected below proves that it is really off. Each
    // round begins with the view off, as the one before left it.
    for (bool with_render : {false, true}) {
        SCOPED_TRACE(with_render ? "a colorized file beside it" : "no colorized file");
        if (with_render)
            write_color(folder / "colorized_still.pgm", 40, 30,
                        [](int, int) { return rgb{200, 10, 10}; });
        open_frames(folder / "f0000.pgm");
        click("Show result of a rendered sequence");
        expect_view(1);
        // Makes the document modified, so Open has to ask. The later checks then see that agreeing
        // writes this mark neither for the old frame nor for the new one.
        mark_pixel(3, 3);
        {
            answer_next_dialog answer(GTK_RESPONSE_OK);
            answer_next_chooser choose(folder / "still.pgm");
            activate(stock_row("_File", "gtk-open"));
            EXPECT_EQ(answer.seen().text, "Image has been changed, really open new image?");
        }
        pump();
        expect_view(0);
        EXPECT_EQ(timeline_frames, 1);
        EXPECT_EQ(std::string(imgfile), folder / "still.pgm");
        ASSERT_NE(img_grey_buffer, nullptr);
        EXPECT_EQ(img_grey_buffer[0], 80);
        ASSERT_NE(img_pixbuf, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(img_pixbuf), 40 * img_scale_x / 16);
        EXPECT_EQ(on_screen(view_x(3), view_y(3)), (rgb{80, 80, 80}));
        ASSERT_NE(img_mark_buffer, nullptr);
        EXPECT_EQ(at(3, 3), 0);
        EXPECT_EQ(anything_modified, 0);
        EXPECT_FALSE(file_exists(folder / "still.pgm_marked"));
        EXPECT_FALSE(file_exists(folder / "f0000.pgm_marked"));

        // Gives the render a mark to work from, written directly so that the frame stays
        // unmodified.
        at(10, 10) = 3;
        {
            no_dialog_expected quiet;
            click("Colorize current image");
        }
        std::vector<GtkWidget *> windows = windows_titled("Colorized");
        EXPECT_EQ(windows.size(), 1u) << "Render works";
        for (GtkWidget *w : windows)
            gtk_widget_destroy(w);
        pump();
    }
}

// A sequence opened in the rendered view keeps it: its first frame shows
// from its colorized file, as the button still says.
TEST_F(RenderedView, OpeningASequenceKeepsTheViewOn)
{
    for (int i = 4; i <= 6; i++)
        write_grey(folder / ("g000" + std::to_string(i) + ".pgm"), 40, 30, 50);
    write_color(folder / "colorized_g0004.pgm", 40, 30, [](int, int) { return rgb{10, 200, 10}; });
    // The frame shown has no colorized file here, so the view is on with only the placeholder.
    // Opening another sequence from that state must still find its colorized frame.
    click("Show result of a rendered sequence");
    expect_view(1);
    {
        // The middle file is chosen on purpose: the first frame is the one loaded, and only that
        // one has a colorized file.
        answer_next_chooser choose(folder / "g0005.pgm");
        activate(stock_row("_File", "gtk-open"));
    }
    pump();
    expect_view(1);
    EXPECT_EQ(timeline_frames, 3);
    EXPECT_EQ(std::string(imgfile), folder / "colorized_g0004.pgm");
    EXPECT_EQ(on_screen(view_x(5), view_y(5)), (rgb{10, 200, 10}));

    // Switching it off works as before.
    click("Show result of a rendered sequence");
    expect_view(0);
    EXPECT_EQ(std::string(imgfile), folder / "g0004.pgm");
    ASSERT_NE(img_grey_buffer, nullptr);
    EXPECT_EQ(img_grey_buffer[0], 50);
}

// ----------------------------------------------------------------------------
// Editing commands

TEST_F(Commands, UndoAndRedoStepThroughTheRing)
{
    mark_pixel(1, 1);
    mark_pixel(2, 2);
    const std::string two = layer();
    activate(stock_row("_Edit", "gtk-undo"));
    EXPECT_EQ(at(2, 2), 0);
    EXPECT_EQ(at(1, 1), 3);
    activate(stock_row("_Edit", "gtk-undo"));
    EXPECT_EQ(at(1, 1), 0);
    activate(stock_row("_Edit", "gtk-undo")); // nothing older
    EXPECT_EQ(at(1, 1), 0);
    activate(stock_row("_Edit", "gtk-redo"));
    activate(stock_row("_Edit", "gtk-redo"));
    EXPECT_EQ(layer(), two);
    activate(stock_row("_Edit", "gtk-redo")); // nothing newer
    EXPECT_EQ(layer(), two);
    // Three undos and three redos. The two that find nothing to step to are counted as well, since
    // they redraw too.
    EXPECT_EQ(count_calls(full_redraw), 6) << "one full redraw per command";
}

TEST_F(Commands, CopyTakesTheSelectedEntryOrAllAndPasteAddsThem)
{
    at(1, 1) = 3;
    at(2, 2) = 5;
    at(3, 3) = 3;
    activate(stock_row("_Edit", "gtk-copy"));
    ASSERT_NE(img_mark_buffer_copy, nullptr);
    // Entry 2 is selected, so only the two bytes of value 3 are taken. The 5 is left out as 0,
    // which leaves 1200 - 2 = 1198 zero bytes.
    EXPECT_EQ(std::count(img_mark_buffer_copy, img_mark_buffer_copy + 40 * 30, 3), 2);
    EXPECT_EQ(std::count(img_mark_buffer_copy, img_mark_buffer_copy + 40 * 30, 0), 40 * 30 - 2);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(undo_num, 0);
    EXPECT_TRUE(editor_calls.empty()) << "copying draws nothing";

    activate(menu_row("_Edit", "Copy All"));
    EXPECT_EQ(img_mark_buffer_copy[2 * 40 + 2], 5);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_TRUE(editor_calls.empty());

    // Into the next frame of the same size: added, with an undo step.
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    // One pixel where the copy has a mark and one where it has none: the paste must replace the
    // first 7 by 5 and keep the second.
    at(2, 2) = 7;
    at(9, 9) = 7;
    editor_calls.clear();
    activate(stock_row("_Edit", "gtk-paste"));
    EXPECT_EQ(at(1, 1), 3);
    EXPECT_EQ(at(2, 2), 5);
    EXPECT_EQ(at(9, 9), 7) << "zero bytes of the copy erase nothing";
    EXPECT_EQ(undo_num, 1);
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(count_calls(full_redraw), 1);
    activate(stock_row("_Edit", "gtk-undo"));
    // The snapshot is taken just before pasting, so it includes the 7s that were written straight
    // into the buffer.
    EXPECT_EQ(at(2, 2), 7);
    EXPECT_EQ(at(1, 1), 0);
}

TEST_F(Commands, PasteIntoAnotherSizeIsRefusedButKeepsItsUndoStep)
{
    at(1, 1) = 3;
    activate(menu_row("_Edit", "Copy All"));
    ASSERT_EQ(timeline_select_and_save(0, 3), 1);
    ASSERT_EQ(img_width, 20);
    // Gives the smaller frame a mark of its own; on an empty layer, "unchanged" would say little.
    at(4, 4) = 9;
    const std::string before = layer();
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        activate(stock_row("_Edit", "gtk-paste"));
        EXPECT_EQ(answer.seen().text, "Image in copy buffer has different dimenstions.");
    }
    EXPECT_EQ(layer(), before);
    // The refused paste still counts as an edit: it sets the flag and leaves a snapshot, so the
    // next undo is spent on a step that changes nothing visible.
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(undo_num, 1);
    activate(stock_row("_Edit", "gtk-undo"));
    EXPECT_EQ(layer(), before) << "the undo step gives back the same marks";
}

struct clear_case {
    const char *name;
    // When this is null the row is found by text instead; each case sets one of the two.
    const char *stock; // or null
    const char *text;
    int left_of_3, left_of_5;
};

void PrintTo(const clear_case &c, std::ostream *os) { *os << c.name; }

class Clear : public Commands, public ::testing::WithParamInterface<clear_case> {};

TEST_P(Clear, RemovesMarksWithAnUndoStep)
{
    const clear_case &c = GetParam();
    // Two marks of the selected value 3 and one of value 5. Clear leaves neither, while Clear
    // Color removes the two and leaves the 5, which gives the counts 0 and 1 in the table.
    at(1, 1) = 3;
    at(2, 1) = 3;
    at(5, 5) = 5;
    const std::string before = layer();
    activate(c.stock ? stock_row("_Edit", c.stock) : menu_row("_Edit", c.text));
    EXPECT_EQ(std::count(img_mark_buffer, img_mark_buffer + 40 * 30, 3), c.left_of_3);
    EXPECT_EQ(std::count(img_mark_buffer, img_mark_buffer + 40 * 30, 5), c.left_of_5);
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(undo_num, 1);
    EXPECT_EQ(count_calls(full_redraw), 1);
    activate(stock_row("_Edit", "gtk-undo"));
    EXPECT_EQ(layer(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Clear,
                         ::testing::Values(clear_case{"Clear", "gtk-clear", nullptr, 0, 0},
                                           clear_case{"ClearColor", nullptr, "Clear Color", 0, 1}),
                         [](const ::testing::TestParamInfo<clear_case> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Commands, KeyframeFlipsTheSelectedFrame)
{
    GtkWidget *row = menu_row("_Edit", "Keyframe");
    // A frame other than the first, so a command that always flipped frame 0 would be noticed.
    ASSERT_EQ(timeline_select_and_save(0, 2), 1);
    activate(row);
    EXPECT_EQ(frame_list[2].keyframe, 1);
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(frame_list[1].keyframe, 0);
    activate(row);
    EXPECT_EQ(frame_list[2].keyframe, 0);
    // The key frame flag is not part of the picture, so the image view needs no redraw.
    EXPECT_EQ(count_calls(full_redraw), 0) << "only the strip is redrawn";
}

// Without a frame the commands change nothing, and so leave the document
// unmodified: quitting then asks nothing.
TEST_F(Editor, EditCommandsWithoutAFrame)
{
    no_dialog_expected quiet;
    struct {
        const char *menu, *stock, *text;
    } const rows[] = {
        {"_Edit", "gtk-undo", nullptr},      {"_Edit", "gtk-redo", nullptr},
        {"_Edit", "gtk-copy", nullptr},      {"_Edit", nullptr, "Copy All"},
        {"_Edit", nullptr, "Keyframe"},      {"_File", "gtk-save", nullptr},
        {"_Render", nullptr, "Colorize Image"}, {"_Edit", "gtk-paste", nullptr},
        {"_Edit", "gtk-clear", nullptr},     {"_Edit", nullptr, "Clear Color"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.stock ? r.stock : r.text);
        // Reset for each row, so a command that wrongly sets the flag is reported under its own
        // name and not under those after it.
        anything_modified = 0;
        activate(r.stock ? stock_row(r.menu, r.stock) : menu_row(r.menu, r.text));
        EXPECT_EQ(anything_modified, 0);
        EXPECT_EQ(img_mark_buffer, nullptr);
        EXPECT_EQ(img_mark_buffer_copy, nullptr);
    }
    EXPECT_TRUE(windows_titled("Colorized").empty());
}

// ----------------------------------------------------------------------------
// The render command

TEST_F(RenderedView, RenderIsRefusedInTheRenderedView)
{
    write_color(folder / "colorized_f0000.pgm", 40, 30, [](int, int) { return rgb{1, 2, 3}; });
    click("Show result of a rendered sequence");
    expect_view(1);
    for (bool by_button : {false, true}) {
        SCOPED_TRACE(by_button ? "button" : "menu");
        // A new answering object for each round, because each handles one box. It lives to the end
        // of the round, so seen() can be read after the command.
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        if (by_button)
            click("Colorize current image");
        else
            activate(menu_row("_Render", "Colorize Image"));
        EXPECT_EQ(answer.seen().text, "Disable colorized view first.");
        EXPECT_EQ(answer.seen().type, GTK_MESSAGE_ERROR);
        EXPECT_TRUE(answer.seen().has_close);
    }
    EXPECT_TRUE(windows_titled("Colorized").empty());
    expect_view(1);
}

TEST_F(Commands, RenderOpensAColorizedWindow)
{
    at(10, 10) = 3;
    {
        no_dialog_expected quiet;
        click("Colorize current image");
        // The window from the first render is still open, so the count of 2 shows that a render
        // neither reuses nor closes an earlier one.
        activate(menu_row("_Render", "Colorize Image"));
    }
    std::vector<GtkWidget *> windows = windows_titled("Colorized");
    EXPECT_EQ(windows.size(), 2u) << "one window per render";
    for (GtkWidget *w : windows)
        gtk_widget_destroy(w);
    pump();
    EXPECT_EQ(at(10, 10), 3) << "the render changes no mark";
}

} // namespace
