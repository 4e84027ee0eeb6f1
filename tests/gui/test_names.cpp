// Names that are not UTF-8: palette entry names read from a palette file
// and file names on disk are shown as valid text, and what the palette file
// held is written back as it was.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test.h"

namespace {

// The warnings and criticals logged while alive (invalid UTF-8 given to a
// label or a cell is one), whether through the old or the structured log.
class logged_warnings {
public:
    logged_warnings()
    {
        // The writer can be set once per process; it serves every recorder.
        static bool installed = false;
        if (!installed) {
            g_log_set_writer_func(write, nullptr, nullptr);
            installed = true;
        }
        current_ = this;
    }
    ~logged_warnings() { current_ = nullptr; }
    const std::vector<std::string> &seen() const { return seen_; }

private:
    static GLogWriterOutput write(GLogLevelFlags level, const GLogField *fields, gsize n,
                                  gpointer data)
    {
        if (current_ && (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) {
            std::string text;
            for (gsize i = 0; i < n; i++)
                if (std::string(fields[i].key) == "MESSAGE" && fields[i].length < 0)
                    text = static_cast<const char *>(fields[i].value);
            current_->seen_.push_back(text);
        }
        return g_log_writer_default(level, fields, n, data);
    }
    static logged_warnings *current_;
    std::vector<std::string> seen_;
};

logged_warnings *logged_warnings::current_ = nullptr;

bool valid_utf8(const std::string &s) { return g_utf8_validate(s.c_str(), -1, nullptr); }

std::string row_name(int entry)
{
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(palette_treeview));
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, entry));
    gchar *s = nullptr;
    gtk_tree_model_get(model, &iter, 2, &s, -1);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Commits an edit of the name cell, as the cell renderer does on Enter.
void edit_name(const char *path, const std::string &text)
{
    GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(palette_treeview), 2);
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    ASSERT_NE(cells, nullptr);
    g_signal_emit_by_name(cells->data, "edited", path, text.c_str());
    g_list_free(cells);
    pump();
}

// Line n (from 0) of a text file.
std::string line_of(const std::string &text, int n)
{
    size_t start = 0;
    for (int i = 0; i < n && start != std::string::npos; i++) {
        start = text.find('\n', start);
        if (start != std::string::npos)
            start++;
    }
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find('\n', start) - start);
}

// Latin-1 "é" and a lone UTF-8 continuation byte.
const std::string latin1_name = "vert fonc\xe9";
const std::string stray_byte_name = "bl\x80u";

TEST_F(Editor, PaletteNamesThatAreNotUTF8)
{
    write_grey(folder / "f0000.pgm", 8, 6);
    write_grey(folder / "f0001.pgm", 8, 6);
    write_file(folder / "f0000.pgm_palette", "255 000 000 \"red\" 0 1\n"
                                             "000 128 000 \"" + latin1_name + "\" 0 1\n"
                                             "000 000 255 \"" + stray_byte_name + "\" 0 1\n");
    logged_warnings warnings;
    open_frames(folder / "f0000.pgm");
    gtk_widget_queue_draw(palette_treeview);
    pump();
    EXPECT_EQ(latin1_name, mark_palette[1].name);
    const struct {
        int entry;
        const char *readable; // the part that is UTF-8
    } rows[] = {{1, "vert fonc"}, {2, "bl"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.entry);
        const std::string shown = row_name(r.entry);
        EXPECT_TRUE(valid_utf8(shown)) << shown;
        EXPECT_EQ(shown.find(r.readable), 0u) << shown;
    }
    EXPECT_TRUE(warnings.seen().empty()) << warnings.seen()[0];

    // Committing the shown text unchanged is no rename: the bytes stay.
    edit_name("1", row_name(1));
    EXPECT_EQ(latin1_name, mark_palette[1].name);
    EXPECT_EQ(anything_modified, 1);
    // Renaming replaces them.
    edit_name("2", "bleu");
    EXPECT_STREQ(mark_palette[2].name, "bleu");
    EXPECT_EQ(row_name(2), "bleu");

    ASSERT_EQ(timeline_select_and_save(0, 1), 1);
    const std::string file = read_file(folder / "f0000.pgm_palette");
    EXPECT_EQ(line_of(file, 1).find("000 128 000 \"" + latin1_name + "\" "), 0u) << line_of(file, 1);
    EXPECT_EQ(line_of(file, 2).find("000 000 255 \"bleu\" "), 0u) << line_of(file, 2);
    EXPECT_TRUE(warnings.seen().empty()) << warnings.seen()[0];
}

// File names on disk need not be UTF-8: the label and the error box show
// them as valid text.
TEST_F(Editor, FileNamesThatAreNotUTF8)
{
    const std::string prefix = "pr\xe9";
    write_grey(folder / (prefix + "0000.pgm"), 8, 6);
    write_file(folder / (prefix + "0001.pgm"), "not an image");
    logged_warnings warnings;
    open_frames(folder / (prefix + "0000.pgm"));
    ASSERT_EQ(timeline_frames, 2);
    std::string label = gtk_label_get_text(img_label);
    EXPECT_TRUE(valid_utf8(label)) << label;
    EXPECT_EQ(label.find("Frame 0: pr"), 0u) << label;
    EXPECT_EQ(label.substr(label.size() - 8), "0000.pgm");

    std::string box;
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        timeline_select_and_save(0, 1);
        box = answer.seen().text;
    }
    EXPECT_TRUE(valid_utf8(box)) << box;
    EXPECT_EQ(box.find("Failed to load grey image '" + folder.path() + "/pr"), 0u) << box;
    label = gtk_label_get_text(img_label);
    EXPECT_TRUE(valid_utf8(label)) << label;
    EXPECT_EQ(label.find("Frame 1: pr"), 0u) << label;
    EXPECT_TRUE(warnings.seen().empty()) << warnings.seen()[0];
}

} // namespace
