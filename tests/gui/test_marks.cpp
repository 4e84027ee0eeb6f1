// Editing the mark layer: the brush, clearing, moving, the undo ring, copy
// and paste across frames, and the fill.

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/fill.h"
#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

// Opens the first of three grey frames with an empty undo ring, so a test can write bytes straight
// into img_mark_buffer, run an editing command and read the bytes back. A mark byte is 0 for
// unmarked, otherwise the palette index plus one. Direct writes bypass the undo ring and leave
// anything_modified alone, so tests that need undo or a save call copy_mark_to_undo first, as a
// command does before it edits.
class Marks : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        write_grey(folder / "f0000.pgm", 40, 30);
        write_grey(folder / "f0001.pgm", 40, 30);
        // A smaller frame than the other two, so that a paste between sizes can be refused.
        write_grey(folder / "f0002.pgm", 20, 10);
        open_frames(folder / "f0000.pgm");
        // A fatal failure in SetUp makes the test body be skipped, so no test dereferences a null
        // layer.
        ASSERT_NE(img_mark_buffer, nullptr);
        mark_selected = 4; // marks of value 5
    }
    // Row-major access with one byte per pixel. Nothing checks the range, so x and y must lie
    // inside the current frame, and the reference is good only while that frame stays open.
    static unsigned char &at(int x, int y) { return img_mark_buffer[y * img_width + x]; }
    static int count(int value)
    {
        return static_cast<int>(
            std::count(img_mark_buffer, img_mark_buffer + img_width * img_height, value));
    }
    // Counts nonzero bytes of whatever value, using the size of the frame open at the moment of
    // the call.
    static int marked() { return img_width * img_height - count(0); }
};

// ----------------------------------------------------------------------------
// The brush

struct brush_case {
    // Also becomes the test's name through the generator lambda, so it has to be unique within the
    // suite and made of letters, digits or underscores.
    const char *name;
    int scale, size;
    int ix, iy;   // the image pixel whose first view point is taken ...
    int dvx;      // ... moved by this many view pixels
    // Both ends are inclusive. With x0 > x1 no pixel passes the test in the loop, so the expected
    // area is empty.
    int x0, x1, y0, y1; // the square expected; x0 > x1 for none
};

// Found by argument-dependent lookup, this makes a failure show the case's name instead of a byte
// dump of the struct.
void PrintTo(const brush_case &c, std::ostream *os) { *os << c.name; }

class Brush : public Marks, public ::testing::WithParamInterface<brush_case> {};

TEST_P(Brush, StampsTheClippedSquare)
{
    const brush_case &c = GetParam();
    // The scale is set and the view rebuilt before view_x and view_y turn the image pixel into a
    // view point, because that point depends on the scale. A scale of 16 is 100%, 32 is 200% and 4
    // is 25%.
    img_scale_x = img_scale_y = c.scale;
    create_or_reset_pixbuf(0);
    pump();
    paint_brush(view_x(c.ix) + c.dvx, view_y(c.iy), c.size, 1);
    int wrong = 0, inside = 0;
    for (int y = 0; y < img_height; y++)
        for (int x = 0; x < img_width; x++) {
            const bool in = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
            inside += in;
            // Each pixel of the frame is compared, so a stamp that is too large, shifted or
            // wrapped into the next row is caught as well as one that is too small.
            wrong += at(x, y) != (in ? 5 : 0);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(marked(), inside);

    // The other buttons erase the same square.
    paint_brush(view_x(c.ix) + c.dvx, view_y(c.iy), c.size, 0);
    EXPECT_EQ(marked(), 0);
}

// A pen of size n reaches n - 1 pixels to each side of its centre: size 10 at (20, 15) covers
// columns 11 to 29 and rows 6 to 24, and size 6 at the corner (39, 29) is cut to 34 to 39 and 24
// to 29. One view pixel left of the frame still hits column 0 at 200%, but at 100% it is column -1
// and a pen of size 1 leaves nothing. At column -2 a pen of size 3 spans -4 to 0, so only column 0
// is marked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Brush,
    ::testing::Values(brush_case{"SizeOne", 16, 1, 10, 10, 0, 10, 10, 10, 10},
                      brush_case{"SizeTen", 16, 10, 20, 15, 0, 11, 29, 6, 24},
                      brush_case{"TopLeftCorner", 16, 3, 0, 0, 0, 0, 2, 0, 2},
                      brush_case{"BottomRightCorner", 16, 6, 39, 29, 0, 34, 39, 24, 29},
                      brush_case{"At200", 32, 2, 5, 5, 0, 4, 6, 4, 6},
                      brush_case{"At25", 4, 2, 8, 8, 0, 7, 9, 7, 9},
                      brush_case{"LeftOfTheFrameAt200", 32, 1, 0, 3, -1, 0, 0, 3, 3},
                      brush_case{"LeftOfTheFrameAt100", 16, 1, 0, 3, -1, 1, 0, 0, 0},
                      brush_case{"ReachingInFromOutside", 16, 3, 0, 7, -2, 0, 0, 5, 9},
                      brush_case{"FarOutside", 16, 2, 0, 7, -50, 1, 0, 0, 0},
                      brush_case{"NoPenForFillAndMove", 16, 0, 10, 10, 0, 1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<brush_case> &info) { return std::string(info.param.name); });

TEST_F(Marks, BrushAt200CoversSixBySixViewPixels)
{
    // Entry 4 belongs to mark_selected 4. Its three unequal channels cannot occur in a grey frame,
    // so each pixel of this colour must come from the brush.
    mark_palette[4] = {1, 2, 3, 0, 1, "probe"};
    img_scale_x = img_scale_y = 32;
    create_or_reset_pixbuf(0);
    pump();
    // Size 2 around (10, 10) covers image pixels 9 to 11 both ways. At two view pixels each that
    // is 18 to 23, hence 36 pixels and the two corners checked below.
    paint_brush(view_x(10), view_y(10), 2, 1);
    draw_image(0, 0, -1, -1);
    int shown = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(img_pixbuf); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(img_pixbuf); x++)
            shown += pixbuf_pixel(img_pixbuf, x, y) == (rgb{1, 2, 3});
    EXPECT_EQ(shown, 36);
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 18, 18), (rgb{1, 2, 3}));
    EXPECT_EQ(pixbuf_pixel(img_pixbuf, 23, 23), (rgb{1, 2, 3}));
}

// ----------------------------------------------------------------------------
// Clearing and moving

TEST_F(Marks, ClearAllAndClearOneColor)
{
    at(1, 1) = 1;
    at(2, 2) = 2;
    at(3, 3) = 2;
    at(39, 29) = 3;
    erase_mark(2);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(at(1, 1), 1);
    EXPECT_EQ(at(39, 29), 3);
    erase_mark(9); // an entry without marks
    EXPECT_EQ(marked(), 2);
    // Zero is not taken as a mark value here but as a request to clear all values.
    erase_mark(0);
    EXPECT_EQ(marked(), 0);
}

// Clearing every mark of a frame removes its marked-frame file at the next
// save. A file that stays would bring the marks back at the next opening:
// that save has failed, and the work stays open and unsaved.
TEST_F(Marks, ClearedFrameWhoseFileCannotBeRemovedStaysUnsaved)
{
    const std::string marked_file = folder / "f0000.pgm_marked";
    // The snapshot also sets anything_modified, without which the save would have nothing to
    // write.
    copy_mark_to_undo();
    at(3, 2) = 5;
    // Selecting the frame that is already open saves and reopens it, and 1 reports success. The
    // mark seen afterwards shows that it survived that round trip.
    ASSERT_EQ(timeline_select_and_save(0, 0), 1);
    ASSERT_TRUE(file_exists(marked_file));
    ASSERT_EQ(at(3, 2), 5);

    // In place of the file a folder with something in it: no removal takes it.
    std::remove(marked_file.c_str());
    make_folder(marked_file);
    write_file(marked_file + "/kept", "x");
    copy_mark_to_undo();
    erase_mark(0);
    ASSERT_EQ(anything_modified, 1);
    {
        // Set up before the menu row is activated, because the error dialog comes up while the
        // command is still running.
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        GtkWidget *save = menu_row("_File", "_Save");
        ASSERT_NE(save, nullptr);
        gtk_menu_item_activate(GTK_MENU_ITEM(save));
        pump();
        // The reason follows the name where the system gives one.
        const std::string reason = save_failure_reason(answer.seen().text, "marks", marked_file);
        EXPECT_EQ(answer.seen().text,
                  "Failed to save the marks to '" + marked_file + "'" +
                      (reason.empty() ? "" : ": " + reason) +
                      "\nThe frame stays open with its changes.");
        EXPECT_EQ(answer.seen().type, GTK_MESSAGE_ERROR);
    }
    // The failed save must leave the flag set, the frame open, the cleared layer as it was and the
    // obstacle untouched.
    EXPECT_EQ(anything_modified, 1);
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(marked(), 0);
    EXPECT_EQ(read_file(marked_file + "/kept"), "x");

    // A file that can go goes at the same save.
    std::remove((marked_file + "/kept").c_str());
    std::remove(marked_file.c_str());
    // A full layer of 40 * 30 bytes, all of value 5. If this file outlived the save, reopening the
    // frame would show 1200 marks instead of none.
    write_file(marked_file, std::string(40 * 30, '\5'));
    // No new edit is needed: anything_modified is still 1 from the failed save, so this call tries
    // the removal again.
    EXPECT_EQ(timeline_select_and_save(0, 0), 1);
    EXPECT_FALSE(file_exists(marked_file));
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(marked(), 0);
}

TEST_F(Marks, MoveOverTheEdgeAndBackWithinOneDrag)
{
    at(36, 10) = 1;
    at(37, 10) = 1;
    at(38, 10) = 1;
    at(5, 5) = 2;
    move_mark(1, 0); // no press snapshot yet: nothing moves
    EXPECT_EQ(at(36, 10), 1);

    copy_mark_to_undo(); // the press
    const std::vector<unsigned char> start(img_mark_buffer, img_mark_buffer + 40 * 30);
    // Offsets count from the press snapshot, not from the previous move. Columns 36, 37 and 38
    // become 39, 40 and 41, and only the first is inside the 40-pixel width.
    move_mark(3, 0);
    EXPECT_EQ(at(39, 10), 1);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(at(8, 5), 2);
    // Again from the snapshot: the row lands on columns 34 to 36 of row 11 and (5, 5) goes to (3,
    // 6). All four marks are back, which would be impossible if the move started from the clipped
    // layer.
    move_mark(-2, 1);
    EXPECT_EQ(at(34, 11), 1);
    EXPECT_EQ(at(36, 11), 1);
    EXPECT_EQ(at(3, 6), 2);
    EXPECT_EQ(marked(), 4);
    move_mark(100, -100);
    EXPECT_EQ(marked(), 0);
    // A zero offset must restore the pressed state byte for byte, even after everything left the
    // frame.
    move_mark(0, 0);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), img_mark_buffer));

    // The drag ends over the edge; the next drag starts from what is left.
    move_mark(3, 0);
    // The new snapshot holds just (39, 10) and (8, 5), so moving back by 3 gives (36, 10) and (5,
    // 5), while the two marks pushed over the edge stay lost.
    copy_mark_to_undo();
    move_mark(-3, 0);
    EXPECT_EQ(at(36, 10), 1);
    EXPECT_EQ(at(37, 10), 0);
    EXPECT_EQ(at(38, 10), 0);
    EXPECT_EQ(at(5, 5), 2);
}

// ----------------------------------------------------------------------------
// The undo ring

TEST_F(Marks, UndoRingOfTwentyFiveStrokes)
{
    // Undo and Redo with an empty ring do nothing.
    copy_undo_to_mark(0);
    copy_undo_to_mark(1);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(undo_num, 0);

    // Stroke k marks pixel k; its snapshot keeps the stroke point (k, -k).
    for (int k = 0; k < 25; k++) {
        // Positive x and negative y differ for each stroke, so a swapped, clipped or stale stroke
        // point would show after an undo.
        button_down_x = k;
        button_down_y = -k;
        copy_mark_to_undo();
        img_mark_buffer[k] = 1;
    }
    // Before stroke k the layer has k marks, so 25 strokes make snapshots of 0 to 24 marks. The
    // ring holds 20, which leaves those of 5 to 24.
    EXPECT_EQ(undo_num, 20);
    EXPECT_EQ(undo_current, 20);
    // A stroke point found in no snapshot. The first Undo has to store it with the newest state,
    // so that the last Redo can bring it back.
    button_down_x = 99;
    button_down_y = 98;

    // Reset after the strokes, so that a 1 further down can only come from the undos.
    anything_modified = 0;
    // Storing the newest state of 25 marks takes the slot of the oldest snapshot, so the ring now
    // spans 6 to 25 marks. That allows 19 steps back rather than 20, and one more Undo changes
    // nothing.
    for (int i = 1; i <= 19; i++) {
        copy_undo_to_mark(0);
        EXPECT_EQ(marked(), 25 - i) << "after " << i << " undos";
        EXPECT_EQ(button_down_x, 25 - i);
        EXPECT_EQ(button_down_y, -(25 - i));
    }
    EXPECT_EQ(anything_modified, 1) << "the first Undo stores the newest state";
    EXPECT_EQ(marked(), 6) << "the state before the 7th stroke";
    copy_undo_to_mark(0);
    EXPECT_EQ(marked(), 6);

    for (int i = 1; i <= 19; i++) {
        copy_undo_to_mark(1);
        EXPECT_EQ(marked(), 6 + i) << "after " << i << " redos";
    }
    EXPECT_EQ(button_down_x, 99) << "the newest state's stroke point";
    EXPECT_EQ(button_down_y, 98);
    copy_undo_to_mark(1);
    EXPECT_EQ(marked(), 25);

    // A stroke after Undo drops the redo states.
    copy_undo_to_mark(0);
    copy_undo_to_mark(0);
    EXPECT_EQ(marked(), 23);
    // The ring stands at 23 marks, with states of 24 and 25 ahead of it. This snapshot cuts those
    // off.
    copy_mark_to_undo();
    img_mark_buffer[30] = 1;
    copy_undo_to_mark(1);
    EXPECT_EQ(marked(), 24);
    EXPECT_EQ(img_mark_buffer[30], 1);
    // The dropped state also had 24 marks, so the count alone cannot tell whether Redo did
    // nothing. Pixel 23 was set in that state and pixel 30 was not, which separates the two.
    EXPECT_EQ(img_mark_buffer[23], 0);
    copy_undo_to_mark(0);
    EXPECT_EQ(marked(), 23);
    EXPECT_EQ(img_mark_buffer[30], 0);
}

// With three snapshots the newest state fits into the ring without pushing one out, so Undo
// reaches the empty layer and Redo all three marks. One call too many at either end changes
// nothing.
TEST_F(Marks, FewSnapshotsUndoAllTheWay)
{
    for (int k = 0; k < 3; k++) {
        copy_mark_to_undo();
        img_mark_buffer[k] = 1;
    }
    for (int i = 1; i <= 3; i++) {
        copy_undo_to_mark(0);
        EXPECT_EQ(marked(), 3 - i);
    }
    copy_undo_to_mark(0);
    EXPECT_EQ(marked(), 0);
    for (int i = 1; i <= 3; i++) {
        copy_undo_to_mark(1);
        EXPECT_EQ(marked(), i);
    }
    copy_undo_to_mark(1);
    EXPECT_EQ(marked(), 3);
}

// ----------------------------------------------------------------------------
// Copy and paste

TEST_F(Marks, CopyOneEntryAndPasteIntoAnotherFrame)
{
    at(1, 1) = 1;
    at(2, 2) = 2;
    at(3, 3) = 2;
    mark_selected = 1;
    // The argument is a mark value, here 2 for palette entry 1, and 0 stands for all values.
    copy_color(mark_selected + 1);
    EXPECT_EQ(anything_modified, 0) << "copying changes nothing";
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);

    // One mark lies under a copied mark and one under a zero byte of the copy, so the paste has to
    // overwrite the first with 2 and keep the second.
    at(2, 2) = 3;
    at(5, 5) = 1;
    copy_mark_to_undo();
    paste_color();
    EXPECT_EQ(at(1, 1), 0) << "only the selected entry's marks were copied";
    EXPECT_EQ(at(2, 2), 2);
    EXPECT_EQ(at(3, 3), 2);
    EXPECT_EQ(at(5, 5), 1) << "zero bytes of the copy never erase";
    EXPECT_EQ(marked(), 3);

    // Copy All takes every mark.
    copy_color(0);
    // The layer is emptied so that the three marks can come only from the copy.
    erase_mark(0);
    paste_color();
    EXPECT_EQ(marked(), 3);
    EXPECT_EQ(at(5, 5), 1);
}

TEST_F(Marks, PasteIntoAFrameOfAnotherSizeIsRefused)
{
    at(1, 1) = 1;
    copy_color(0);
    ASSERT_EQ(timeline_select_and_save(0, 2), 1);
    ASSERT_EQ(img_width, 20);
    // Pixel (3, 0) of the small frame, there to show that a refused paste leaves the layer alone.
    img_mark_buffer[3] = 7;
    copy_mark_to_undo();
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        paste_color();
        EXPECT_EQ(answer.seen().text, "Image in copy buffer has different dimenstions.");
    }
    EXPECT_EQ(marked(), 1);
    EXPECT_EQ(img_mark_buffer[3], 7);
    EXPECT_EQ(anything_modified, 1) << "the command's snapshot remains";
}

// ----------------------------------------------------------------------------
// The fill

class Fill : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        write_grey(folder / "small.pgm", 12, 8);
        open_frames(folder / "small.pgm");
        ASSERT_NE(img_mark_buffer, nullptr);
    }
    // A dot is 0 and a digit is its own value. The rows must cover the whole open frame, since
    // they are indexed without a check.
    static void set_layer(const std::vector<std::string> &rows)
    {
        for (int y = 0; y < img_height; y++)
            for (int x = 0; x < img_width; x++)
                img_mark_buffer[y * img_width + x] =
                    static_cast<unsigned char>(rows[y][x] == '.' ? 0 : rows[y][x] - '0');
    }
    // The reverse of set_layer for values 0 to 9, so a mismatch prints as a readable picture.
    static std::vector<std::string> layer()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < img_height; y++) {
            std::string row;
            for (int x = 0; x < img_width; x++) {
                const int v = img_mark_buffer[y * img_width + x];
                row += v ? static_cast<char>('0' + v) : '.';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

struct fill_case {
    const char *name;
    std::vector<std::string> before;
    int x, y; // the seed pixel
    // With clear set the region gets 0, otherwise selected + 1. The case with selected 6 therefore
    // expects sevens.
    int clear, selected;
    std::vector<std::string> after;
};

void PrintTo(const fill_case &c, std::ostream *os) { *os << c.name; }

class FillCases : public Fill, public ::testing::WithParamInterface<fill_case> {};

TEST_P(FillCases, FillsTheConnectedRegion)
{
    const fill_case &c = GetParam();
    set_layer(c.before);
    mark_selected = c.selected;
    // The fill takes view coordinates, so the seed pixel is converted first, as for a mouse click.
    fill(view_x(c.x), view_y(c.y), c.clear);
    EXPECT_EQ(layer(), c.after);
}

// The stroke's pixels touch only at their corners. It encloses its inside just because unmarked
// pixels connect through edges; with diagonal steps the fill would leak out.
const std::vector<std::string> diamond = {
    "....1.......", "...1.1......", "..1...1.....", ".1.....1....",
    "..1...1.....", "...1.1......", "....1.......", "............",
};

// Marks do connect through corners, so the bent line of ones is one patch, while the ones at (10,
// 0) and (11, 7) are separate and keep their value. The corridor is joined by one-pixel gaps at
// alternating ends, so a fill from its middle has to turn back in both directions to reach all
// rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillCases,
    ::testing::Values(
        fill_case{"UnmarkedAreaStaysInsideADiagonalStroke", diamond, 4, 3, 0, 1,
                  {"....1.......", "...121......", "..12221.....", ".1222221....",
                   "..12221.....", "...121......", "....1.......", "............"}},
        fill_case{"OutsideTheStrokeAroundIt", diamond, 11, 7, 0, 2,
                  {"333313333333", "3331.1333333", "331...133333", "31.....13333",
                   "331...133333", "3331.1333333", "333313333333", "333333333333"}},
        fill_case{"MarkPatchIsEightConnected",
                  {"1.........1.", ".1..........", "..1.........", "...1........",
                   "...1........", "..1.........", ".1.........2", "1..........1"},
                  3, 3, 0, 2,
                  {"3.........1.", ".3..........", "..3.........", "...3........",
                   "...3........", "..3.........", ".3.........2", "3..........1"}},
        fill_case{"OtherButtonErasesThePatch",
                  {"11........1.", ".1..........", "..1.........", "...1........",
                   "...1........", "..1.........", ".1.........2", "1..........1"},
                  1, 1, 1, 0,
                  {"..........1.", "............", "............", "............",
                   "............", "............", "...........2", "...........1"}},
        fill_case{"OtherButtonOnUnmarkedChangesNothing", diamond, 4, 3, 1, 0, diamond},
        fill_case{"SelectedValueAlreadyThereChangesNothing", diamond, 3, 1, 0, 0, diamond},
        fill_case{"WholeUnmarkedFrame",
                  std::vector<std::string>(8, "............"), 5, 5, 0, 6,
                  std::vector<std::string>(8, "777777777777")},
        fill_case{"WindingCorridor",
                  {"............", "11111111111.", "............", ".11111111111",
                   "............", "11111111111.", "............", ".11111111111"},
                  4, 6, 0, 3,
                  {"444444444444", "111111111114", "444444444444", "411111111111",
                   "444444444444", "111111111114", "444444444444", "411111111111"}}),
    [](const ::testing::TestParamInfo<fill_case> &info) { return std::string(info.param.name); });

TEST_F(Fill, SeedOutsideTheFrameChangesNothing)
{
    fill(view_x(0) - 1, view_y(3), 0);
    // This is outside only if a view pixel is at least as large as an image pixel. At 200% the
    // point would still lie in column 11.
    fill(view_x(11) + 1, view_y(3), 0);
    fill(view_x(3), view_y(7) + 1, 0);
    EXPECT_EQ(layer(), std::vector<std::string>(8, "............"));
}

// Against a plain flood fill on random layers: the fill gives exactly the
// region connected to the seed (4-connected unmarked, 8-connected marks).
TEST_F(Editor, FillMatchesTheConnectedRegion)
{
    write_grey(folder / "f.pgm", 40, 30);
    open_frames(folder / "f.pgm");
    ASSERT_NE(img_mark_buffer, nullptr);
    // A fixed seed gives the same layers on each run, so the round number in a failure is enough
    // to find its layer again.
    std::mt19937 random(7);
    const int w = 40, h = 30;
    for (int round = 0; round < 20; round++) {
        std::vector<unsigned char> start(w * h);
        for (unsigned char &v : start) {
            const unsigned r = random() % 100;
            // Unmarked pixels and ones take 45% each and twos 10%, which gives ragged regions of
            // both kinds with some marks of another value between them.
            v = r < 45 ? 0 : r < 90 ? 1 : 2;
        }
        const int sx = static_cast<int>(random() % w), sy = static_cast<int>(random() % h);
        const int clear = static_cast<int>(random() % 2);
        mark_selected = 2;
        // The whole layer is replaced, so no round depends on what the previous fill left.
        std::copy(start.begin(), start.end(), img_mark_buffer);

        std::vector<unsigned char> want = start;
        const unsigned char old = start[sy * w + sx], value = clear ? 0 : 3;
        // The fill value 3 does not occur in the start layer, so the two are equal only when
        // clearing at an unmarked seed. Then nothing may change, and without this check the search
        // would not notice visited pixels and would not end.
        if (old != value) {
            std::vector<int> todo{sy * w + sx};
            // Pixels are rewritten when pushed, not when popped, so each enters the stack at most
            // once.
            want[todo[0]] = value;
            while (!todo.empty()) {
                const int p = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        // Skips the centre, and takes diagonal neighbours only if the seed was
                        // marked: old is 0 for an unmarked seed, so there dx or dy must be 0.
                        if ((dx || dy) && (old || !dx || !dy)) {
                            const int x = p % w + dx, y = p / w + dy;
                            // The bounds come first, because x can be -1 or w at a side and would
                            // otherwise index a pixel of the neighbouring row.
                            if (x >= 0 && x < w && y >= 0 && y < h && want[y * w + x] == old &&
                                start[y * w + x] == old) {
                                want[y * w + x] = value;
                                todo.push_back(y * w + x);
                            }
                        }
                    }
            }
        }
        fill(view_x(sx), view_y(sy), clear);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), img_mark_buffer)) << "round " << round;
    }
}

} // namespace
