/*
 * Checks the palette and marked-frame side files kept beside a frame: what a save writes, what a
 * load restores, and what both report and leave on disk when they fail. The palette tests fill the
 * process-wide table and levels, save them, reset them, load the file and compare; the marked
 * tests do much the same with a byte layer the caller owns. Table and levels outlive a test, so
 * the palette fixture resets them around each one. Failures come from folders standing where files
 * should, missing parents, over-long paths, a file size limit and a forked child running as
 * nobody. A load that finds a file unreadable blocks later saves of it, so the order of loads and
 * saves matters in those tests.
 */
#include "src/mark.h"
#include "src/yuv.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "tests/src/files_test_util.h"

namespace {

using files_test::capture;
using files_test::Captured;
using files_test::exists;
using files_test::FileSizeLimit;
using files_test::read_file;
using files_test::TempDir;
using files_test::write_file;

// The line an unnamed default entry is saved as: colors padded to three digits, an empty quoted
// name, then brightness and contrast with six decimals. Contrast is 1 here, not 0, which is why a
// table of zero bytes would not save as this.
const std::string default_entry = "000 000 000 \"\" 0.000000 1.000000\n";

// The editor's start-up defaults.
void set_defaults()
{
    // The array has the same name as its type and hides it, so the type has to be written with the
    // word struct.
    for (struct mark_palette &e : mark_palette) {
        e.r = e.g = e.b = 0;
        e.bright = 0.0f;
        e.contrast = 1.0f;
        e.name[0] = '\0';
    }
    // Only the first three entries get a name and a color; entries 3 to 254 stay black and
    // unnamed, which the expected text of the save test relies on.
    const struct {
        const char *name;
        unsigned char r, g, b;
    } firsts[] = {{"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}};
    for (int i = 0; i < 3; i++) {
        std::strcpy(mark_palette[i].name, firsts[i].name);
        mark_palette[i].r = firsts[i].r;
        mark_palette[i].g = firsts[i].g;
        mark_palette[i].b = firsts[i].b;
    }
    // The levels are globals outside the table. A test that loads a file with level lines changes
    // them too, so they are reset together with the entries.
    black_level = 0.0;
    white_level = 1.0;
    fade_level = 0.2;
}

// Fills one entry without checking the index, which must be 0 to 254. Colors are reduced to their
// low 8 bits by the cast, and g_strlcpy keeps at most 63 bytes of the name plus the final zero,
// cutting by bytes and not by letters.
void set_entry(int i, int r, int g, int b, const char *name, float bright, float contrast)
{
    mark_palette[i].r = static_cast<unsigned char>(r);
    mark_palette[i].g = static_cast<unsigned char>(g);
    mark_palette[i].b = static_cast<unsigned char>(b);
    g_strlcpy(mark_palette[i].name, name, sizeof mark_palette[i].name);
    mark_palette[i].bright = bright;
    mark_palette[i].contrast = contrast;
}

// The table in a form gtest can compare and print.
std::string describe(int i)
{
    // Colors are not padded here, unlike in the file: entry 254 with color 1 2 3 reads "254: 1 2 3
    // \"last\" 0.500000 2.000000". The index in front makes a failed comparison name its entry.
    // The decimals follow the current locale, so the expected strings hold as long as that uses a
    // point.
    const struct mark_palette &e = mark_palette[i];
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d: %d %d %d \"%s\" %.6f %.6f", i, e.r, e.g, e.b, e.name,
                  e.bright, e.contrast);
    return buf;
}

// Base of the palette tests. gtest builds a new object for each test, so each one has its own
// empty folder, while the table is shared by the whole process and is therefore reset both before
// and after.
class Palette : public testing::Test {
protected:
    void SetUp() override { set_defaults(); }
    void TearDown() override { set_defaults(); }
    TempDir dir;
    // Just a path: the fixture creates no frame file, and the tests that list the folder count on
    // that.
    std::string frame() const { return dir.file("frame0001.png"); }
    // The suffix follows the whole frame name, extension included: "frame0001.png_palette".
    std::string palette_file() const { return frame() + "_palette"; }
};

// The table as the program starts, copied during static initialisation,
// before any test or fixture can have set it.
const std::vector<unsigned char> table_at_start(
    reinterpret_cast<const unsigned char *>(mark_palette),
    reinterpret_cast<const unsigned char *>(mark_palette) + sizeof mark_palette);

// A plain test without the fixture, so it makes its own folder and has to put the defaults back
// itself at the end.
TEST(PaletteTable, HoldsExactly255EntriesZeroAtStart)
{
    EXPECT_EQ(sizeof mark_palette / sizeof mark_palette[0], 255u);
    EXPECT_EQ(sizeof mark_palette[0].name, 64u);
    ASSERT_EQ(table_at_start.size(), sizeof mark_palette);
    // Compares the copy byte by byte, so padding between fields is covered as well as the fields.
    // Dividing the offset by the entry size tells which entry a stray byte belongs to.
    for (size_t i = 0; i < table_at_start.size(); i++)
        ASSERT_EQ(table_at_start[i], 0) << "byte " << i << " of entry "
                                        << i / sizeof mark_palette[0];

    // The last entry, 254, is the palette file's last entry line, both ways.
    TempDir dir;
    const std::string frame = dir.file("frame0001.png");
    set_entry(254, 1, 2, 3, "last", 0.5f, 2.0f);
    save_palette(frame.c_str());
    const std::string text = read_file(frame + "_palette");
    const std::string last_entry = "001 002 003 \"last\" 0.500000 2.000000\n";
    const size_t at = text.find(last_entry);
    ASSERT_NE(at, std::string::npos);
    // The 11 characters after the entry are the word "blacklevel" and its space. Finding them
    // there proves that no further entry line follows entry 254.
    EXPECT_EQ(text.substr(at + last_entry.size(), 11), "blacklevel ");
    // Wipes the entry first, so that the values described after the load can have come from
    // nowhere but the file.
    set_entry(254, 0, 0, 0, "", 0.0f, 1.0f);
    ASSERT_EQ(load_palette(frame.c_str()), 0);
    EXPECT_EQ(describe(254), "254: 1 2 3 \"last\" 0.500000 2.000000");
    set_defaults();
}

TEST_F(Palette, SaveWritesTheExactText)
{
    std::string expect = "255 000 000 \"red\" 0.000000 1.000000\n"
                         "000 255 000 \"green\" 0.000000 1.000000\n"
                         "000 000 255 \"blue\" 0.000000 1.000000\n";
    for (int i = 3; i < 255; i++)
        expect += default_entry;
    expect += "blacklevel 0.000000\nwhitelevel 1.000000\nfadelevel 0.200000\n";

    // Starts from a value that is neither the 0 of a good save nor the -1 of a failed one, so a
    // result that was never set would show.
    int result = -2;
    auto out = capture([&] { result = save_palette(frame().c_str()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(read_file(palette_file()), expect);

    // Non-default values: padding, six decimals, negative numbers, levels.
    set_entry(7, 12, 5, 200, "skin tone", -0.25f, 2.5f);
    set_entry(254, 1, 2, 3, "last", 0.1f, 10.0f);
    black_level = 10.0 / 255.0;
    white_level = 0.9;
    fade_level = 1.0;
    save_palette(frame().c_str());
    std::string text = read_file(palette_file());
    std::vector<std::string> lines;
    // Splits the text into lines that keep their line feed. A last line without one fails the
    // assertion instead of being taken for a whole line.
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(text.substr(pos, nl + 1 - pos));
        pos = nl + 1;
    }
    // 255 entry lines, numbered like the entries from 0 to 254, then the three level lines at 255,
    // 256 and 257.
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines[7], "012 005 200 \"skin tone\" -0.250000 2.500000\n");
    EXPECT_EQ(lines[254], "001 002 003 \"last\" 0.100000 10.000000\n");
    EXPECT_EQ(lines[255], "blacklevel 0.039216\n");
    EXPECT_EQ(lines[256], "whitelevel 0.900000\n");
    EXPECT_EQ(lines[257], "fadelevel 1.000000\n");
    // The palette file stands alone in the folder after two saves, so a save leaves no temporary
    // file behind and does not create the frame.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"frame0001.png_palette"});
}

// Gives every entry its own values, so that a swapped, shifted or skipped line cannot go
// unnoticed.
TEST_F(Palette, RoundTripRestoresEntriesAndLevels)
{
    for (int i = 0; i < 255; i++) {
        // Every fifth name is empty, and the others hold spaces and two-byte letters, so both the
        // empty quotes and non-ASCII bytes must survive the trip.
        std::string name = i % 5 == 0 ? "" : "entry " + std::to_string(i) + " \xc3\xa9t\xc3\xa9";
        // Brightness runs from -10 for entry 0 through 0 for entry 70 to about 26.3 for entry 254,
        // which covers negative numbers and fractions that six decimals cannot hold exactly.
        set_entry(i, (i * 37) % 256, (i * 91) % 256, 255 - i, name.c_str(),
                  static_cast<float>(i) / 7.0f - 10.0f, 1.0f + static_cast<float>(i) / 3.0f);
    }
    black_level = 10.0 / 255.0;
    white_level = 0.75;
    fade_level = 1.0;
    save_palette(frame().c_str());

    // The descriptions must be taken before the reset below, while the table still holds what was
    // saved.
    std::vector<std::string> want;
    for (int i = 0; i < 255; i++)
        want.push_back(describe(i));
    set_defaults();
    ASSERT_EQ(load_palette(frame().c_str()), 0);
    for (int i = 0; i < 255; i++) {
        EXPECT_EQ(describe(i), want[i]);
        float bright = static_cast<float>(i) / 7.0f - 10.0f;
        // The file rounds to six decimals, which moves a value by at most half a millionth; the
        // comparison therefore allows a small difference where the text above has to match
        // exactly.
        EXPECT_NEAR(mark_palette[i].bright, bright, 1e-6);
    }
    // The level comes back as the rounded 0.039216 of the file, not as 10 / 255. With the
    // tolerance of 1e-12 the unrounded value would fail, so this also proves that the level was
    // read.
    EXPECT_NEAR(black_level, 0.039216, 1e-12);
    EXPECT_NEAR(white_level, 0.75, 1e-12);
    EXPECT_EQ(fade_level, 1.0);
}

// The two loaders differ in how they report: load_palette_reason gives -1 for a missing file and
// -2 for one that cannot be read, while load_palette gives -1 for both. Either way the entries and
// levels must stay as they were.
TEST_F(Palette, MissingOrUnreadableFileKeepsTableAndLevels)
{
    // A folder of the file's name opens, as a file would, but fails at the
    // first read: it exists, so it is not "missing".
    ASSERT_EQ(g_mkdir(dir.file("folder0001.png_palette").c_str(), 0755), 0);
    // One kind of failure: the frame to load, the result and reason of load_palette_reason, and
    // the line that both loaders print on standard output.
    struct Case {
        std::string frame;
        int result;
        std::string reason, line;
    };
    const std::string folder = dir.file("folder0001.png");
    for (const Case &c :
         {Case{frame(), -1, "", "palette setting '" + palette_file() + "' does not (yet) exists\n"},
          Case{folder, -2, "Is a directory",
               "palette setting '" + folder + "_palette' cannot be read: Is a directory\n"}}) {
        SCOPED_TRACE(c.frame);
        for (bool with_reason : {true, false}) {
            // These values differ from the defaults, so a loader that reset the table before
            // failing would be caught, as would one that changed the black level set below.
            set_entry(4, 9, 8, 7, "kept", 0.5f, 2.0f);
            black_level = 0.1;
            // A missing file must empty this string, not just leave it alone: an absent palette is
            // a normal state and carries no system error.
            std::string reason = "stale";
            auto out = capture([&] {
                if (with_reason) {
                    EXPECT_EQ(load_palette_reason(c.frame.c_str(), reason), c.result);
                } else {
                    EXPECT_EQ(load_palette(c.frame.c_str()), -1);
                }
            });
            if (with_reason) {
                EXPECT_EQ(reason, c.reason);
            }
            EXPECT_EQ(out.out, c.line);
            EXPECT_EQ(describe(4), "4: 9 8 7 \"kept\" 0.500000 2.000000");
            EXPECT_EQ(describe(0), "0: 255 0 0 \"red\" 0.000000 1.000000");
            EXPECT_EQ(black_level, 0.1);
            EXPECT_EQ(white_level, 1.0);
        }
    }
}

// Until it is read, or found gone, a palette file that could not be read is
// not saved over: the user never saw what it holds.
TEST_F(Palette, UnreadableFileIsNotReplacedUntilReadOrGone)
{
    // The reason a held-back save gives. It is a sentence of the saving code's own and no system
    // error, which shows that the refusal comes from the earlier load and not from a failed write.
    const std::string kept = "it could not be read when the frame was opened";
    // A folder in place of the file cannot be read by anyone, root included, whereas permission
    // bits would not stop a test run as root.
    ASSERT_EQ(g_mkdir(palette_file().c_str(), 0755), 0);
    std::string reason;
    capture([&] { EXPECT_EQ(load_palette_reason(frame().c_str(), reason), -2); });

    int result = 0;
    auto out = capture([&] { result = save_palette_reason(frame().c_str(), reason); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, kept);
    EXPECT_EQ(out.out, "failed to save palette '" + palette_file() + "'\n");
    // The refused save above did not lift the hold, and the variant without a reason obeys it too.
    capture([&] { EXPECT_EQ(save_palette(frame().c_str()), -1); });

    // Another frame's palette is not held back.
    const std::string other = dir.file("other0001.png");
    // The hold belongs to one file. This frame was never loaded, yet its palette may be saved, and
    // the success empties the reason left by the refusal.
    EXPECT_EQ(save_palette_reason(other.c_str(), reason), 0);
    EXPECT_EQ(reason, "");

    // Read now: saved again.
    ASSERT_EQ(g_rmdir(palette_file().c_str()), 0);
    write_file(palette_file(), "001 002 003 \"now readable\"\n");
    // It is this successful load that lifts the hold. It also puts the file's name into entry 0,
    // so the save that follows writes it back, as the search below confirms.
    ASSERT_EQ(load_palette(frame().c_str()), 0);
    EXPECT_EQ(save_palette_reason(frame().c_str(), reason), 0);
    EXPECT_NE(read_file(palette_file()).find("\"now readable\""), std::string::npos);

    // Unreadable again, then found gone: saved again.
    ASSERT_EQ(g_unlink(palette_file().c_str()), 0);
    ASSERT_EQ(g_mkdir(palette_file().c_str(), 0755), 0);
    // load_palette cannot tell its caller that the file was unreadable, since it gives -1 for that
    // as well, but it must still record the hold, as the next save shows.
    capture([&] { EXPECT_EQ(load_palette(frame().c_str()), -1); });
    capture([&] { EXPECT_EQ(save_palette(frame().c_str()), -1); });
    ASSERT_EQ(g_rmdir(palette_file().c_str()), 0);
    // The same -1 as three steps earlier, now for a file that is gone. This load lifts the hold;
    // the one that met the folder set it.
    capture([&] { EXPECT_EQ(load_palette(frame().c_str()), -1); });
    EXPECT_EQ(save_palette(frame().c_str()), 0);
    EXPECT_TRUE(exists(palette_file()));
}

// One palette text and the state expected after loading it over the defaults.
struct ReadCase {
    // Names the case in the trace of a failed check.
    const char *what;
    std::string text;
    // Expected descriptions of entries, by index; entries not listed must
    // keep the defaults.
    std::vector<std::pair<int, std::string>> entries;
    // All three levels are checked in every case; 0.0, 1.0 and 0.2 are the defaults and mean that
    // the text must not change them.
    double black, white, fade;
};

// Repeats the line as given, so it has to bring its own line feed.
std::string lines_of(int n, const std::string &line)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += line;
    return s;
}

// Seven bytes more than the 63 that fit into an entry's name.
const std::string name70 = std::string(70, 'n');

// Covers the entries from the first index up to but not including the second, each described with
// its own number: 0 and 10 give "0: ..." to "9: ...".
std::vector<std::pair<int, std::string>> same_entries(int from, int to, const std::string &rest)
{
    std::vector<std::pair<int, std::string>> v;
    for (int i = from; i < to; i++)
        v.push_back({i, std::to_string(i) + ": " + rest});
    return v;
}

// The rules these cases fix: a line's position selects the entry, and level lines take up a
// position too, so an entry line after one leading level line goes to entry 1. Colors, brightness
// and contrast that a line lacks are carried over from the lines before it, starting from black, 0
// and 1. The name is never carried, as a line without a quote changes no entry.
std::vector<ReadCase> read_cases()
{
    // Each case lists its title, the text, the changed entries and the black, white and fade
    // levels. An unusable number also hides those after it: "nan 4.0" keeps both 0.5 and 2.0,
    // while "0.25 inf" takes 0.25 and carries 2.0. A quote inside a name works alike: in "ab"c"
    // 0.7 3.0 the name ends at ab, the rest begins with c, and so 0.5 and 2.0 are carried.
    std::vector<ReadCase> cases = {
        {"ten entry lines change ten entries and no level",
         lines_of(10, "001 002 003 \"ten\" 0.500000 2.000000\n"),
         same_entries(0, 10, "1 2 3 \"ten\" 0.500000 2.000000"),
         0.0, 1.0, 0.2},
        {"nothing after the closing quote carries the previous numbers",
         "010 020 030 \"a\" 0.5 2.0\n040 050 060 \"b\"\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"}, {1, "1: 40 50 60 \"b\" 0.500000 2.000000"}},
         0.0, 1.0, 0.2},
        {"a line with only a name carries color and numbers",
         "010 020 030 \"a\" 0.5 2.0\n\"abc\"\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"}, {1, "1: 10 20 30 \"abc\" 0.500000 2.000000"}},
         0.0, 1.0, 0.2},
        {"no numbers yet: black, brightness 0 and contrast 1",
         "\"first\"\n",
         {{0, "0: 0 0 0 \"first\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"a 70-character name is cut to 63",
         "001 001 001 \"" + name70 + "\" 0.1 1.1\n",
         {{0, "0: 1 1 1 \"" + std::string(63, 'n') + "\" 0.100000 1.100000"}},
         0.0, 1.0, 0.2},
        {"a quote in a name cuts it and loses its numbers",
         "010 020 030 \"a\" 0.5 2.0\n001 002 003 \"ab\"c\" 0.7 3.0\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"}, {1, "1: 1 2 3 \"ab\" 0.500000 2.000000"}},
         0.0, 1.0, 0.2},
        {"a name without closing quote runs to the line end",
         "005 006 007 \"open name 0.5\n",
         {{0, "0: 5 6 7 \"open name 0.5\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"CR LF line ends read like LF",
         "010 020 030 \"a\" 0.5 2.0\r\n040 050 060 \"b\"\r\nblacklevel 0.100000\r\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"}, {1, "1: 40 50 60 \"b\" 0.500000 2.000000"}},
         0.1, 1.0, 0.2},
        {"level lines stand anywhere and count as lines",
         "fadelevel 0.5\n010 020 030 \"a\" 0.5 2.0\nwhitelevel 0.7\n040 050 060 \"b\"\n",
         {{1, "1: 10 20 30 \"a\" 0.500000 2.000000"}, {3, "3: 40 50 60 \"b\" 0.500000 2.000000"}},
         0.0, 0.7, 0.5},
        {"a line without a quote changes no entry but carries its color",
         "010 020 030\n\"named\"\n",
         {{1, "1: 10 20 30 \"named\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"colors keep their low 8 bits",
         "256 -1 511 \"wrap\"\n",
         {{0, "0: 0 255 255 \"wrap\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"fewer than three colors keep the carried rest",
         "010 020 030 \"a\"\n099 \"b\"\n",
         {{0, "0: 10 20 30 \"a\" 0.000000 1.000000"}, {1, "1: 99 20 30 \"b\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"a level line without a number keeps the level",
         "blacklevel \nwhitelevel x\nfadelevel 0.3\n",
         {},
         0.0, 1.0, 0.3},
        {"non-finite or oversized numbers count as no number",
         "010 020 030 \"a\" 0.5 2.0\n"
         "001 002 003 \"b\" nan 4.0\n"
         "001 002 003 \"c\" 0.25 inf\n"
         "001 002 003 \"d\" 1e39 4.0\n"
         "99999999999 5 6 \"e\"\n"
         "blacklevel nan\nwhitelevel 1e400\nfadelevel -inf\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"},
          {1, "1: 1 2 3 \"b\" 0.500000 2.000000"},
          {2, "2: 1 2 3 \"c\" 0.250000 2.000000"},
          {3, "3: 1 2 3 \"d\" 0.250000 2.000000"},
          {4, "4: 1 2 3 \"e\" 0.250000 2.000000"}},
         0.0, 1.0, 0.2},
        {"a carriage return is no part of a name that runs to the line end",
         "005 006 007 \"open name\r\n",
         {{0, "0: 5 6 7 \"open name\" 0.000000 1.000000"}},
         0.0, 1.0, 0.2},
        {"a blacklevel line counts as a line",
         "blacklevel 0.25\n010 020 030 \"a\"\n",
         {{1, "1: 10 20 30 \"a\" 0.000000 1.000000"}},
         0.25, 1.0, 0.2},
        {"fadelevel's number follows its one space; without the space no level",
         "fadelevel 1.000000\nfadelevel0.5\n",
         {},
         0.0, 1.0, 1.0},
        {"comma decimals from a comma locale are read",
         "010 020 030 \"a\" 0,500000 2,000000\nblacklevel 0,039216\n",
         {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"}},
         0.039216, 1.0, 0.2},
    };

    // 255 entry lines, three level lines, then a 256th entry line and
    // another level line: ignored.
    std::string full = lines_of(255, "001 002 003 \"x\" 0.000000 1.000000\n");
    // These level lines stand past the end of the table, at positions 255 to 257, and must still
    // be read, because that is where a save puts them.
    full += "blacklevel 0.100000\nwhitelevel 0.900000\nfadelevel 0.300000\n";
    // The extra entry line ends the reading. The 0.7 after it must not replace the 0.3 read
    // before, whereas the 0.3 itself has to count.
    full += "004 005 006 \"extra\" 0.5 0.5\nfadelevel 0.700000\n";
    cases.push_back({"lines after the 255th entry line are ignored", full,
                     same_entries(0, 255, "1 2 3 \"x\" 0.000000 1.000000"), 0.1, 0.9, 0.3});

    // Entry line 255, right after the last entry's, is the first one past
    // the table.
    cases.push_back({"an entry line after the 255th is ignored",
                     lines_of(255, "001 002 003 \"x\" 0.000000 1.000000\n") +
                         "004 005 006 \"extra\" 0.5 0.5\n",
                     same_entries(0, 255, "1 2 3 \"x\" 0.000000 1.000000"), 0.0, 1.0, 0.2});

    // A line of any length is one line: its name is cut, its numbers kept,
    // and the lines after it stay with their entries.
    cases.push_back({"a long line is one entry",
                     "001 001 001 \"" + std::string(300, 'L') + "\" 0.5 0.5\n"
                     "009 009 009 \"next\"\n"
                     "002 002 002 \"" + std::string(10000, 'M') + "\" 0.25 4\n"
                     "\"last\"\n",
                     {{0, "0: 1 1 1 \"" + std::string(63, 'L') + "\" 0.500000 0.500000"},
                      {1, "1: 9 9 9 \"next\" 0.500000 0.500000"},
                      {2, "2: 2 2 2 \"" + std::string(63, 'M') + "\" 0.250000 4.000000"},
                      {3, "3: 2 2 2 \"last\" 0.250000 4.000000"}},
                     0.0, 1.0, 0.2});
    // 200 letters of two bytes each, 400 bytes in all.
    std::string letters;
    for (int i = 0; i < 200; i++)
        letters += "\xc3\xa9";
    // 63 bytes would hold 31 letters and half of the next, so the name has to end after 62 bytes.
    // The numbers behind the long name must still be found.
    cases.push_back({"a long name of two-byte letters is cut between letters",
                     "003 004 005 \"" + letters + "\" 0.75 1.5\n",
                     {{0, "0: 3 4 5 \"" + letters.substr(0, 62) + "\" 0.750000 1.500000"}},
                     0.0, 1.0, 0.2});
    // The spaces after the number make the line longer than 400 bytes. If it were read in pieces,
    // the entry line after it would land further down than entry 1.
    cases.push_back({"a long level line",
                     "fadelevel 0.400000" + std::string(400, ' ') + "\n010 020 030 \"a\"\n",
                     {{1, "1: 10 20 30 \"a\" 0.000000 1.000000"}},
                     0.0, 1.0, 0.4});
    // Some editors start a UTF-8 text file with a byte order mark.
    cases.push_back({"a byte order mark at the start is skipped",
                     "\xEF\xBB\xBF" "010 020 030 \"a\" 0.5 2.0\n040 050 060 \"b\"\n",
                     {{0, "0: 10 20 30 \"a\" 0.500000 2.000000"},
                      {1, "1: 40 50 60 \"b\" 0.500000 2.000000"}},
                     0.0, 1.0, 0.2});
    // A level line is recognised by the word it starts with, so the three bytes of the mark would
    // hide the word if they were not skipped first.
    cases.push_back({"a byte order mark before a level line",
                     "\xEF\xBB\xBF" "blacklevel 0.250000\n",
                     {},
                     0.25, 1.0, 0.2});
    return cases;
}

TEST_F(Palette, ReaderCases)
{
    // All cases share one folder and one table. Each rewrites the same palette file and starts
    // again from the defaults, so no case sees the values of the one before.
    for (const ReadCase &rc : read_cases()) {
        SCOPED_TRACE(rc.what);
        set_defaults();
        // Taken after the reset, so this describes the defaults, and it serves as the expectation
        // for every entry a case does not list.
        std::vector<std::string> before;
        for (int i = 0; i < 255; i++)
            before.push_back(describe(i));
        write_file(palette_file(), rc.text);
        ASSERT_EQ(load_palette(frame().c_str()), 0);

        std::vector<std::string> want = before;
        for (const auto &e : rc.entries)
            want[e.first] = e.second;
        // Compares the whole table and not just the listed entries, so a line that landed on the
        // wrong entry is caught twice: where it is missing and where it turned up.
        for (int i = 0; i < 255; i++)
            EXPECT_EQ(describe(i), want[i]);
        EXPECT_NEAR(black_level, rc.black, 1e-12);
        EXPECT_NEAR(white_level, rc.white, 1e-12);
        EXPECT_NEAR(fade_level, rc.fade, 1e-12);
    }
}

TEST_F(Palette, NameCutKeepsWholeUtf8Characters)
{
    // 62 ASCII bytes and a two-byte letter: 64 bytes, so byte 63 would
    // split the letter.
    std::string name = std::string(62, 'a') + "\xc3\xa9" + "zz";
    // The second line repeats the check with a three-byte letter: 61 + 3 is 64 bytes. Two of its
    // bytes would still fit, but all three have to go.
    write_file(palette_file(), "001 002 003 \"" + name + "\" 0.5 2\n"
                               "001 002 003 \"" + std::string(61, 'b') + "\xe2\x82\xac" + "\"\n");
    ASSERT_EQ(load_palette(frame().c_str()), 0);
    EXPECT_EQ(std::string(mark_palette[0].name), std::string(62, 'a'));
    EXPECT_EQ(std::string(mark_palette[1].name), std::string(61, 'b'));
    // 63 bytes that end on a whole character stay whole.
    write_file(palette_file(), "\"" + std::string(61, 'c') + "\xc3\xa9" + "\"\n");
    ASSERT_EQ(load_palette(frame().c_str()), 0);
    EXPECT_EQ(std::string(mark_palette[0].name), std::string(61, 'c') + "\xc3\xa9");
    // Entry 1 still holds its name from the first file, since the second has a single line and a
    // load leaves the other entries alone.
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(g_utf8_validate(mark_palette[i].name, -1, nullptr));
}

// A locale whose decimal separator is ",": an installed one, or one built
// from the locale sources into a scratch folder (LOCPATH) when the
// system has none.
class CommaLocale {
public:
    // Leaves the object inactive when no such locale can be had; the constructor does not fail,
    // and the caller has to ask active() before relying on the comma.
    CommaLocale()
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
            if (use(name))
                return;
        // Compiles the locale into the scratch folder under the name it is later asked for. This
        // needs the localedef tool and the locale sources; without them the command fails and the
        // object stays inactive.
        std::string cmd = "localedef -i de_DE -f ISO-8859-1 '" + dir_.file("de_DE") +
                          "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return;
        // Has to be set before the setlocale call in use(), because the C library looks for locale
        // files under LOCPATH at that moment.
        g_setenv("LOCPATH", dir_.path().c_str(), TRUE);
        // Remembered so that the destructor removes the variable only if this object set it.
        set_locpath_ = true;
        use("de_DE");
    }
    // Runs when the test ends, also when it is skipped, so the comma does not reach later tests,
    // whose expected strings have points. The scratch folder is a member and goes after this body,
    // once the locale built in it is no longer selected.
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (set_locpath_)
            g_unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    // Switches the whole process to the named locale and keeps it only if its decimal separator is
    // a comma. One that exists but uses another separator is undone at once, so a failed attempt
    // leaves the process in the "C" locale.
    bool use(const char *name)
    {
        if (!std::setlocale(LC_ALL, name))
            return false;
        if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
            std::setlocale(LC_ALL, "C");
            return false;
        }
        active_ = true;
        return true;
    }
    TempDir dir_;
    bool set_locpath_ = false;
    bool active_ = false;
};

TEST_F(Palette, NumbersDoNotFollowACommaLocale)
{
    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma could be had";
    char probe[32];
    // Makes sure that printf really writes a comma now. Otherwise the checks below would pass
    // without testing anything.
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    ASSERT_STREQ(probe, "0,500000");

    set_entry(3, 1, 2, 3, "c", 0.5f, 2.25f);
    black_level = 0.125;
    save_palette(frame().c_str());
    std::string text = read_file(palette_file());
    EXPECT_NE(text.find("001 002 003 \"c\" 0.500000 2.250000\n"), std::string::npos);
    EXPECT_NE(text.find("blacklevel 0.125000\nwhitelevel 1.000000\nfadelevel 0.200000\n"),
              std::string::npos);
    // The name saved above has no comma, so a comma anywhere in the file would come from a number.
    EXPECT_EQ(text.find(','), std::string::npos);

    // Written with points, and (by an older build) with commas: both read.
    for (const char *sep : {".", ","}) {
        SCOPED_TRACE(sep);
        set_defaults();
        // With "," the text reads 0,75 and 1,5 and the white level 0,8; the expected values are
        // the same for both separators.
        std::string s = std::string("010 020 030 \"a\" 0") + sep + "75 1" + sep + "5\n"
                        "whitelevel 0" + sep + "8\n";
        write_file(palette_file(), s);
        ASSERT_EQ(load_palette(frame().c_str()), 0);
        // Looks at the fields directly and not through describe(), whose snprintf would print
        // commas in this locale.
        EXPECT_EQ(mark_palette[0].r, 10);
        EXPECT_STREQ(mark_palette[0].name, "a");
        // 0.75 and 1.5 have exact binary forms, so they can be compared without a tolerance.
        EXPECT_EQ(mark_palette[0].bright, 0.75f);
        EXPECT_EQ(mark_palette[0].contrast, 1.5f);
        EXPECT_EQ(white_level, 0.8);
    }
}

TEST_F(Palette, UnwritableFolderReportsAndWritesNothing)
{
    std::string missing = dir.file("no-such-folder/frame.png");
    int result = 0;
    auto out = capture([&] { result = save_palette(missing.c_str()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.out, "failed to save palette '" + missing + "_palette'\n");
    // Neither a file nor the missing folder itself may appear: a save does not create parent
    // folders.
    EXPECT_TRUE(dir.list().empty());
}

// A frame name of the given total length inside the scratch folder; long
// ones in a deep folder, since one name may have 255 bytes at most.
std::string frame_of_length(const TempDir &dir, size_t length)
{
    // A name in the scratch folder itself could not reach 4087 bytes within the limit of 255 for
    // one name. From a folder of about 3880 bytes, around 200 more are enough.
    std::string base = length < 400 ? dir.path() : files_test::deep_folder(dir.path(), 3880);
    base += "/";
    // Guarantees that at least two letters go before ".png". The count of letters in the next line
    // is unsigned, so the base must be shorter than the wanted length.
    EXPECT_LT(base.size() + 5, length);
    return base + std::string(length - base.size() - 4, 'f') + ".png";
}

// g_path_get_dirname returns a new string that the caller owns, so it is copied and then released
// with g_free.
std::string folder_of(const std::string &path)
{
    gchar *d = g_path_get_dirname(path.c_str());
    std::string s = d;
    g_free(d);
    return s;
}

// Walks the frame name up to and past the longest path: 4087 + 8 bytes of suffix make 4095 and
// fit, 4088 + 8 make 4096 and do not. The two short lengths give side-file paths of 256 and 263
// bytes, where a buffer of 256 would cut them.
TEST_F(Palette, SideFileNamesTakeTheSystemsLongestPathAndAreNeverCut)
{
    // The short lengths have to come first. They are counted in the scratch folder itself, where
    // the deep folder made for the long ones would show up as one more name.
    struct LengthCase {
        size_t frame_length;
        bool fits;
    };
    // Frame name + "_palette" may have PATH_MAX - 1 bytes (4095).
    for (const LengthCase &lc : {LengthCase{248, true}, LengthCase{255, true},
                                 LengthCase{4087, true}, LengthCase{4088, false}}) {
        SCOPED_TRACE(lc.frame_length);
        std::string f = frame_of_length(dir, lc.frame_length);
        ASSERT_EQ(f.size(), lc.frame_length);
        // The frame is really created here, so the checks below can tell whether a shortened
        // side-file name hit it.
        write_file(f, "frame bytes");
        ASSERT_EQ(read_file(f), "frame bytes");
        std::string pal = f + "_palette";

        int result = -2;
        std::string reason;
        auto out = capture([&] { result = save_palette_reason(f.c_str(), reason); });
        EXPECT_EQ(result, lc.fits ? 0 : -1);
        EXPECT_EQ(reason, lc.fits ? "" : "File name too long");
        EXPECT_EQ(exists(pal), lc.fits);
        EXPECT_EQ(out.out, lc.fits ? "" : "failed to save palette '" + pal + "'\n");
        // The side-file name begins with the frame's, so a path cut back by the suffix would be
        // the frame itself and a save would overwrite it.
        EXPECT_EQ(read_file(f), "frame bytes");
        std::vector<std::string> names = TempDir::list_folder(folder_of(f));
        // The frame and its palette, or the frame alone. A second name in the failing case would
        // be a palette saved under a shortened path.
        EXPECT_EQ(names.size(), lc.fits ? 2u : 1u);

        // Set after the save, so the file holds an empty name for this entry. A load that works
        // therefore clears "before", and one that fails leaves it.
        set_entry(5, 1, 1, 1, "before", 0, 1);
        out = capture([&] { EXPECT_EQ(load_palette(f.c_str()), lc.fits ? 0 : -1); });
        EXPECT_EQ(std::string(mark_palette[5].name), lc.fits ? "" : "before");
        if (!lc.fits) {
            // No file can have such a name: it is missing, not unreadable.
            EXPECT_EQ(out.out, "palette setting '" + pal + "' does not (yet) exists\n");
        }
        // Clears the folder for the next length, whose check counts the names in it.
        g_unlink(f.c_str());
        g_unlink(pal.c_str());
    }
}

// A failed save must leave the old palette whole, so the old file may not be emptied or
// overwritten before the new text is complete.
TEST_F(Palette, FailedWriteKeepsThePreviousFile)
{
    set_entry(9, 9, 9, 9, "old", 0, 1);
    save_palette(frame().c_str());
    const std::string before = read_file(palette_file());
    set_entry(9, 1, 1, 1, "new", 0, 1);
    Captured out;
    int result = 0;
    {
        // A default entry line has 33 bytes, so the table needs more than 8000 and the write
        // breaks off partway. The limit applies to the whole process, and the inner block lifts it
        // before the results are checked.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        out = capture([&] { result = save_palette(frame().c_str()); });
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.out, "failed to save palette '" + palette_file() + "'\n");
    EXPECT_EQ(read_file(palette_file()), before);
    // The part that was written before the failure must not stay behind under any other name.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"frame0001.png_palette"});
}

// Marked-frame files.

class Marked : public testing::Test {
protected:
    // No reset is needed in this fixture: a layer is a buffer that each test owns and hands over,
    // with no global table behind it.
    TempDir dir;
    std::string frame() const { return dir.file("shot_007.tif"); }
    std::string marked_file() const { return frame() + "_marked"; }
    // Turns a layer into a string, so that it can be compared with what read_file gives.
    static std::string bytes(const std::vector<unsigned char> &v)
    {
        return std::string(v.begin(), v.end());
    }
};

TEST_F(Marked, EmptyLayerRemovesTheFile)
{
    std::vector<unsigned char> layer(6 * 4, 0);
    write_file(marked_file(), std::string(24, '\x05'));
    // save_marked has three results: 1 when it wrote a file, 0 when the layer was empty and no
    // file is left, and -1 when it failed.
    EXPECT_EQ(save_marked(layer.data(), 6, 4, frame().c_str()), 0);
    EXPECT_FALSE(exists(marked_file()));
    // Nothing to remove is no failure either.
    auto out = capture([&] { EXPECT_EQ(save_marked(layer.data(), 6, 4, frame().c_str()), 0); });
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(dir.list().empty());
}

// A marked-frame file that stays would bring the erased marks back at the
// next opening: a removal that fails is a failed save.
TEST_F(Marked, EmptyLayerWhoseFileCannotBeRemovedFails)
{
    // A folder with something in it cannot be removed, whoever asks.
    ASSERT_EQ(g_mkdir(marked_file().c_str(), 0755), 0);
    // An empty folder could still be removed; the file inside makes the removal fail even for
    // root.
    write_file(marked_file() + "/kept", "x");
    std::vector<unsigned char> layer(6 * 4, 0);
    // Starts from the 0 that a successful save of an empty layer gives, so the -1 has to come from
    // the call.
    int result = 0;
    auto out = capture([&] { result = save_marked(layer.data(), 6, 4, frame().c_str()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.out, "failed to save marked frame=" + marked_file() + "\n");
    EXPECT_EQ(read_file(marked_file() + "/kept"), "x");
}

// A marked-frame file that could not be read is neither saved over nor
// removed by an empty layer until it is read or found gone.
TEST_F(Marked, UnreadableFileIsKeptUntilReadOrGone)
{
    const std::string kept = "it could not be read when the frame was opened";
    ASSERT_EQ(g_mkdir(marked_file().c_str(), 0755), 0);
    std::vector<unsigned char> layer(6 * 4, 7), empty(6 * 4, 0);
    std::string reason;
    auto out = capture([&] {
        // The marked loaders share the palette loaders' convention: -2 with a reason for an
        // unreadable file, which load_marked below turns into a plain -1. Unlike them they print
        // nothing.
        EXPECT_EQ(load_marked_reason(layer.data(), 6, 4, frame().c_str(), reason), -2);
    });
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(layer, std::vector<unsigned char>(24, 7));
    EXPECT_EQ(load_marked(layer.data(), 6, 4, frame().c_str()), -1);

    // Tries both ways of losing the file: the empty layer would remove it and the other would
    // replace it. The folder is empty and so could be removed, which means that it survives
    // because the save holds back.
    for (std::vector<unsigned char> *l : {&empty, &layer}) {
        int result = 0;
        out = capture([&] { result = save_marked_reason(l->data(), 6, 4, frame().c_str(), reason); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(reason, kept);
        EXPECT_EQ(out.out, "failed to save marked frame=" + marked_file() + "\n");
        EXPECT_TRUE(g_file_test(marked_file().c_str(), G_FILE_TEST_IS_DIR));
    }

    // Read now: an empty layer removes it again.
    ASSERT_EQ(g_rmdir(marked_file().c_str()), 0);
    write_file(marked_file(), std::string(24, '\x02'));
    // A successful load lifts the hold and clears the reason left by the refused saves. It also
    // fills the layer with the file's twos, so the layer is still not empty for the last save.
    EXPECT_EQ(load_marked_reason(layer.data(), 6, 4, frame().c_str(), reason), 0);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(save_marked(empty.data(), 6, 4, frame().c_str()), 0);
    EXPECT_FALSE(exists(marked_file()));

    // Unreadable again, then gone: saved.
    ASSERT_EQ(g_mkdir(marked_file().c_str(), 0755), 0);
    EXPECT_EQ(load_marked(layer.data(), 6, 4, frame().c_str()), -1);
    ASSERT_EQ(g_rmdir(marked_file().c_str()), 0);
    // The -1 with an empty reason means that the file is gone. The load before met a folder and
    // also gave -1, but that one set the hold which this one lifts.
    EXPECT_EQ(load_marked_reason(layer.data(), 6, 4, frame().c_str(), reason), -1);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(save_marked(layer.data(), 6, 4, frame().c_str()), 1);
}

TEST(SideFileSaves, GiveTheSystemsReason)
{
    TempDir dir;
    // The parent folder does not exist, so both kinds of save fail with the system's text for a
    // missing path.
    const std::string nowhere = dir.file("gone/frame.png");
    std::vector<unsigned char> layer(4, 1), empty(4, 0);
    std::string reason;
    capture([&] { EXPECT_EQ(save_palette_reason(nowhere.c_str(), reason), -1); });
    EXPECT_EQ(reason, "No such file or directory");
    capture([&] { EXPECT_EQ(save_marked_reason(layer.data(), 2, 2, nowhere.c_str(), reason), -1); });
    EXPECT_EQ(reason, "No such file or directory");

    // A removal that fails says why.
    const std::string f = dir.file("frame.png");
    ASSERT_EQ(g_mkdir((f + "_marked").c_str(), 0755), 0);
    write_file(f + "_marked/kept", "x");
    capture([&] { EXPECT_EQ(save_marked_reason(empty.data(), 2, 2, f.c_str(), reason), -1); });
    // An empty layer asks for a removal, so the reason here is that of the failed removal and not
    // of a write.
    EXPECT_EQ(reason, "Directory not empty");

    // Success clears what an earlier call left.
    reason = "stale";
    // The folder in place of the marked file does not disturb the palette of the same frame, as
    // the two side files are separate.
    EXPECT_EQ(save_palette_reason(f.c_str(), reason), 0);
    EXPECT_EQ(reason, "");
}

// Side files of the user "nobody" and of another user, loaded and saved as
// nobody in a folder nobody may write, so that a replacement would succeed.
class UnprivilegedSideFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests below may assume
        // that they start as root.
        if (!files_test::running_as_root())
            GTEST_SKIP() << "dropping to another user needs root";
        // The scratch folder is created for its owner alone. Without this, nobody could not get to
        // the case folders inside it.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    // Owner and mode of the case folder (the fields starting with f) and of the two side files in
    // it. The text in what is both the title of the case and the name of its folder, so it must
    // differ between cases and hold no slash.
    struct Owner {
        const char *what;
        uid_t fuid;
        gid_t fgid;
        mode_t fmode;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };

    // The folder for one case, holding "frame.png_palette" and
    // "frame.png_marked" with the given owner and mode.
    std::string make(const Owner &o)
    {
        const std::string d = dir.file(o.what);
        EXPECT_EQ(g_mkdir(d.c_str(), 0700), 0);
        EXPECT_EQ(chown(d.c_str(), o.fuid, o.fgid), 0);
        // Set separately, because the mode given to g_mkdir is reduced by the process's umask,
        // while chmod applies it exactly.
        EXPECT_EQ(chmod(d.c_str(), o.fmode), 0);
        for (const char *suffix : {"_palette", "_marked"}) {
            const std::string f = d + "/frame.png" + suffix;
            write_file(f, old_bytes);
            EXPECT_EQ(chown(f.c_str(), o.uid, o.gid), 0);
            EXPECT_EQ(chmod(f.c_str(), o.mode), 0);
        }
        // Gives the frame's path, from which the side-file names follow; no frame file is made.
        return d + "/frame.png";
    }

    // A valid palette line, so a test that may read the file can recognise it in entry 0.
    const std::string old_bytes = "001 002 003 \"theirs\"\n";
    TempDir dir;
};

TEST_F(UnprivilegedSideFiles, UnreadableFilesAreNeverReplaced)
{
    // In the first case nobody owns the folder and may write the file but not read it; in the
    // second both rights come through the group. In both, the system would allow an overwrite or a
    // replacement, so what keeps the files is the refusal of the save.
    const Owner cases[] = {
        {"own file without read permission", files_test::nobody_uid, files_test::nobody_gid,
         0755, files_test::nobody_uid, files_test::nobody_gid, 0200},
        {"another user's file the group may write but not read", 0, files_test::nobody_gid, 0775,
         0, files_test::nobody_gid, 0620},
    };
    for (const Owner &o : cases) {
        SCOPED_TRACE(o.what);
        const std::string frame = make(o);
        // Each step's number when it goes wrong, 0 when all went right.
        int failed = -1;
        Captured out = capture([&] {
            // Checks made with gtest in the child would be lost with it, so the code returns the
            // number of the step that failed. as_nobody gives INT_MIN if the privileges could not
            // be dropped, so a 0 also proves that the steps ran as nobody.
            failed = files_test::as_nobody([&] {
                const std::string kept = "it could not be read when the frame was opened";
                std::string reason;
                std::vector<unsigned char> layer(4, 5), empty(4, 0);
                // Changes the child's copy of the table; the parent's stays as it was. This
                // fixture does not reset the table itself.
                set_defaults();
                if (load_palette_reason(frame.c_str(), reason) != -2 ||
                    reason != "Permission denied" || describe(0) != "0: 255 0 0 \"red\" 0.000000 1.000000")
                    return 1;
                if (save_palette_reason(frame.c_str(), reason) != -1 || reason != kept)
                    return 2;
                if (load_marked_reason(layer.data(), 2, 2, frame.c_str(), reason) != -2 ||
                    reason != "Permission denied" || layer != std::vector<unsigned char>(4, 5))
                    return 3;
                if (save_marked_reason(layer.data(), 2, 2, frame.c_str(), reason) != -1 ||
                    reason != kept)
                    return 4;
                if (save_marked_reason(empty.data(), 2, 2, frame.c_str(), reason) != -1 ||
                    reason != kept)
                    return 5;
                return 0;
            });
        });
        EXPECT_EQ(failed, 0);
        // The child inherits the captured output, and its text is flushed before it exits, so it
        // arrives here. Five steps give four lines, because loading a marked file prints nothing.
        EXPECT_EQ(out.out, "palette setting '" + frame + "_palette' cannot be read: Permission denied\n"
                           "failed to save palette '" + frame + "_palette'\n"
                           "failed to save marked frame=" + frame + "_marked\n"
                           "failed to save marked frame=" + frame + "_marked\n");
        // Read by the parent, which is still root and is not stopped by the files' modes.
        EXPECT_EQ(read_file(frame + "_palette"), old_bytes);
        EXPECT_EQ(read_file(frame + "_marked"), old_bytes);
    }
}

// The files can be read, so no hold from an earlier load is involved. The folder belongs to
// nobody, so replacing a file by renaming would succeed; the save must respect the file's own
// missing write permission all the same.
TEST_F(UnprivilegedSideFiles, ReadOnlyFilesAreRefused)
{
    const Owner o = {"read-only files", files_test::nobody_uid, files_test::nobody_gid, 0755,
                     files_test::nobody_uid, files_test::nobody_gid, 0444};
    const std::string frame = make(o);
    int failed = -1;
    Captured out = capture([&] {
        failed = files_test::as_nobody([&] {
            std::string reason;
            std::vector<unsigned char> layer(4, 5);
            set_defaults();
            if (load_palette_reason(frame.c_str(), reason) != 0 ||
                describe(0) != "0: 1 2 3 \"theirs\" 0.000000 1.000000")
                return 1;
            if (save_palette_reason(frame.c_str(), reason) != -1 || reason != "Permission denied")
                return 2;
            // The marked file was not loaded before this save, so its read-only mode alone has to
            // bring about the refusal.
            if (save_marked_reason(layer.data(), 2, 2, frame.c_str(), reason) != -1 ||
                reason != "Permission denied")
                return 3;
            return 0;
        });
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(out.out, "failed to save palette '" + frame + "_palette'\n"
                       "failed to save marked frame=" + frame + "_marked\n");
    EXPECT_EQ(read_file(frame + "_palette"), old_bytes);
    EXPECT_EQ(read_file(frame + "_marked"), old_bytes);
}

TEST_F(Marked, OneMarkWritesExactlyTheLayer)
{
    std::vector<unsigned char> layer(6 * 4, 0);
    // The mark is the last of the 24 bytes, so the test for an empty layer has to look at the
    // whole layer before it may remove the file.
    layer[23] = 1;
    EXPECT_EQ(save_marked(layer.data(), 6, 4, frame().c_str()), 1);
    EXPECT_EQ(read_file(marked_file()), bytes(layer));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"shot_007.tif_marked"});
}

TEST_F(Marked, EveryByteValueRoundTripsRaw)
{
    // 10, 13 and 26 are line feed, carriage return and the DOS end of file.
    std::vector<unsigned char> layer(16 * 16);
    for (size_t i = 0; i < layer.size(); i++)
        layer[i] = static_cast<unsigned char>(i);
    // Puts line feed and carriage return next to each other in both orders, with 26 between them.
    // A file written or read as text could change such pairs or stop at the 26.
    layer[0] = 10;
    layer[1] = 13;
    layer[2] = 26;
    layer[3] = 13;
    layer[4] = 10;
    ASSERT_EQ(save_marked(layer.data(), 16, 16, frame().c_str()), 1);
    EXPECT_EQ(read_file(marked_file()).size(), 256u);
    // The buffer starts with a filler and not with zeros, so bytes that the load failed to write
    // would not pass for data.
    std::vector<unsigned char> back(256, 0xAA);
    EXPECT_EQ(load_marked(back.data(), 16, 16, frame().c_str()), 0);
    EXPECT_EQ(back, layer);
}

TEST_F(Marked, ShortFileFailsLongFileLoads)
{
    const int w = 5, h = 3;
    // Bytes 1 to 16 for a layer of 15. None of them is zero, so they stand out from the zeros that
    // the buffers start with.
    std::string content;
    for (int i = 0; i < w * h + 1; i++)
        content += static_cast<char>(i + 1);

    // One byte short: -1; what it holds stands at the start of the layer.
    write_file(marked_file(), content.substr(0, w * h - 1));
    std::vector<unsigned char> layer(w * h, 0);
    auto out = capture([&] { EXPECT_EQ(load_marked(layer.data(), w, h, frame().c_str()), -1); });
    EXPECT_EQ(out.out, "");
    // The first 14 bytes were taken over and the last kept its zero. A caller must therefore not
    // count on an unchanged layer after -1, as it may when the file is missing.
    EXPECT_EQ(bytes(layer), content.substr(0, w * h - 1) + std::string(1, '\0'));

    // One byte long: loads, the extra byte is ignored.
    write_file(marked_file(), content);
    // One byte longer than the layer. It has to stay 0; a load that copied the whole file would
    // write 16 there.
    std::vector<unsigned char> guarded(w * h + 1, 0);
    EXPECT_EQ(load_marked(guarded.data(), w, h, frame().c_str()), 0);
    EXPECT_EQ(bytes(guarded), content.substr(0, w * h) + std::string(1, '\0'));
}

TEST_F(Marked, MissingFileLeavesLayerUntouched)
{
    std::vector<unsigned char> layer(12, 7);
    // A missing marked file is reported by the result alone, without the message that a missing
    // palette prints.
    auto out = capture([&] { EXPECT_EQ(load_marked(layer.data(), 4, 3, frame().c_str()), -1); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(layer, std::vector<unsigned char>(12, 7));
}

TEST_F(Marked, FullDiskKeepsThePreviousFile)
{
    const int w = 64, h = 64;
    std::vector<unsigned char> old_layer(w * h, 3);
    ASSERT_EQ(save_marked(old_layer.data(), w, h, frame().c_str()), 1);
    std::vector<unsigned char> new_layer(w * h, 9);
    int result = 0;
    Captured out;
    {
        // The layer takes 64 * 64 = 4096 bytes, so the write stops at 1000. Old and new layers
        // differ in every byte, so a partly replaced file could not pass as the old one.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        out = capture([&] { result = save_marked(new_layer.data(), w, h, frame().c_str()); });
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.out, "failed to save marked frame=" + marked_file() + "\n");
    EXPECT_EQ(read_file(marked_file()), bytes(old_layer));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"shot_007.tif_marked"});
}

TEST_F(Marked, UnwritableFolderFails)
{
    std::string f = dir.file("gone/frame.png");
    std::vector<unsigned char> layer(4, 1);
    auto out = capture([&] { EXPECT_EQ(save_marked(layer.data(), 2, 2, f.c_str()), -1); });
    EXPECT_EQ(out.out, "failed to save marked frame=" + f + "_marked\n");
}

// The counterpart of the palette test, with a suffix one byte shorter: 4088 + 7 makes 4095 and
// fits, 4089 + 7 makes 4096 and does not. The short lengths again come before the deep folder is
// made.
TEST_F(Marked, SideFileNamesTakeTheSystemsLongestPathAndAreNeverCut)
{
    struct LengthCase {
        size_t frame_length;
        bool fits;
    };
    // Frame name + "_marked" may have PATH_MAX - 1 bytes (4095).
    for (const LengthCase &lc : {LengthCase{249, true}, LengthCase{255, true},
                                 LengthCase{4088, true}, LengthCase{4089, false}}) {
        SCOPED_TRACE(lc.frame_length);
        std::string f = frame_of_length(dir, lc.frame_length);
        std::string m = f + "_marked";
        write_file(f, "frame bytes");
        ASSERT_EQ(read_file(f), "frame bytes");
        std::vector<unsigned char> layer(4, 2), empty(4, 0);

        std::string reason;
        auto out = capture([&] {
            EXPECT_EQ(save_marked_reason(layer.data(), 2, 2, f.c_str(), reason), lc.fits ? 1 : -1);
        });
        EXPECT_EQ(reason, lc.fits ? "" : "File name too long");
        EXPECT_EQ(out.out, lc.fits ? "" : "failed to save marked frame=" + m + "\n");
        EXPECT_EQ(exists(m), lc.fits);
        // Starts as zeros, so a load that fails leaves it equal to the empty layer, while one that
        // works fills it with twos.
        std::vector<unsigned char> back(4, 0);
        EXPECT_EQ(load_marked(back.data(), 2, 2, f.c_str()), lc.fits ? 0 : -1);
        EXPECT_EQ(back, lc.fits ? layer : empty);
        EXPECT_EQ(TempDir::list_folder(folder_of(f)).size(), lc.fits ? 2u : 1u);

        // An empty layer must not remove anything under a cut name either.
        capture([&] {
            // Where the name does not fit, the empty layer gives -1 and not 0, although no marked
            // file can exist there.
            EXPECT_EQ(save_marked(empty.data(), 2, 2, f.c_str()), lc.fits ? 0 : -1);
        });
        EXPECT_FALSE(exists(m));
        EXPECT_EQ(read_file(f), "frame bytes");
        // The marked file needs no removal here, as the save of the empty layer above has already
        // taken it away.
        g_unlink(f.c_str());
    }
}

} // namespace
