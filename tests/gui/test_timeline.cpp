// The frame list: numbered sequences found on disk, the sequence file, the
// strip, the status texts and moving from frame to frame with saving.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

// Formats one number into a file name: numbered("f%04d.pgm", 5) gives "f0005.pgm". The pattern
// must hold exactly one int conversion, and a result of 64 characters or more would be cut to 63
// by snprintf, so this is for short names.
std::string numbered(const char *pattern, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

// Both ends belong to the range, and from > to gives an empty list. With "img%d.pgm" the width
// grows with the number: 9 gives "img9.pgm" and 10 gives "img10.pgm".
std::vector<std::string> numbered_range(const char *pattern, int from, int to)
{
    std::vector<std::string> names;
    for (int n = from; n <= to; n++)
        names.push_back(numbered(pattern, n));
    return names;
}

// Joins two ranges so that a list with a gap can be written in one expression in the case tables.
// The left side is taken by value, so extending it leaves the caller's vector as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ----------------------------------------------------------------------------
// Finding the members of a sequence

struct discovery_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores, as GoogleTest demands.
    const char *name;
    std::vector<std::string> folders; // made first, in order
    std::vector<std::string> files;   // tiny frames
    // The file handed to open_frames, relative to the test's folder. It need not be the first
    // member, and in the "Missing..." cases it is not on disk at all.
    std::string named;
    std::vector<std::string> expected; // the list, first frame first
    bool load_fails = false;           // the first frame does not exist
};

// GoogleTest finds this by the argument's type, so it has to live in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const discovery_case &c, std::ostream *os) { *os << c.name; }

// A name with a digit run of the given length: prefix, n zero-padded, ".pgm".
std::string padded(const char *prefix, const std::string &n, size_t digits)
{
    // digits must be at least n.size(), as the subtraction is unsigned and would wrap to a huge
    // count. padded("f", "4", 40) gives "f", 39 zeros, "4" and ".pgm".
    return prefix + std::string(digits - n.size(), '0') + n + ".pgm";
}

// A list is the unbroken run around the named file: with 1..3 and 5..8 on disk, naming 6 gives
// 5..8. Padding counts, so from "img07.pgm" the file "img6.pgm" is no neighbour. The number's
// value matters rather than its digit count: forty digits worth 5 form a sequence, while the
// fourteen digits 20230101123456, beyond a 32-bit int, stand alone. A missing named file still
// finds the run just below it: f0050 joins 40..49, but not 40..48, since f0049 is absent.
const discovery_case discovery_cases[] = {
    {"NamedInTheMiddle", {}, numbered_range("f%04d.pgm", 0, 9), "f0005.pgm",
     numbered_range("f%04d.pgm", 0, 9)},
    {"GapAboveTheNamed", {}, numbered_range("f%04d.pgm", 1, 3) + numbered_range("f%04d.pgm", 5, 8),
     "f0006.pgm", numbered_range("f%04d.pgm", 5, 8)},
    {"GapBelowTheNamed", {}, numbered_range("f%04d.pgm", 1, 3) + numbered_range("f%04d.pgm", 5, 8),
     "f0002.pgm", numbered_range("f%04d.pgm", 1, 3)},
    {"NumbersOutgrowThePadding", {}, numbered_range("img%d.pgm", 5, 12), "img7.pgm",
     numbered_range("img%d.pgm", 5, 12)},
    {"PaddedNeighboursOnly", {}, {"img6.pgm", "img7.pgm", "img8.pgm", "img07.pgm", "img08.pgm"},
     "img07.pgm", {"img07.pgm", "img08.pgm"}},
    {"NeverBelowZero", {}, numbered_range("f%04d.pgm", 0, 2), "f0001.pgm",
     numbered_range("f%04d.pgm", 0, 2)},
    {"MissingNamedAboveARun", {}, numbered_range("f%04d.pgm", 40, 49), "f0050.pgm",
     numbered_range("f%04d.pgm", 40, 49)},
    {"MissingNamedWithoutNeighbour", {}, numbered_range("f%04d.pgm", 40, 48), "f0050.pgm",
     {"f0050.pgm"}, true},
    {"NoDigitIsASingleFrame", {}, {"frame.pgm", "frame1.pgm"}, "frame.pgm", {"frame.pgm"}},
    {"TimeStampIsASingleFrame", {}, {"clip_20230101123456.pgm", "clip_20230101123457.pgm"},
     "clip_20230101123456.pgm", {"clip_20230101123456.pgm"}},
    // Numbered folders hold sequences of their own.
    {"FramesOfOneFolderOnly", {"take1.2", "take2.2"},
     {"take1.2/frame0001.pgm", "take1.2/frame0002.pgm", "take2.2/frame0001.pgm",
      "take2.2/frame0002.pgm", "take2.2/frame0003.pgm"},
     "take2.2/frame0002.pgm",
     {"take2.2/frame0001.pgm", "take2.2/frame0002.pgm", "take2.2/frame0003.pgm"}},
    {"NoDigitInTheBaseName", {"take1.2", "take2.2"}, {"take1.2/scan.pgm", "take2.2/scan.pgm"},
     "take1.2/scan.pgm", {"take1.2/scan.pgm"}},
    {"PercentInTheName", {}, {"50%d0.pgm", "50%d1.pgm"}, "50%d1.pgm", {"50%d0.pgm", "50%d1.pgm"}},
    {"FortyDigits", {}, {padded("f", "4", 40), padded("f", "5", 40), padded("f", "6", 40)},
     padded("f", "5", 40), {padded("f", "4", 40), padded("f", "5", 40), padded("f", "6", 40)}},
    // A number cut to fewer digits would name the other file, again and again.
    {"ALongRunIsNeverCut", {}, {padded("s", "0", 31), padded("s", "5", 33)}, padded("s", "5", 33),
     {padded("s", "5", 33)}},
    {"FortyDigitsTooLargeToNumber", {},
     {padded("t", "1" + std::string(39, '0'), 40), padded("t", "1" + std::string(38, '0') + "1", 40)},
     padded("t", "1" + std::string(39, '0'), 40), {padded("t", "1" + std::string(39, '0'), 40)}},
};

// Joins the editor fixture with a table row as parameter, so each row runs as a test of its own
// with the fixture set up afresh.
class Discovery : public Editor, public ::testing::WithParamInterface<discovery_case> {};

TEST_P(Discovery, FindsTheMembers)
{
    // Folders come before files because some of the files lie inside them.
    const discovery_case &c = GetParam();
    for (const std::string &d : c.folders)
        make_folder(folder / d);
    for (const std::string &f : c.files)
        write_grey(folder / f, 4, 3);

    {
        // The answer is made for the failing case alone and has to exist before open_frames runs,
        // since that call brings up the box. The pointer stays null in the other cases, which
        // skips the text check.
        std::unique_ptr<answer_next_dialog> answer;
        if (c.load_fails)
            answer = std::make_unique<answer_next_dialog>(GTK_RESPONSE_CLOSE);
        open_frames(folder / c.named);
        if (answer) {
            EXPECT_EQ(answer->seen().text, "Failed to load grey image '" + (folder / c.named) + "'");
        }
    }

    // The table holds names relative to the test's folder, while the list holds them with the
    // folder in front, so the expectation is built the same way before comparing.
    std::vector<std::string> expected;
    for (const std::string &e : c.expected)
        expected.push_back(folder / e);
    EXPECT_EQ(list_names(), expected);
    EXPECT_EQ(timeline_frames, static_cast<int>(expected.size()));
    // Opening selects the first member of the run, not the file that was named: naming f0005 of
    // 0..9 still starts at index 0.
    EXPECT_EQ(timeline_selected, 0);
    // A strip with a single cell has nothing to choose from, so it is shown from two frames up.
    EXPECT_EQ(gtk_widget_get_visible(timeline_scroll), expected.size() > 1);
    // The first frame of the list is loaded (a missing named file fails).
    EXPECT_EQ(std::string(imgfile), expected[0]);
}

// The last argument builds the readable test name from the row. Without it GoogleTest would number
// the rows, and adding one in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Cases, Discovery, ::testing::ValuesIn(discovery_cases),
                         [](const ::testing::TestParamInfo<discovery_case> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Editor, FirstFrameLoadedAndNamedInTheLabel)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 9))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0005.pgm");
    // An assertion that ends the test here, as the checks below presume a list of ten.
    ASSERT_EQ(timeline_frames, 10);
    EXPECT_NE(img_pixbuf, nullptr);
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 0: f0000.pgm");
}

// Digits only: the prefix is empty. Without a folder the sequence file is
// "sequence" in the current folder.
TEST_F(Editor, DigitsOnlyInTheCurrentFolder)
{
    // Gives "0006.pgm" to "0008.pgm", names with nothing before the digits.
    for (const std::string &f : numbered_range("%04d.pgm", 6, 8))
        write_grey(folder / f, 4, 3);
    // Lines go by position, so the second line sets the flag of index 1, the frame "0007.pgm".
    write_file(folder / "sequence", "\"0006.pgm\"\n\"0007.pgm\" keyframe\n");
    // The working folder belongs to the whole process, so it is noted here and put back below.
    // GLib returns a newly allocated string, which g_free releases at the end.
    char *cwd = g_get_current_dir();
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    open_frames("0007.pgm");
    EXPECT_EQ(list_names(), numbered_range("%04d.pgm", 6, 8));
    ASSERT_EQ(timeline_frames, 3);
    EXPECT_EQ(frame_list[1].keyframe, 1);
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 0: 0006.pgm");
    EXPECT_EQ(chdir(cwd), 0);
    g_free(cwd);
}

// A member whose name would pass 4095 bytes, the longest path the system
// opens, does not fit the list and counts as missing; it is never cut to
// fit. (The list only: the image reader takes no name that long.)
TEST_F(Editor, MemberNamesNeverPass4095Bytes)
{
    // dir + "/f9.pgm" is to be exactly 4095 bytes long.
    const std::string dir = deep_folder(folder.path(), 4095 - 7);
    // The 7 taken off above is the length of "/f9.pgm", slash included, which brings this name to
    // 4095 bytes.
    const std::string f9 = dir + "/f9.pgm";
    ASSERT_EQ(f9.size(), 4095u);
    write_grey(dir + "/f8.pgm", 4, 3);
    write_grey(f9, 4, 3);
    // Longer names can only be made from inside the folder.
    char *cwd = g_get_current_dir();
    // From inside the folder the short relative names are enough for the system, although the full
    // paths pass its limit.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // f10 is the number after f9, so the search upwards would take it in if its full path fitted.
    // One more digit than f9 makes that path 4096 bytes.
    write_grey("f10.pgm", 4, 3);                   // 4096 bytes
    // Twelve non-zero bytes, one for each pixel of a 4 x 3 frame: content that sets the marked
    // flag elsewhere in these tests. A flag of 0 below therefore comes from the name, 4095 + 7
    // bytes long, and not from the content.
    write_file("f9.pgm_marked", std::string(12, '\1')); // 4102 bytes
    EXPECT_EQ(chdir(cwd), 0);
    g_free(cwd);

    no_dialog_expected quiet;
    // Builds the list without loading a frame, unlike open_frames, so the limit of the image
    // reader plays no part.
    create_timeline(f9.c_str());
    EXPECT_EQ(list_names(), (std::vector<std::string>{dir + "/f8.pgm", f9}));
    ASSERT_EQ(timeline_frames, 2);
    EXPECT_EQ(frame_list[1].marked, 0) << "its marked-frame file's name does not fit";
}

// Frames deep in folders open with their whole names, their marked flags
// and the sequence file beside them. The image reader takes names of up to
// 2052 bytes (GraphicsMagick's field); longer ones are only listed.
struct long_path_case {
    const char *name;
    size_t length; // of each frame's path
    // False ends the test after the checks on the list, before a frame is loaded.
    bool loads;
};

void PrintTo(const long_path_case &c, std::ostream *os) { *os << c.name; }

class LongPath : public Editor, public ::testing::WithParamInterface<long_path_case> {
protected:
    // The base SetUp has to be called explicitly, since this override replaces it, and it comes
    // first because the lines after it work in the editor's test folder.
    void SetUp() override
    {
        Editor::SetUp();
        // The 10 is the length of "/f0000.pgm": for a length of 300 the folder's path takes 290
        // bytes. The assertion below confirms the sum.
        dir = deep_folder(folder.path(), GetParam().length - 10);
        for (const std::string &f : numbered_range("f%04d.pgm", 0, 1))
            write_grey(dir + "/" + f, 6, 4);
        ASSERT_EQ((dir + "/f0000.pgm").size(), GetParam().length);
    }
    // The deep folder's full path without a closing slash, shared by the tests of this fixture and
    // of the one derived from it.
    std::string dir;
};

TEST_P(LongPath, Opens)
{
    const long_path_case &c = GetParam();
    // 24 bytes match the 6 x 4 frame at one byte a pixel. This belongs to the second frame, so
    // index 0 must stay unmarked and a flag on the wrong index would show.
    write_file(dir + "/f0001.pgm_marked", std::string(24, '\3'));
    write_file(dir + "/sequence", "\"f0000.pgm\"\n\"f0001.pgm\" keyframe\n");
    no_dialog_expected quiet;
    // The second file is named, yet the list has to start at f0000, so the search downwards is
    // tried at this length too.
    create_timeline((dir + "/f0001.pgm").c_str());
    EXPECT_EQ(list_names(), (std::vector<std::string>{dir + "/f0000.pgm", dir + "/f0001.pgm"}));
    ASSERT_EQ(timeline_frames, 2);
    EXPECT_EQ(frame_list[0].marked, 0);
    EXPECT_EQ(frame_list[1].marked, 1);
    EXPECT_EQ(frame_list[0].keyframe, 0);
    EXPECT_EQ(frame_list[1].keyframe, 1);
    std::string colorized;
    // The prefix goes in front of the base name, after the last slash: "dir/f0000.pgm" becomes
    // "dir/colorized_f0000.pgm".
    EXPECT_TRUE(colorized_frame_name(frame_list[0].filename, colorized));
    EXPECT_EQ(colorized, dir + "/colorized_f0000.pgm");
    if (!c.loads)
        return;

    // create_timeline has only built the list, so the first frame is loaded by hand before its
    // picture and label can be checked.
    create_image(frame_list[0].filename);
    pump();
    EXPECT_EQ(std::string(imgfile), dir + "/f0000.pgm");
    EXPECT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(img_width, 6);
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 0: f0000.pgm");
    // The arguments are the frame being left and the one to go to; 1 means the switch took place.
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(std::string(imgfile), dir + "/f0001.pgm");
    EXPECT_NE(img_pixbuf, nullptr);
}

// The work on such frames is saved and comes back.
class LongPathWork : public LongPath {};

TEST_P(LongPathWork, MarksAndPaletteSaveAndLoadBack)
{
    no_dialog_expected quiet;
    open_frames(dir + "/f0000.pgm");
    ASSERT_NE(img_mark_buffer, nullptr);
    // The snapshot also sets anything_modified, which a direct write to the buffer does not.
    // Without this line the switch below would find nothing to save.
    copy_mark_to_undo();
    // The buffer is row by row, so row 1, column 2 of a frame 6 wide is index 8.
    img_mark_buffer[1 * 6 + 2] = 7;
    std::strcpy(mark_palette[3].name, "deep");
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(read_file(dir + "/f0000.pgm_marked").size(), 24u);
    EXPECT_EQ(frame_list[0].marked, 1);
    // The palette file is named after the first frame, and the marks file after the frame it
    // belongs to. Here both are f0000.
    EXPECT_TRUE(file_exists(dir + "/f0000.pgm_palette"));

    // Spoils the name in memory so that "deep" can come back from disk alone.
    std::strcpy(mark_palette[3].name, "changed");
    // Naming f0001 still opens the sequence at f0000, so it is the first frame's marks and palette
    // that are read again.
    open_frames(dir + "/f0001.pgm");
    EXPECT_STREQ(mark_palette[3].name, "deep");
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer[1 * 6 + 2], 7);
}

// Both lengths lie below the reader's 2052 bytes. The array feeds two instantiations, so a length
// added here must load; one that is merely listed goes in the LongPath values below.
const long_path_case loading_long_paths[] = {{"Of300Bytes", 300, true},
                                             {"Of2000Bytes", 2000, true}};

// A named function instead of a lambda, as both instantiations below use it.
std::string long_path_test_name(const ::testing::TestParamInfo<long_path_case> &info)
{
    return info.param.name;
}

// The 4000-byte case is added here alone: it can be listed but not loaded, so LongPathWork has to
// do without it.
INSTANTIATE_TEST_SUITE_P(Cases, LongPath,
                         ::testing::Values(loading_long_paths[0], loading_long_paths[1],
                                           long_path_case{"Of4000Bytes", 4000, false}),
                         long_path_test_name);
INSTANTIATE_TEST_SUITE_P(Cases, LongPathWork, ::testing::ValuesIn(loading_long_paths),
                         long_path_test_name);

// ----------------------------------------------------------------------------
// Names that are refused

struct refused_case {
    const char *name;
    // A leading "/" marks a name used as it stands. The others get the test's folder in front when
    // the test runs, since that folder is not known when the table is built.
    std::string given; // in the test's folder unless it starts with "/"
    std::string message; // "{}" stands for the given name in full
    std::vector<std::string> folders, files; // made first, in the test's folder
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

// Runs each refused name against an editor that already has a sequence open, because the point is
// what survives the refusal.
class RefusedName : public Editor, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedName, KeepsTheListAndTheFrame)
{
    const refused_case &c = GetParam();
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 2))
        write_grey(folder / f, 4, 3);
    for (const std::string &d : c.folders)
        make_folder(folder / d);
    for (const std::string &f : c.files)
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    // Moves to the last frame, so that a list rebuilt or reset by mistake would show up as a
    // selection of 0.
    ASSERT_EQ(timeline_select_and_save(0, 2), 1);
    const std::vector<std::string> before = list_names();
    // The word struct is needed because a variable of the same name hides the type. The address is
    // kept to show later that the very same array is in use, and not a new one with equal names.
    const struct frame_list *list = frame_list;
    // Kept for the same reason: an equal address below means the frame was not loaded again.
    GdkPixbuf *view = img_pixbuf;

    const std::string given = c.given[0] == '/' ? c.given : folder / c.given;
    std::string message = c.message;
    // Replaces the first "{}" alone. A message without the placeholder is left unchanged.
    if (const size_t at = message.find("{}"); at != std::string::npos)
        message.replace(at, 2, given);
    // The box shows at most 4095 bytes.
    message = message.substr(0, 4095);
    // Has to stand before create_timeline, which brings up the box from within the call.
    answer_next_dialog answer(GTK_RESPONSE_CLOSE);
    create_timeline(given.c_str());
    ASSERT_TRUE(answer.seen().seen);
    EXPECT_EQ(answer.seen().text, message);
    EXPECT_EQ(frame_list, list);
    EXPECT_EQ(list_names(), before);
    EXPECT_EQ(timeline_selected, 2);
    EXPECT_EQ(img_pixbuf, view);
    EXPECT_TRUE(gtk_widget_get_visible(timeline_scroll));
}

// 5 + 4083 + 8 bytes, one more than the limit. With "File name '" in front, the message is already
// past 4095 bytes before the name ends, so the box shows neither the closing quote nor the rest of
// the sentence.
const std::string long_name = "/tmp/" + std::string(4083, 'n') + "0001.pgm"; // 4096 bytes
const std::string no_format = "File '{}' does not have a 'prefix.suffix' format\n";

// In the folder cases the base name is "shot" or "scan", with no dot and no digit. "take2.2/scan"
// is made as well, so that a number wrongly taken from the folder's name would find a second
// member.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedName,
    ::testing::Values(
        refused_case{"NoDot", "/tmp/frame0001", no_format, {}, {}},
        // Only the base name numbers a frame: a folder's "." is not its.
        refused_case{"DotOnlyInTheFolder", "my.frames/shot", no_format, {"my.frames"},
                     {"my.frames/shot"}},
        refused_case{"DigitsBeforeTheFoldersDot", "take1.2/scan", no_format,
                     {"take1.2", "take2.2"}, {"take1.2/scan", "take2.2/scan"}},
        refused_case{"LongerThan4095", long_name,
                     "File name '{}' is longer than 4095 characters\n", {}, {}}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// Flags and side files read at opening

TEST_F(Editor, MarkedFlagsAndThePaletteOfTheFirstFrame)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 3))
        write_grey(folder / f, 4, 3);
    // Thirteen bytes for a frame of twelve pixels, the first twelve of them zero. The expected
    // flag is 1 all the same, so zeros over the frame's pixels do not make this file count as
    // unmarked.
    write_file(folder / "f0001.pgm_marked", std::string(12, '\0') + "x");
    write_file(folder / "f0003.pgm_marked", std::string(12, '\2'));
    // A line holds red, green, blue, the quoted name, brightness and contrast. The first line
    // fills entry 0, and the entries without a line are left alone.
    write_file(folder / "f0000.pgm_palette", "010 020 030 \"sky\" 0.500000 2.000000\n");
    // A decoy beside the frame that is named below. The palette comes from the first frame of the
    // list, so "not this" must not appear.
    write_file(folder / "f0002.pgm_palette", "200 200 200 \"not this\" 0 1\n");

    open_frames(folder / "f0002.pgm");
    ASSERT_EQ(timeline_frames, 4);
    // Indexed by frame: f0001 and f0003 are the ones with a marks file.
    const int expected[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(frame_list[i].marked, expected[i]) << "frame " << i;

    EXPECT_EQ(mark_palette[0].r, 10);
    EXPECT_EQ(mark_palette[0].g, 20);
    EXPECT_EQ(mark_palette[0].b, 30);
    EXPECT_STREQ(mark_palette[0].name, "sky");
    EXPECT_FLOAT_EQ(mark_palette[0].bright, 0.5f);
    EXPECT_FLOAT_EQ(mark_palette[0].contrast, 2.0f);
    EXPECT_STREQ(mark_palette[1].name, "green") << "an entry the file does not set keeps its value";

    // The palette list shows what was read.
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(palette_treeview));
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &iter));
    // Column 2 of the model holds the name. GTK hands out a copy of a string column, which the
    // caller frees, and -1 ends the list of columns.
    gchar *name = nullptr;
    gtk_tree_model_get(model, &iter, 2, &name, -1);
    EXPECT_STREQ(name, "sky");
    g_free(name);
}

// A side file that exists but cannot be read is said in a box as the frame
// opens, and kept: the work done then cannot be saved over it, and the box
// of that failed save says why. Root reads any file, so the editor runs with
// the rights of an ordinary user here.
struct unreadable_case {
    const char *name;
    const char *side_file; // of f0000.pgm, made unreadable
    std::string content;
    // The word used for this kind of file in the box of a failed save, "marks" or "palette".
    const char *what;    // in the save failure's line
    std::string message; // "{}" stands for the side file's frame
};

void PrintTo(const unreadable_case &c, std::ostream *os) { *os << c.name; }

class UnreadableSideFile : public Editor, public ::testing::WithParamInterface<unreadable_case> {};

TEST_P(UnreadableSideFile, IsSaidAtOpeningAndKept)
{
    const unreadable_case &c = GetParam();
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 1))
        write_grey(folder / f, 4, 3);
    const std::string side = folder / c.side_file;
    write_file(side, c.content);
    // Mode 0 leaves the file in place but closes it to reading, which is a different case from a
    // file that does not exist.
    ASSERT_EQ(g_chmod(side.c_str(), 0), 0);
    // The user may make the other side files.
    ASSERT_EQ(g_chmod(folder.path().c_str(), 0777), 0);
    std::string message = c.message;
    message.replace(message.find("{}"), 2, folder / "f0000.pgm");

    {
        // Holds for the enclosing block, which covers both the opening and the failed save. The
        // mode is set back and the content compared after the block has ended.
        as_unprivileged_user user;
        {
            // The box at opening and the one at saving get an answer object each, in blocks of
            // their own, so that the text seen belongs to the right step.
            answer_next_dialog answer(GTK_RESPONSE_CLOSE);
            open_frames(folder / "f0000.pgm");
            EXPECT_EQ(answer.seen().text, message);
            EXPECT_EQ(answer.seen().type, GTK_MESSAGE_ERROR);
        }
        ASSERT_NE(img_mark_buffer, nullptr) << "the frame opens all the same";
        EXPECT_EQ(timeline_selected, 0);

        // Gives the switch something to save. The edit is to the marks in both cases, as a
        // modified frame has its marks and the palette written together.
        copy_mark_to_undo();
        img_mark_buffer[5] = 2;
        {
            answer_next_dialog answer(GTK_RESPONSE_CLOSE);
            // 0 means the switch did not take place, which the checks on the selection and on
            // anything_modified after the block confirm.
            EXPECT_EQ(timeline_select_and_save(0, 1), 0);
            // The system's reason is not compared with a fixed text here; it is enough that the
            // line for this side file gives one.
            EXPECT_NE(save_failure_reason(answer.seen().text, c.what, side), "")
                << answer.seen().text;
        }
        EXPECT_EQ(timeline_selected, 0);
        EXPECT_EQ(anything_modified, 1);
    }
    // Makes the file readable again, so the next line can compare it byte for byte with what was
    // written at the start.
    ASSERT_EQ(g_chmod(side.c_str(), 0600), 0);
    EXPECT_EQ(read_file(side), c.content);
}

// The reason is asked of g_strerror at run time, since its wording depends on the system and the
// language.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSideFile,
    ::testing::Values(
        unreadable_case{"Marks", "f0000.pgm_marked", std::string(12, '\1'), "marks",
                        "The marks file '{}_marked' cannot be read:\n" +
                            std::string(g_strerror(EACCES)) +
                            "\nIt is kept as it is; marks painted now cannot be saved over it."},
        unreadable_case{"Palette", "f0000.pgm_palette", "010 020 030 \"sky\" 0.500000 2.000000\n",
                        "palette",
                        "The palette file '{}_palette' cannot be read:\n" +
                            std::string(g_strerror(EACCES)) +
                            "\nIt is kept as it is; palette changes cannot be saved over it."}),
    [](const ::testing::TestParamInfo<unreadable_case> &info) {
        return std::string(info.param.name);
    });

struct sequence_case {
    const char *name;
    std::string text; // the sequence file; "" for none
    // One flag for each of the four frames, in order, also for frames that the text has no line
    // for.
    std::vector<int> keyframes; // of the four frames
};

void PrintTo(const sequence_case &c, std::ostream *os) { *os << c.name; }

class SequenceFile : public Editor, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(SequenceFile, SetsTheKeyframes)
{
    const sequence_case &c = GetParam();
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 3))
        write_grey(folder / f, 4, 3);
    // An empty text stands for no file at all, not for an empty file.
    if (!c.text.empty())
        write_file(folder / "sequence", c.text);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_frames, 4);
    // The flags are gathered first and compared as a whole, so a failure shows the full pattern
    // and a shift by one line is easy to see.
    std::vector<int> flags;
    for (int i = 0; i < 4; i++)
        flags.push_back(frame_list[i].keyframe);
    EXPECT_EQ(flags, c.keyframes);
}

// A reader that took the rest of a long line for a new line would move the flags that follow down
// by one frame.
const std::string very_long_line = "\"" + std::string(300, 'x') + "\" keyframe\n";
// Lines far longer than the reader's buffer.
const std::string megabytes_before_the_word =
    "\"f0000.pgm\"" + std::string(4 << 20, ' ') + "keyframe\n";
// The closing quote comes after 100000 characters, so the search for it has to go on beyond the
// first piece read.
const std::string quote_after_a_long_name = "\"" + std::string(100000, 'n') + "\" keyframe\n";

// Line n sets frame n whatever name it holds, and the word counts if it stands anywhere after the
// closing quote. A line without a closing quote ends the reading: in LineWithoutClosingQuoteStops
// the second line has none, so the good third line is not reached and the flags are 1, 0, 0, 0. An
// empty line ends it in the same way. Lines beyond the fourth are ignored, and frames without a
// line stay 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceFile,
    ::testing::Values(
        sequence_case{"KeyframeWords",
                      "\"f0000.pgm\" keyframe\n\"f0001.pgm\"\n\"f0002.pgm\" keyframe\n\"f0003.pgm\"\n",
                      {1, 0, 1, 0}},
        sequence_case{"WordAnywhereAfterTheQuote",
                      "\"f0000.pgm\" not a keyframe\n\"f0001.pgm\"keyframes\n", {1, 1, 0, 0}},
        sequence_case{"NamesAreNotCompared", "\"other.pgm\" keyframe\n\"\"\n\"x\" keyframe\n",
                      {1, 0, 1, 0}},
        sequence_case{"LineWithoutClosingQuoteStops",
                      "\"f0000.pgm\" keyframe\n\"f0001.pgm keyframe\n\"f0002.pgm\" keyframe\n",
                      {1, 0, 0, 0}},
        sequence_case{"EmptyLineStops", "\"f0000.pgm\" keyframe\n\n\"f0002.pgm\" keyframe\n",
                      {1, 0, 0, 0}},
        sequence_case{"FewerLines", "\"f0000.pgm\"\n\"f0001.pgm\" keyframe\n", {0, 1, 0, 0}},
        sequence_case{"ExtraLinesIgnored",
                      "\"a\" keyframe\n\"b\" keyframe\n\"c\" keyframe\n\"d\" keyframe\n"
                      "\"e\"\n\"f\" keyframe\n",
                      {1, 1, 1, 1}},
        sequence_case{"CarriageReturns", "\"f0000.pgm\" keyframe\r\n\"f0001.pgm\"\r\n", {1, 0, 0, 0}},
        sequence_case{"LongLineIsOneLine",
                      very_long_line + "\"f0001.pgm\"\n\"f0002.pgm\" keyframe\n", {1, 0, 1, 0}},
        sequence_case{"KeyframeAtTheEndOfAFourMegabyteLine",
                      megabytes_before_the_word + "\"f0001.pgm\"\n\"f0002.pgm\" keyframe\n",
                      {1, 0, 1, 0}},
        sequence_case{"ClosingQuoteAfterALongName",
                      quote_after_a_long_name + "\"f0001.pgm\" keyframe\n" + quote_after_a_long_name,
                      {1, 1, 1, 0}},
        sequence_case{"LastLineWithoutNewline", "\"a\"\n\"b\"\n\"c\"\n\"d\" keyframe",
                      {0, 0, 0, 1}},
        sequence_case{"NoFile", "", {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<sequence_case> &info) { return std::string(info.param.name); });

// The file is read in chunks: the word, the closing quote and the line
// ends are found wherever a chunk ends, for chunks of any power of two
// from 4 KiB to 64 KiB.
TEST_F(Editor, SequenceFileReadAcrossChunkEnds)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 3))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_frames, 4);
    // Tries five chunk sizes with fifteen offsets each. For 4096 the word starts at 4084 to 4098:
    // it first ends before the boundary, then straddles it, and at last starts beyond it. At 4090
    // it covers 4090 to 4097, two of its eight letters in the next chunk.
    for (size_t chunk = 4096; chunk <= 65536; chunk *= 2)
        for (size_t at = chunk - 12; at <= chunk + 2; at++) {
            SCOPED_TRACE("the word at " + std::to_string(at));
            // Line 1 puts "keyframe" at offset at; line 2 starts near it.
            const std::string first = "\"" + std::string(at - 2, 'x') + "\"keyframe\n";
            write_file(folder / "sequence", first + "\"b\" keyframe\n\"\"\n\"d\"keyframe\n");
            // The list is the same in every round, so a flag left from the round before could hide
            // one that the reader missed.
            for (int i = 0; i < 4; i++)
                frame_list[i].keyframe = 0;
            EXPECT_EQ(load_sequence(), 0);
            EXPECT_EQ(frame_list[0].keyframe, 1);
            EXPECT_EQ(frame_list[1].keyframe, 1);
            EXPECT_EQ(frame_list[2].keyframe, 0);
            EXPECT_EQ(frame_list[3].keyframe, 1);

            // A closing quote right at the chunk's end, and the word cut
            // by it without being whole.
            write_file(folder / "sequence", "\"" + std::string(at - 1, 'x') + "\"keyfram\n" +
                                                "\"b\" keyframe\n");
            EXPECT_EQ(load_sequence(), 0);
            // The load just before set this flag to 1 and nothing has reset it since, so
            // load_sequence has to clear the flag of a line without the word, not merely set the
            // others.
            EXPECT_EQ(frame_list[0].keyframe, 0);
            EXPECT_EQ(frame_list[1].keyframe, 1);
        }
}

// A line far longer than the memory the reader may take: read in a child
// whose address space leaves no room for the line, the keyframe at its end
// is still found. Address-sanitized builds reserve shadow memory beyond any
// such limit, so there the test cannot run.
TEST_F(Editor, SequenceLineLongerThanFreeMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit cannot be set under AddressSanitizer";
#else
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 1))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_frames, 2);
    // 128 MiB, four times the room that the child gets below.
    const size_t line_bytes = size_t(128) << 20;
    {
        FILE *f = std::fopen((folder / "sequence").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Written 128 times, so the test itself needs one MiB rather than the whole line in
        // memory.
        const std::string block(size_t(1) << 20, 'x');
        std::fputc('"', f);
        for (size_t written = 0; written < line_bytes; written += block.size())
            std::fwrite(block.data(), 1, block.size(), f);
        std::fputs("\" keyframe\n\"b\" keyframe\n", f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    // Cleared before the fork, so that the child starts from 0 and a 1 seen there comes from its
    // own reading.
    frame_list[0].keyframe = frame_list[1].keyframe = 0;
    // fork copies whatever is still in the output buffer, and the child could then print it a
    // second time.
    std::fflush(stdout);
    // The limit applies to the process that sets it, so it is set in a child, and the test program
    // goes on without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process maps now, plus 32 MiB: a quarter of the line.
        long pages = 0;
        // The first number in statm is the size of the address space in pages. The limit has to
        // start from that, because a GTK program has already mapped a lot; a fixed limit could lie
        // below it.
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // With 100000 pages of 4096 bytes, for instance, the limit is 409600000 + 33554432 bytes.
        const rlim_t limit = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (rlim_t(32) << 20);
        const struct rlimit rl = {limit, limit};
        // No page count or a refused limit would make the test meaningless, so it ends with a
        // status of its own, apart from a lost keyframe.
        if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0)
            _exit(3);
        const int result = load_sequence();
        // The child's memory is a copy, so the outcome can reach the parent through the exit
        // status but not through frame_list. _exit leaves at once, without running the remaining
        // tests or the exit handlers in the child.
        _exit(result == 0 && frame_list[0].keyframe == 1 && frame_list[1].keyframe == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, for instance after an abort for lack of memory. There is
    // no exit status to read in that case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a keyframe was lost, 3: no limit could be set";
#endif
}

TEST_F(Editor, MissingSequenceFileIsReportedOnTheConsole)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 1))
        write_grey(folder / f, 4, 3);
    // Text still in the buffer from earlier would otherwise be written into the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    create_timeline((folder / "f0000.pgm").c_str());
    // Brings what create_timeline printed out of the buffer before the capture is closed and read.
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Searched for instead of compared in full, so other console lines may stand beside it.
    EXPECT_NE(out.find("failed to load sequence '" + (folder / "sequence") + "'\n"),
              std::string::npos)
        << out;
}

TEST_F(Editor, SingleFrameReadsNoSequenceFile)
{
    write_grey(folder / "still.pgm", 4, 3);
    // Would set the flag if it were read, so a flag of 0 below shows that the file was left alone.
    write_file(folder / "sequence", "\"still.pgm\" keyframe\n");
    fflush(stdout);
    testing::internal::CaptureStdout();
    open_frames(folder / "still.pgm");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(timeline_frames, 1);
    EXPECT_EQ(frame_list[0].keyframe, 0);
    // Neither a success nor a failure of the sequence file may be mentioned, as a single frame
    // does not look for one.
    EXPECT_EQ(out.find("sequence"), std::string::npos) << out;
    EXPECT_FALSE(gtk_widget_get_visible(timeline_scroll));
    EXPECT_STREQ(gtk_label_get_text(img_label), "still.pgm");
    // 0 means there was nothing to save; 1 stands for saved and -1 for failed, as the next test
    // shows. The file must keep its content.
    EXPECT_EQ(save_sequence(), 0);
    EXPECT_EQ(read_file(folder / "sequence"), "\"still.pgm\" keyframe\n");
}

TEST_F(Editor, SavedSequenceFileReadsBack)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 2))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0001.pgm");
    frame_list[0].keyframe = 1;
    frame_list[2].keyframe = 1;
    EXPECT_EQ(save_sequence(), 1);
    EXPECT_EQ(read_file(folder / "sequence"),
              "\"f0000.pgm\" keyframe\n\"f0001.pgm\"\n\"f0002.pgm\" keyframe\n");
    open_frames(folder / "f0000.pgm");
    // The weights 1, 2 and 4 give each pattern of three flags its own sum, so 5 means the first
    // and the third and no other.
    EXPECT_EQ(frame_list[0].keyframe + frame_list[1].keyframe * 2 + frame_list[2].keyframe * 4, 5);

    // A sequence file that cannot be created.
    std::remove((folder / "sequence").c_str());
    // A folder in the file's place cannot be opened for writing, whatever rights the test runs
    // with.
    make_folder(folder / "sequence");
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_sequence(), -1);
    fflush(stdout);
    // Compared in full: the failure prints this line and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "failed to save sequence '" + (folder / "sequence") + "'\n");
}

// ----------------------------------------------------------------------------
// The strip

rgb strip_pixel(int x, int y) { return pixbuf_pixel(timeline_pixbuf, x, y); }

TEST_F(Editor, EmptyListHasOneSelectedCell)
{
    ASSERT_NE(timeline_pixbuf, nullptr);
    EXPECT_EQ(frame_list, nullptr);
    // The count is 1 although frame_list is null, so it must not be taken as proof that there is a
    // frame to read.
    EXPECT_EQ(timeline_frames, 1);
    EXPECT_EQ(gdk_pixbuf_get_width(timeline_pixbuf), 10);
    EXPECT_EQ(gdk_pixbuf_get_height(timeline_pixbuf), 30);
    // Column 0 of a cell is its black dividing line; the fill starts at column 1.
    EXPECT_EQ(strip_pixel(0, 0), (rgb{0, 0, 0}));
    EXPECT_EQ(strip_pixel(5, 15), (rgb{150, 150, 150}));
    EXPECT_FALSE(gtk_widget_get_visible(timeline_scroll));
    // Without a list, switching and the keyframe toggle do nothing.
    EXPECT_EQ(timeline_select_and_save(0, 0), 0);
    toggle_keyframe();
    EXPECT_EQ(anything_modified, 0);
}

// The expected color of strip pixel (c, r) of a cell.
rgb cell_pixel(int c, int r, bool selected, bool marked, bool keyframe)
{
    // Tested first, because the dividing line goes over all else, the red triangles included.
    if (c == 0)
        return {0, 0, 0};
    // Two triangles point inwards from the top and the bottom edge. Row j and its mirror 29 - j
    // are red from column j + 1 to 9 - j: columns 1 to 9 for j = 0, column 5 alone for j = 4. They
    // lie over the fill, so this comes before the marked and selected colors.
    if (keyframe) {
        for (int j = 0; j < 5; j++)
            if ((r == j || r == 29 - j) && c >= j + 1 && c <= 9 - j)
                return {255, 0, 0};
    }
    if (marked)
        return selected ? rgb{100, 100, 200} : rgb{0, 0, 100};
    return selected ? rgb{150, 150, 150} : rgb{100, 100, 100};
}

TEST_F(Editor, CellsShowSelectionMarksAndKeyframes)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 4))
        write_grey(folder / f, 4, 3);
    write_file(folder / "f0001.pgm_marked", std::string(12, '\1'));
    write_file(folder / "f0003.pgm_marked", std::string(12, '\1'));
    // Four lines for five frames: the last frame gets no line and stays plain. The names are left
    // empty, as lines go by position.
    write_file(folder / "sequence", "\"\"\n\"\"\n\"\" keyframe\n\"\" keyframe\n");
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_frames, 5);
    ASSERT_EQ(timeline_select_and_save(0, 3), 1);

    ASSERT_NE(timeline_pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(timeline_pixbuf), 50);
    EXPECT_EQ(gdk_pixbuf_get_height(timeline_pixbuf), 30);
    gint w = 0, h = 0;
    gtk_widget_get_size_request(timeline_drawing_area, &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 30);
    // 0 plain, 1 marked, 2 keyframe, 3 selected + marked + keyframe, 4 plain.
    const bool marked[] = {false, true, false, true, false};
    const bool key[] = {false, false, true, true, false};
    for (int f = 0; f < 5; f++) {
        // Counted and checked once a cell, so a wrong color gives one message and not up to 300.
        int wrong = 0;
        for (int r = 0; r < 30; r++)
            for (int c = 0; c < 10; c++)
                wrong += strip_pixel(f * 10 + c, r) != cell_pixel(c, r, f == 3, marked[f], key[f]);
        EXPECT_EQ(wrong, 0) << "cell " << f;
    }
    // The triangles' rows: columns 1 .. 9 down to column 5 alone.
    EXPECT_EQ(strip_pixel(35, 4), (rgb{255, 0, 0}));
    EXPECT_EQ(strip_pixel(34, 4), (rgb{100, 100, 200}));
    EXPECT_EQ(strip_pixel(39, 29), (rgb{255, 0, 0}));
    EXPECT_EQ(strip_pixel(31, 5), (rgb{100, 100, 200}));

    // The strip reaches the screen.
    pump();
    // Waits until the X server has carried out the drawing; otherwise the window could be read
    // back too early.
    gdk_flush();
    // Reads the pixels back from the window itself, not from timeline_pixbuf, so this covers the
    // drawing as well. The picture is a new object and is released below.
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(timeline_drawing_area),
                                                   nullptr, 0, 0, 0, 0, 50, 30);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(pixbuf_pixel(shot, 35, 15), (rgb{100, 100, 200}));
    EXPECT_EQ(pixbuf_pixel(shot, 15, 15), (rgb{0, 0, 100}));
    EXPECT_EQ(pixbuf_pixel(shot, 20, 15), (rgb{0, 0, 0}));
    g_object_unref(shot);
}

TEST_F(Editor, KeyframeToggleRepaintsItsCellAndMarksModified)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 2))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    toggle_keyframe();
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(frame_list[1].keyframe, 1);
    // x 11 is the first column after the dividing line of cell 1, in the widest row of the upper
    // triangle. The pixel in the middle of the cell keeps the selected color.
    EXPECT_EQ(strip_pixel(11, 0), (rgb{255, 0, 0}));
    EXPECT_EQ(strip_pixel(15, 15), (rgb{150, 150, 150}));

    // The next switch writes the palette although nothing else changed; the
    // flag itself is not kept on disk.
    ASSERT_EQ(timeline_select_and_save(1, 2), 1);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_palette"));
    EXPECT_FALSE(file_exists(folder / "f0001.pgm_marked"));
    EXPECT_FALSE(file_exists(folder / "sequence"));
    EXPECT_EQ(frame_list[1].keyframe, 1);
    toggle_keyframe();
    EXPECT_EQ(frame_list[2].keyframe, 1);
    toggle_keyframe();
    EXPECT_EQ(frame_list[2].keyframe, 0);
    // The corner is grey again, so switching the flag off also repaints the cell.
    EXPECT_EQ(strip_pixel(21, 0), (rgb{150, 150, 150}));
}

// Releasing the list works also when no strip image exists.
TEST_F(Editor, DestroyWithoutStripImageReleasesTheList)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 2))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    // A selection other than 0, so that the reset by destroy_timeline can be seen.
    ASSERT_EQ(timeline_select_and_save(0, 2), 1);
    // Gives up the strip's reference and clears the pointer, so that destroy_timeline meets a null
    // image instead of a released one.
    g_object_unref(timeline_pixbuf);
    timeline_pixbuf = nullptr;
    destroy_timeline();
    EXPECT_EQ(frame_list, nullptr);
    EXPECT_EQ(timeline_selected, 0);
    EXPECT_FALSE(gtk_widget_get_visible(timeline_scroll));
    draw_timeline(0, 0, 10, 10); // nothing to draw
}

// ----------------------------------------------------------------------------
// The status label and the pointer over the strip

struct label_case {
    int frames; // 1: the single image "still.pgm"
    int selected;
    // In sixteenths: 16 is full size and shows no percentage. Others show scale * 100 / 16, so 12
    // gives 75 and 20 gives 125.
    int scale_x;
    std::string text;
};

void PrintTo(const label_case &c, std::ostream *os)
{
    *os << c.frames << " frames, zoom " << c.scale_x;
}

class StatusLabel : public Editor, public ::testing::WithParamInterface<label_case> {};

TEST_P(StatusLabel, ShowsFrameNameAndZoom)
{
    const label_case &c = GetParam();
    if (c.frames == 1) {
        write_grey(folder / "still.pgm", 4, 3);
        open_frames(folder / "still.pgm");
    } else {
        for (const std::string &f : numbered_range("f%04d.pgm", 0, c.frames - 1))
            write_grey(folder / f, 4, 3);
        open_frames(folder / "f0000.pgm");
        // One row selects frame 0 while already on it. With a list that counts as a switch and
        // gives 1, in contrast to the empty list, where the same call gives 0.
        ASSERT_EQ(timeline_select_and_save(0, c.selected), 1);
    }
    // Set after loading; the label still has to be brought up to date, which the call below does.
    img_scale_x = img_scale_y = c.scale_x;
    create_or_reset_pixbuf(0);
    EXPECT_EQ(gtk_label_get_text(img_label), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLabel,
                         ::testing::Values(label_case{5, 2, 32, "Frame 2: f0002.pgm (200%)"},
                                           label_case{5, 2, 16, "Frame 2: f0002.pgm"},
                                           label_case{5, 4, 4, "Frame 4: f0004.pgm (25%)"},
                                           label_case{5, 0, 12, "Frame 0: f0000.pgm (75%)"},
                                           label_case{5, 1, 20, "Frame 1: f0001.pgm (125%)"},
                                           label_case{5, 3, 64, "Frame 3: f0003.pgm (400%)"},
                                           label_case{1, 0, 8, "still.pgm (50%)"},
                                           label_case{1, 0, 16, "still.pgm"}));

TEST_F(Editor, HoveringTheStrip)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 9))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_select_and_save(0, 3), 1);
    // A cell is 10 wide, so x 75 lies in cell 7. The invitation to click is left out over the
    // selected cell (39 is in cell 3), and a point outside the strip on any side gives the normal
    // label back: x 100 is past the tenth cell, and x -5 counts as outside as well.
    struct {
        int x, y;
        const char *text;
    } const steps[] = {
        {75, 12, "Click to select frame 7"}, {-1, -1, "Frame 3: f0003.pgm"},
        {0, 0, "Click to select frame 0"},   {39, 29, "Frame 3: f0003.pgm"},
        {99, 5, "Click to select frame 9"},  {100, 5, "Frame 3: f0003.pgm"},
        {5, -1, "Frame 3: f0003.pgm"},       {-5, 5, "Frame 3: f0003.pgm"},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(timeline_point(s.x, s.y), 0);
        EXPECT_STREQ(gtk_label_get_text(img_label), s.text) << s.x << ", " << s.y;
    }
}

TEST_F(Editor, ClickingTheStrip)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 9))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    // The steps build on one another: 1 means the selection moved. 55 goes to frame 5, and 59 is
    // in the same cell, so it does nothing. -10 and 100 fall outside. The values from -9 to -1 go
    // to frame 0, as whole-number division by 10 rounds them towards zero; the second -1 finds
    // frame 0 already selected.
    struct {
        int x;
        int result, selected;
    } const steps[] = {
        {55, 1, 5},  {59, 0, 5},  {-10, 0, 5}, {100, 0, 5}, {-9, 1, 0},
        {99, 1, 9},  {-1, 1, 0},  {-1, 0, 0},  {10, 1, 1},  {500, 0, 1},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(timeline_clicked(s.x, 3), s.result) << "x " << s.x;
        EXPECT_EQ(timeline_selected, s.selected) << "x " << s.x;
    }
    EXPECT_EQ(std::string(imgfile), folder / "f0001.pgm");
}

// ----------------------------------------------------------------------------
// Moving between frames

off_t file_size(const std::string &path)
{
    struct stat st {};
    // -1 for a file that is missing keeps it apart from an empty one, which gives 0.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Starts each test on the first of three 6 x 4 frames with nothing modified. A marks file for such
// a frame is 24 bytes long.
class Switching : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        for (const std::string &f : numbered_range("f%04d.pgm", 0, 2))
            write_grey(folder / f, 6, 4);
        open_frames(folder / "f0000.pgm");
        ASSERT_NE(img_mark_buffer, nullptr);
    }
    // A stroke as the canvas makes it: a snapshot, then a stamp.
    static void mark_pixel(int x, int y)
    {
        // The snapshot comes before the stamp so that undo has the state without it. It also
        // counts up undo_num and sets anything_modified.
        copy_mark_to_undo();
        // The brush works in view coordinates, so the image pixel is converted first.
        paint_brush(view_x(x), view_y(y), 1, 1);
    }
};

TEST_F(Switching, WritesTheLeftFrameOnlyWhileModified)
{
    // The buffer holds the selected entry plus one, leaving 0 for no mark: entry 4 is stored as 5.
    mark_selected = 4;
    mark_pixel(2, 1);
    ASSERT_EQ(anything_modified, 1);
    EXPECT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(file_size(folder / "f0000.pgm_marked"), 24);
    // Row 1, column 2 of a frame 6 wide, so byte 8 of the file.
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked")[1 * 6 + 2], 5);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_palette"));
    EXPECT_EQ(frame_list[0].marked, 1);
    EXPECT_EQ(timeline_selected, 1);
    EXPECT_EQ(std::string(imgfile), folder / "f0001.pgm");
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(undo_num, 0);
    // The cell that was left changes to the marked color at once, without the list being opened
    // again, and the new cell takes the selected color.
    EXPECT_EQ(strip_pixel(5, 5), (rgb{0, 0, 100}));
    EXPECT_EQ(strip_pixel(15, 5), (rgb{150, 150, 150}));

    // Unmodified: nothing is written.
    std::remove((folder / "f0000.pgm_palette").c_str());
    // The palette file was removed just before, so any write during this switch would bring it
    // back and be noticed.
    EXPECT_EQ(timeline_select_and_save(1, 2), 1);
    EXPECT_FALSE(file_exists(folder / "f0001.pgm_marked"));
    EXPECT_FALSE(file_exists(folder / "f0000.pgm_palette"));
    EXPECT_EQ(frame_list[1].marked, 0);

    // Back on frame 0 the marks are there again.
    EXPECT_EQ(timeline_select_and_save(2, 0), 1);
    EXPECT_EQ(img_mark_buffer[1 * 6 + 2], 5);
    EXPECT_EQ(frame_list[0].marked, 1);

    // A frame whose marks are all cleared loses its file.
    copy_mark_to_undo();
    erase_mark(0);
    EXPECT_EQ(timeline_select_and_save(0, 1), 1);
    // Clearing the marks counts as a change, and an empty set of marks is stored as no file
    // instead of 24 zeros.
    EXPECT_FALSE(file_exists(folder / "f0000.pgm_marked"));
    EXPECT_EQ(frame_list[0].marked, 0);
    EXPECT_EQ(strip_pixel(5, 5), (rgb{100, 100, 100}));
}

TEST_F(Switching, FileSaveWritesAndReloads)
{
    GtkWidget *save = menu_row("_File", "_Save");
    ASSERT_NE(save, nullptr);
    mark_pixel(0, 0);
    mark_pixel(5, 3);
    // One snapshot for each stroke.
    ASSERT_EQ(undo_num, 2);
    gtk_menu_item_activate(GTK_MENU_ITEM(save));
    pump();
    EXPECT_EQ(file_size(folder / "f0000.pgm_marked"), 24);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_palette"));
    EXPECT_EQ(timeline_selected, 0);
    EXPECT_EQ(anything_modified, 0);
    EXPECT_EQ(undo_num, 0);
    EXPECT_EQ(undo_current, 0);
    ASSERT_NE(img_mark_buffer, nullptr);
    EXPECT_EQ(img_mark_buffer[0], 1);
    // The last pixel of the frame, index 23. With the first one above, it shows that the whole
    // buffer comes back.
    EXPECT_EQ(img_mark_buffer[3 * 6 + 5], 1);

    // Unmodified: nothing written, the frame loaded again.
    std::remove((folder / "f0000.pgm_palette").c_str());
    copy_mark_to_undo();
    // The snapshot has just set the flag. Clearing it by hand leaves a filled undo ring on a frame
    // that counts as unmodified, which tells the reload apart from the save.
    anything_modified = 0;
    gtk_menu_item_activate(GTK_MENU_ITEM(save));
    pump();
    EXPECT_FALSE(file_exists(folder / "f0000.pgm_palette"));
    EXPECT_EQ(undo_num, 0) << "the undo ring is emptied by the reload";
    EXPECT_EQ(img_mark_buffer[0], 1);
}

// A frame that failed to load leaves nothing to save and no edit to make,
// and every switch away from it works; the keyframe toggle waits for a
// shown frame.
TEST_F(Switching, NothingHappensWithoutAShownFrame)
{
    std::remove((folder / "f0001.pgm").c_str());
    write_file(folder / "f0001.pgm", "not an image");
    const std::string marks(24, '\2');
    // Marks on disk for a frame that cannot be shown. They must outlast the whole test, since no
    // buffer ever held them.
    write_file(folder / "f0001.pgm_marked", marks);
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        // The result is 1 despite the failed load: the selection has moved, and the user is not
        // held on the old frame.
        EXPECT_EQ(timeline_select_and_save(0, 1), 1);
        EXPECT_EQ(answer.seen().text, "Failed to load grey image '" + (folder / "f0001.pgm") + "'");
    }
    EXPECT_EQ(img_pixbuf, nullptr);
    EXPECT_EQ(img_mark_buffer, nullptr);
    EXPECT_EQ(timeline_selected, 1);
    EXPECT_EQ(strip_pixel(15, 5), (rgb{150, 150, 150}));
    EXPECT_STREQ(gtk_label_get_text(img_label), "Frame 1: f0001.pgm");
    // Without a buffer there is nothing to copy, so the snapshot must not set the modified flag
    // either.
    copy_mark_to_undo();
    EXPECT_EQ(anything_modified, 0);
    toggle_keyframe();
    EXPECT_EQ(frame_list[1].keyframe, 0);
    EXPECT_EQ(anything_modified, 0);

    EXPECT_EQ(timeline_select_and_save(1, 2), 1);
    EXPECT_EQ(timeline_selected, 2);
    EXPECT_NE(img_pixbuf, nullptr);
    // Plain, not marked, although a marks file exists: it was written after the list was built,
    // and the failed load did not set the flag.
    EXPECT_EQ(strip_pixel(15, 5), (rgb{100, 100, 100}));
    EXPECT_EQ(strip_pixel(25, 5), (rgb{150, 150, 150}));
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        EXPECT_EQ(timeline_clicked(15, 0), 1);
    }
    // An edit elsewhere (a palette name, say) is saved on leaving; the
    // marks of the frame that did not load stay as they are on disk.
    anything_modified = 1;
    EXPECT_EQ(timeline_clicked(5, 0), 1);
    EXPECT_EQ(timeline_selected, 0);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_palette"));
    // An empty set of marks removes the file on saving, as the first switching test shows, so a
    // missing buffer must not be treated as an empty one.
    EXPECT_EQ(read_file(folder / "f0001.pgm_marked"), marks);
}

// A write that fails keeps the user on the frame with the work unsaved,
// and says so.
struct failed_write_case {
    const char *name;
    const char *blocked; // the side file made a folder, so it cannot be written
    const char *message_part;
    rgb left_cell; // marked only when its marks were written
};

void PrintTo(const failed_write_case &c, std::ostream *os) { *os << c.name; }

class FailedWrite : public Switching, public ::testing::WithParamInterface<failed_write_case> {};

TEST_P(FailedWrite, StaysOnTheFrameStillModified)
{
    const failed_write_case &c = GetParam();
    // A folder at the file's path makes the write fail without touching any rights.
    make_folder(folder / c.blocked);
    mark_selected = 1;
    mark_pixel(3, 2);
    // Kept so that the failed switch can be shown to leave the undo ring alone.
    const int snapshots = undo_num;
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        EXPECT_EQ(timeline_select_and_save(0, 1), 0);
        ASSERT_TRUE(answer.seen().seen);
        EXPECT_NE(answer.seen().text.find(c.message_part), std::string::npos) << answer.seen().text;
        EXPECT_EQ(answer.seen().type, GTK_MESSAGE_ERROR);
    }
    EXPECT_EQ(timeline_selected, 0);
    EXPECT_EQ(std::string(imgfile), folder / "f0000.pgm");
    EXPECT_EQ(anything_modified, 1);
    EXPECT_EQ(undo_num, snapshots);
    ASSERT_NE(img_mark_buffer, nullptr);
    // Row 2, column 3, index 15, with entry 1 stored as 2.
    EXPECT_EQ(img_mark_buffer[2 * 6 + 3], 2);
    // Marks are written before the palette. If the marks fail, the cell keeps its plain selected
    // color; if the palette fails, the marks are already on disk and the cell shows as marked.
    EXPECT_EQ(strip_pixel(5, 5), c.left_cell);
    EXPECT_TRUE(g_file_test((folder / c.blocked).c_str(), G_FILE_TEST_IS_DIR));

    // Once the way is free the same switch saves and moves on.
    g_rmdir((folder / c.blocked).c_str());
    // anything_modified was left at 1, so the same call tries both files again, including marks
    // that were already written the first time.
    EXPECT_EQ(timeline_select_and_save(0, 1), 1);
    EXPECT_EQ(timeline_selected, 1);
    EXPECT_EQ(read_file(folder / "f0000.pgm_marked")[2 * 6 + 3], 2);
    EXPECT_TRUE(file_exists(folder / "f0000.pgm_palette"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(failed_write_case{"Marks", "f0000.pgm_marked", "f0000.pgm_marked",
                                        {150, 150, 150}},
                      failed_write_case{"Palette", "f0000.pgm_palette", "f0000.pgm_palette",
                                        {100, 100, 200}}),
    [](const ::testing::TestParamInfo<failed_write_case> &info) {
        return std::string(info.param.name);
    });

// The box of a failed save says why, on the line of the side file that
// could not be written.
struct save_reason_case {
    const char *name;
    const char *blocked; // a folder in place of this side file of f0000.pgm
    // Matters for the removal case: an empty folder could be taken away by a plain remove, and the
    // save would then succeed.
    bool with_content;   // something in that folder, so no removal takes it
    // False leaves the buffer all zero, so that saving goes by way of removing the marks file
    // instead of writing it.
    bool marked;         // a mark on the frame when it is saved
    const char *what;
};

void PrintTo(const save_reason_case &c, std::ostream *os) { *os << c.name; }

class SaveFailure : public Switching, public ::testing::WithParamInterface<save_reason_case> {};

TEST_P(SaveFailure, GivesTheReason)
{
    const save_reason_case &c = GetParam();
    const std::string blocked = folder / c.blocked;
    make_folder(blocked);
    if (c.with_content)
        write_file(blocked + "/kept", "x");
    // Sets the modified flag, which even the case without a mark needs, as the switch would
    // otherwise save nothing and succeed.
    copy_mark_to_undo();
    if (c.marked)
        img_mark_buffer[7] = 3;
    answer_next_dialog answer(GTK_RESPONSE_CLOSE);
    EXPECT_EQ(timeline_select_and_save(0, 1), 0);
    const std::string &text = answer.seen().text;
    const std::string reason = save_failure_reason(text, c.what, blocked);
    // Checked on its own because the comparison below puts the reason found into the expected text
    // and would also hold for an empty one.
    EXPECT_NE(reason, "") << text;
    EXPECT_EQ(text, "Failed to save the " + std::string(c.what) + " to '" + blocked + "': " +
                        reason + "\nThe frame stays open with its changes.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(save_reason_case{"MarksWritten", "f0000.pgm_marked", false, true, "marks"},
                      save_reason_case{"MarksRemoved", "f0000.pgm_marked", true, false, "marks"},
                      save_reason_case{"Palette", "f0000.pgm_palette", false, true, "palette"}),
    [](const ::testing::TestParamInfo<save_reason_case> &info) {
        return std::string(info.param.name);
    });

// Selecting a cell out of view scrolls the strip: a list of 40 frames in a
// strip window 200 pixels wide.
TEST_F(Editor, SelectionScrollsTheStrip)
{
    for (const std::string &f : numbered_range("f%04d.pgm", 0, 39))
        write_grey(folder / f, 4, 3);
    open_frames(folder / "f0000.pgm");
    ASSERT_EQ(timeline_frames, 40);
    // The window's own layout does not give a width to rely on, so the allocation is set by hand,
    // keeping the other values as they are.
    GtkAllocation a;
    gtk_widget_get_allocation(timeline_scroll, &a);
    a.width = 200;
    gtk_widget_size_allocate(timeline_scroll, &a);
    GtkAdjustment *adj = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(timeline_scroll));
    ASSERT_EQ(gtk_adjustment_get_value(adj), 0.0);
    // 40 cells of 10 pixels: the strip is wider than its window, so there is something to scroll.
    ASSERT_GE(gtk_adjustment_get_upper(adj), 400.0);

    // The strip scrolls just far enough. Frame 30 covers 300 to 310, and 310 - 114 leaves a
    // visible width of 196; frame 36 gives 370 - 174, the same. Going left, frame 5 is placed at
    // the left edge, 50. Frame 10, at 100 to 110, already lies within 50 to 246, so nothing moves.
    // The order counts, as each step starts from the position left by the one before.
    struct {
        int frame;
        double value;
    } const steps[] = {{30, 114}, {5, 50}, {10, 50}, {0, 0}, {36, 174}};
    for (const auto &s : steps) {
        ASSERT_EQ(timeline_select_and_save(timeline_selected, s.frame), 1);
        EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adj), s.value) << "frame " << s.frame;
    }
}

} // namespace
