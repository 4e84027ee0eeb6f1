// The render and the Colorized window: the solver's input planes, the
// post-processing into bytes, field zoom, the window with its name presets,
// Save As and its keys, the refusals and the allocation failures, and the
// colors a user gets. Frames are real files loaded through the frame list
// and the frame view, as File > Open does; their mark layers are then set
// directly.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "gui/colorize.h"
#include "gui/image.h"
#include "gui/main.h"
#include "gui/palette.h"
#include "gui/timeline.h"
#include "lib/darray.h"
#include "src/mark.h"
#include "src/ppm.h"
#include "src/yuv.h"
#include "tests/gui/gui_test.h"
#include "tests/src/files_test_util.h"

// ----------------------------------------------------------------------------
// Link wrappers (see render.cmake)

namespace {

// What the solver was given, copied before it ran.
struct solve_seen {
    std::vector<int> image_extents, mark_extents;
    std::vector<double> image, mark;
    bool no_flow = false;
    int inner_iter = 0, outer_iter = 0, scalexyz = 0;
    int live_arrays = 0;          // on the registry during the call
    bool only_its_arrays = false; // and those are the two it was given
};
// One entry for each solver call since the fixture's SetUp, so its size also tells how often the
// solver was called.
std::vector<solve_seen> solves;

// When set, runs instead of the solver and gives its result.
std::function<int(const darray_t *image, const darray_t *mark)> solver_stand_in;

// Every array creation, in order; the one at index fail_creation fails.
struct creation {
    std::vector<int> extents;
    std::string file;
};
// Emptied by the fixture's SetUp, so the index that fail_creation names is counted from the start
// of the test.
std::vector<creation> creations;
// No index is ever -1, so this value lets every creation through.
int fail_creation = -1;

// One-shot failures: the next pixbuf, the next malloc or calloc of a size.
bool fail_pixbuf = false;
// 0 switches the failure off. The wrapper puts it back to 0 when it strikes, so a test can check
// afterwards that the allocation really took place. The size should be one that nothing else asks
// for in the meantime.
size_t fail_malloc_size = 0;
// Works as fail_malloc_size does, for a calloc of one element of this size.
size_t fail_calloc_size = 0;

std::vector<int> extents_of(const darray_t *a)
{
    return std::vector<int>(a->dimension, a->dimension + a->ndimensions);
}

// The array's size is in bytes, hence the division: 8 x 6 pixels in 3 planes are 1152 bytes and
// give 144 values.
std::vector<double> data_of(const darray_t *a)
{
    return std::vector<double>(a->data, a->data + a->size / sizeof(double));
}

// Walks the library's global list of arrays, which starts at array_start and is linked through
// next. An array that was not destroyed stays on it.
int live_arrays()
{
    int n = 0;
    for (const darray_t *a = array_start; a; a = a->next)
        n++;
    return n;
}

} // namespace

extern "C" {
// With the linker's wrap option, a call to a wrapped symbol goes to its __wrap_ function, and
// __real_ reaches the wrapped one. The C++ functions appear under their mangled names, which
// encode the parameter types, so a changed signature needs these names changed too; extern "C"
// keeps them from being mangled again.
int __real__Z8colorizePK12double_arrayS1_S1_S1_iii(const darray_t *, const darray_t *, const darray_t *,
                                                   const darray_t *, int, int, int);
darray_t *__real__Z13_darrayCreateiPKiPKci(int, const int *, const char *, int);
GdkPixbuf *__real_gdk_pixbuf_new(GdkColorspace, gboolean, int, int, int);
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);

int __wrap__Z8colorizePK12double_arrayS1_S1_S1_iii(const darray_t *image, const darray_t *mark,
                                                   const darray_t *flow, const darray_t *flow_i, int inner,
                                                   int outer, int scalexyz)
{
    // The planes are copied before anything runs, because the solver writes its result into the
    // image it was given. Afterwards the input could no longer be checked.
    solve_seen s;
    s.image_extents = extents_of(image);
    s.mark_extents = extents_of(mark);
    s.image = data_of(image);
    s.mark = data_of(mark);
    s.no_flow = !flow && !flow_i;
    s.inner_iter = inner;
    s.outer_iter = outer;
    s.scalexyz = scalexyz;
    s.live_arrays = live_arrays();
    // With exactly two arrays alive, the first two of the list have to be the image and the mark;
    // their order does not matter. A helper array that the render still held during the solve
    // would make this false.
    s.only_its_arrays = s.live_arrays == 2 && (array_start == image || array_start == mark) &&
                        (array_start->next == image || array_start->next == mark);
    // Recorded before the solver runs, so a call that fails inside the solver is counted as well.
    solves.push_back(s);
    if (solver_stand_in)
        return solver_stand_in(image, mark);
    return __real__Z8colorizePK12double_arrayS1_S1_S1_iii(image, mark, flow, flow_i, inner, outer, scalexyz);
}

darray_t *__wrap__Z13_darrayCreateiPKiPKci(int ndimensions, const int *dimension, const char *file, int line)
{
    // The attempt is recorded before the decision, so a failing creation is in the list too. With
    // fail_creation at 2, the third call finds three entries, matches 3 - 1 and returns null, and
    // the list shows three creations if the caller stops there.
    creations.push_back({std::vector<int>(dimension, dimension + ndimensions), file});
    if (fail_creation == static_cast<int>(creations.size()) - 1)
        return nullptr;
    return __real__Z13_darrayCreateiPKiPKci(ndimensions, dimension, file, line);
}

GdkPixbuf *__wrap_gdk_pixbuf_new(GdkColorspace space, gboolean alpha, int bits, int width, int height)
{
    if (fail_pixbuf) {
        // Switched off before returning, so a pixbuf asked for later, such as one for the error
        // box, is made as usual.
        fail_pixbuf = false;
        return nullptr;
    }
    return __real_gdk_pixbuf_new(space, alpha, bits, width, height);
}

void *__wrap_malloc(size_t size)
{
    if (fail_malloc_size != 0 && size == fail_malloc_size) {
        fail_malloc_size = 0;
        return nullptr;
    }
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    // Asking for a count of 1 as well as the size leaves arrays alone whose element happens to
    // have the same size.
    if (fail_calloc_size != 0 && count == 1 && size == fail_calloc_size) {
        fail_calloc_size = 0;
        return nullptr;
    }
    return __real_calloc(count, size);
}
}

namespace {

const char no_memory[] = "No memory! Use smaller image or add more memory.";

// ----------------------------------------------------------------------------
// Frames, windows and dialogs

struct px {
    // Plain ints rather than bytes, so that channels can be subtracted with a negative result and
    // are printed as numbers.
    int r, g, b;
    bool operator==(const px &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Found by the test library through the argument's namespace; a failed comparison then shows the
// three channels instead of raw bytes.
void PrintTo(const px &c, std::ostream *os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// A binary PPM frame.
void write_frame(const std::string &path, int width, int height, const std::function<px(int x, int y)> &color)
{
    // The pixels follow the header row by row, three bytes each, with 255 as the largest value. A
    // channel outside 0 to 255 is not clamped: the cast keeps its low eight bits, so 260 is
    // written as 4.
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const px c = color(x, y);
            bytes += static_cast<char>(c.r);
            bytes += static_cast<char>(c.g);
            bytes += static_cast<char>(c.b);
        }
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

void write_grey_frame(const std::string &path, int width, int height, const std::function<int(int x, int y)> &grey)
{
    write_frame(path, width, height, [&](int x, int y) {
        const int g = grey(x, y);
        return px{g, g, g};
    });
}

// Opens a frame as File > Open does: the frame list, then its frame loaded.
void open_frame(const std::string &name)
{
    // The order matters: the list has to exist before its selected entry can name the file to
    // load. The mark layer checked at the end is what set_marks writes into. A failed assertion
    // leaves only this helper, not the test that called it.
    create_timeline(name.c_str());
    ASSERT_NE(frame_list, nullptr) << name;
    create_image(frame_list[timeline_selected].filename);
    pump();
    ASSERT_NE(img_mark_buffer, nullptr) << name;
}

// Needs a frame opened before, since it fills that frame's mark layer, one byte per pixel and row
// by row. 0 means unmarked and any other value is a palette entry's index plus one, so 1 stands
// for entry 0 and 3 for entry 2.
void set_marks(const std::function<int(int x, int y)> &mark)
{
    for (int y = 0; y < img_height; y++)
        for (int x = 0; x < img_width; x++)
            img_mark_buffer[y * img_width + x] = static_cast<unsigned char>(mark(x, y));
}

// Dialogs are left out, so a message box or chooser is not taken for a render. Freeing the list
// leaves the windows alone; the pointers returned are borrowed and go stale once their windows are
// destroyed.
std::vector<GtkWidget *> colorized_windows()
{
    std::vector<GtkWidget *> found;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        const gchar *title = gtk_window_get_title(GTK_WINDOW(w));
        if (!GTK_IS_DIALOG(w) && title && strcmp(title, "Colorized") == 0)
            found.push_back(w);
    }
    g_list_free(list);
    return found;
}

// The window's box holds the menu bar (0) and the image (1).
GtkWidget *window_part(GtkWidget *window, int index)
{
    // A box with fewer parts gives null rather than an access past the end.
    std::vector<GtkWidget *> parts = children(gtk_bin_get_child(GTK_BIN(window)));
    return index < static_cast<int>(parts.size()) ? parts[index] : nullptr;
}

// The window's image: in the box, or inside the scrolled view (and its
// viewport) that a render larger than the screen gets.
GtkWidget *window_image(GtkWidget *window)
{
    GtkWidget *part = window_part(window, 1);
    if (part && GTK_IS_SCROLLED_WINDOW(part)) {
        GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(part));
        part = viewport && GTK_IS_VIEWPORT(viewport) ? gtk_bin_get_child(GTK_BIN(viewport)) : nullptr;
    }
    return part && GTK_IS_IMAGE(part) ? part : nullptr;
}

// The pixbuf is borrowed from the image and no reference is added. The tests that watch for its
// release depend on that, and its pixels must be copied if they are needed after the window
// closes.
GdkPixbuf *window_pixbuf(GtkWidget *window)
{
    GtkWidget *image = window_image(window);
    return image ? gtk_image_get_pixbuf(GTK_IMAGE(image)) : nullptr;
}

// The rows of the window's File menu: Save As, the separator, Close.
std::vector<GtkWidget *> file_menu_rows(GtkWidget *window)
{
    // Anything but exactly one menu title, or a title without a menu, gives an empty list, which
    // the callers' check for three rows then reports.
    std::vector<GtkWidget *> titles = children(window_part(window, 0));
    if (titles.size() != 1)
        return {};
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles[0]));
    return menu ? children(menu) : std::vector<GtkWidget *>{};
}

px pixel(GdkPixbuf *p, int x, int y)
{
    // Rows can be padded, so the row start comes from the row stride and not from the width. The
    // step of 3 holds for pixbufs without alpha, which is what a render has.
    const guchar *q = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 3;
    return {q[0], q[1], q[2]};
}

// The pixbuf's pixels as a packed RGB byte buffer.
std::vector<unsigned char> packed(GdkPixbuf *p)
{
    // Copies 3 * w bytes of each row and skips the padding behind them. A row of 13 pixels has 39
    // bytes while its stride may be larger. The result has the same layout as loaded_image's
    // bytes, so the two can be compared directly.
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
    std::vector<unsigned char> out;
    for (int y = 0; y < h; y++) {
        const guchar *row = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
        out.insert(out.end(), row, row + 3 * w);
    }
    return out;
}

struct loaded_image {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
};

// Reads a saved file back with the program's own loader. On success the buffer holds width *
// height * 3 bytes and is this function's to free; on failure ok stays false and the bytes stay
// empty.
loaded_image load(const std::string &path)
{
    loaded_image out;
    unsigned char *buffer = nullptr;
    if (load_img(-1, &buffer, &out.width, &out.height, path.c_str(), 0) != 0)
        return out;
    out.ok = true;
    out.bytes.assign(buffer, buffer + static_cast<size_t>(out.width) * out.height * 3);
    free(buffer);
    return out;
}

// The names as raw bytes, sorted, without the entries for the folder itself and its parent. Tests
// compare such a set from before an action with one from after it, which shows stray files as well
// as missing ones. A folder that cannot be opened gives an empty set.
std::set<std::string> folder_entries(const std::string &path)
{
    std::set<std::string> names;
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const gchar *name = g_dir_read_name(dir))
            names.insert(name);
        g_dir_close(dir);
    }
    return names;
}

// Works depth first, because a folder can only be removed once it is empty. The names are
// collected before the first removal, so deleting does not disturb the reading of the folder.
void remove_tree(const std::string &path)
{
    for (const std::string &name : folder_entries(path)) {
        const std::string child = path + "/" + name;
        if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR))
            remove_tree(child);
        else
            g_remove(child.c_str());
    }
    g_rmdir(path.c_str());
}

// A depth-first search that returns the first visible entry, which in the chooser is taken as its
// name field. Null when there is none.
GtkWidget *visible_entry(GtkWidget *widget)
{
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_visible(widget))
        return widget;
    if (GTK_IS_CONTAINER(widget))
        for (GtkWidget *child : children(widget))
            if (GtkWidget *entry = visible_entry(child))
                return entry;
    return nullptr;
}

// Answers the next message boxes, one response each in order, and records
// what each showed (its text with the secondary text after a newline).
// Fails the test when fewer boxes open within a few seconds each.
class answer_boxes {
public:
    struct box {
        std::string text;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        GtkWindow *over = nullptr;
        bool modal = false;
    };
    // Has to exist before the action that opens the boxes: a modal dialog keeps the test inside
    // that action, and the timer started here is what still runs, from the dialog's own main loop.
    explicit answer_boxes(std::vector<int> responses)
        : responses_(std::move(responses)), source_(g_timeout_add(poll_ms, poll, this))
    {
    }
    // The timer holds a pointer to this object, so it must be gone before the object is. The same
    // holds for the weak pointer that forget_last removes.
    ~answer_boxes()
    {
        if (source_)
            g_source_remove(source_);
        forget_last();
        if (seen_.size() < responses_.size())
            ADD_FAILURE() << seen_.size() << " of " << responses_.size() << " message boxes opened";
    }
    const std::vector<box> &seen() const { return seen_; }

private:
    static const int poll_ms = 20;
    // 250 polls, about 5 seconds. The count starts again with every box, so a sequence of two
    // boxes may take up to twice that.
    static const int give_up_polls = 5000 / poll_ms;

    static gboolean poll(gpointer data)
    {
        auto *self = static_cast<answer_boxes *>(data);
        GtkWidget *dialog = open_message_box();
        // A box already answered may still be on its way out.
        if (!dialog || dialog == self->last_) {
            // TRUE keeps the timer going. On the way out source_ is cleared first, because GLib
            // drops a source whose callback returns FALSE, and the destructor must not remove that
            // id again.
            if (++self->polls_ < give_up_polls)
                return TRUE;
            self->source_ = 0;
            return FALSE;
        }
        box b;
        gchar *text = nullptr, *secondary = nullptr;
        // The two texts come back as copies that are freed below; a box without secondary text
        // gives null for it, and then no newline is added.
        g_object_get(dialog, "text", &text, "secondary-text", &secondary, "message-type", &b.type, nullptr);
        b.text = std::string(text ? text : "") + (secondary ? "\n" + std::string(secondary) : "");
        g_free(text);
        g_free(secondary);
        b.over = gtk_window_get_transient_for(GTK_WINDOW(dialog));
        b.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        self->seen_.push_back(b);
        self->forget_last();
        self->last_ = dialog;
        // GLib sets last_ to null when the box is destroyed. Otherwise a later box that happens to
        // get the same address would be taken for the one already answered and never be clicked.
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&self->last_));
        self->polls_ = 0;
        // The box just recorded is number size - 1, so responses are used up in order. The index
        // stays in range because the timer ends once all of them are given.
        const int response = self->responses_[self->seen_.size() - 1];
        // Clicking the real button also proves that the box offers this answer. Without such a
        // button the test fails, and the response is sent directly so that the dialog's loop still
        // ends.
        GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        EXPECT_NE(button, nullptr) << "no button for response " << response << " in: " << b.text;
        if (button)
            gtk_button_clicked(GTK_BUTTON(button));
        else
            gtk_dialog_response(GTK_DIALOG(dialog), response);
        if (self->seen_.size() < self->responses_.size())
            return TRUE;
        self->source_ = 0;
        return FALSE;
    }

    // Must run before last_ is pointed at another box: GLib identifies a weak pointer by object
    // and location together, so the old registration could not be removed afterwards.
    void forget_last()
    {
        if (last_)
            g_object_remove_weak_pointer(G_OBJECT(last_), reinterpret_cast<gpointer *>(&last_));
        last_ = nullptr;
    }

    std::vector<int> responses_;
    std::vector<box> seen_;
    GtkWidget *last_ = nullptr;
    int polls_ = 0;
    guint source_;
};

// What the Save As chooser showed before it was answered.
struct chooser_seen {
    bool seen = false;
    std::string title;
    bool over_main_window = false, modal = false, confirms_overwrite = true;
    // Starts as the opposite of what Save As uses, so a chooser that was not seen cannot pass the
    // check for the save action.
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string folder, name;
    bool open_after_question = false; // and then cancelled
};

// Answers the next file chooser: cancels it, accepts what it proposes, or
// saves under an absolute path typed into its name field. Fails the test
// when no chooser opens or when it does not close after the answer.
class answer_chooser {
public:
    enum how { cancel, accept_proposed, accept_as };
    // With cancel_after_question, a chooser that is still open once a
    // question over it has been answered is then cancelled (a refused
    // replacement leaves the user in the chooser).
    explicit answer_chooser(how h, std::string path = "", bool cancel_after_question = false)
        : how_(h), path_(std::move(path)), cancel_after_question_(cancel_after_question),
          source_(g_timeout_add(poll_ms, poll, this))
    {
    }
    ~answer_chooser()
    {
        if (source_)
            g_source_remove(source_);
    }
    const chooser_seen &seen() const { return seen_; }

private:
    static const int poll_ms = 20;
    // About 5 seconds to wait for the chooser to open or to close, against 1 second for settling.
    static const int give_up_polls = 5000 / poll_ms;
    static const int settle_polls = 1000 / poll_ms;

    // Only a mapped chooser counts, so one that exists but is not on the screen is treated as
    // closed.
    static GtkWidget *open_chooser()
    {
        GtkWidget *found = nullptr;
        GList *list = gtk_window_list_toplevels();
        for (GList *l = list; l; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                found = GTK_WIDGET(l->data);
        g_list_free(list);
        return found;
    }

    // Works in two phases, told apart by answered_. First it waits for the chooser, records what
    // it shows and gives the answer; after that it keeps polling until the chooser is gone. Both
    // phases count in polls_, which starts again between them.
    static gboolean poll(gpointer data)
    {
        auto *self = static_cast<answer_chooser *>(data);
        GtkWidget *dialog = open_chooser();
        if (self->answered_) {
            // The chooser should be gone by now; if it is not, end it so
            // that the test fails instead of hanging.
            if (!dialog)
                return self->finish();
            // While a question is open the chooser has every reason to stay, so these polls are
            // not counted. The question itself is left to an answer_boxes object, whose own timer
            // runs at the same time.
            if (open_message_box()) {
                self->saw_question_ = true;
                return TRUE;
            }
            // An agreed replacement reaches the chooser a moment later: its
            // Save button is activated, which clicks after a short delay.
            if (self->saw_question_ && self->cancel_after_question_ &&
                ++self->after_question_polls_ >= settle_polls) {
                // Clearing the flag makes this happen once. The wait before it tells the two
                // outcomes apart: after an agreed replacement the chooser closes within 50 polls
                // of 20 ms, while one still open after that second was sent back by a refusal. The
                // cancelled chooser then gets a fresh 5 seconds to close.
                self->cancel_after_question_ = false;
                self->seen_.open_after_question = true;
                GtkWidget *cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                gtk_button_clicked(GTK_BUTTON(cancel));
                self->polls_ = 0;
                return TRUE;
            }
            if (++self->polls_ < give_up_polls)
                return TRUE;
            ADD_FAILURE() << "the chooser stayed open after the answer";
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return self->finish();
        }
        if (!dialog) {
            if (++self->polls_ < give_up_polls)
                return TRUE;
            ADD_FAILURE() << "no file chooser opened";
            return self->finish();
        }
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
        // The chooser takes a moment to settle on its folder.
        gchar *folder = gtk_file_chooser_get_current_folder(chooser);
        // The chooser reports no folder until it has settled. After a second without one the rest
        // is recorded anyway, with an empty folder name, and the test's own comparison shows the
        // difference.
        if (!folder && ++self->settle_polls_ < settle_polls)
            return TRUE;
        chooser_seen &s = self->seen_;
        s.seen = true;
        s.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
        s.over_main_window = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(main_window);
        s.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        s.confirms_overwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
        s.action = gtk_file_chooser_get_action(chooser);
        s.folder = folder ? folder : "";
        g_free(folder);
        // Read before a path is put into the field below, so the recorded name is the program's
        // proposal also when another file is then chosen.
        GtkWidget *entry = visible_entry(dialog);
        s.name = entry ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";

        GtkDialog *d = GTK_DIALOG(dialog);
        // Setting the name by program stands in for typing it. An absolute path in the field
        // decides the folder too, whatever folder the chooser shows.
        if (self->how_ == accept_as)
            gtk_file_chooser_set_current_name(chooser, self->path_.c_str());
        GtkWidget *button =
            gtk_dialog_get_widget_for_response(d, self->how_ == cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
        EXPECT_NE(button, nullptr);
        if (button)
            gtk_button_clicked(GTK_BUTTON(button));
        self->answered_ = true;
        self->polls_ = 0;
        return TRUE;
    }

    // For poll's last return: the FALSE makes GLib drop the timer, and the cleared id tells the
    // destructor that nothing is left to remove.
    gboolean finish()
    {
        source_ = 0;
        return FALSE;
    }

    how how_;
    std::string path_;
    bool cancel_after_question_;
    bool answered_ = false, saw_question_ = false;
    int polls_ = 0, settle_polls_ = 0, after_question_polls_ = 0;
    guint source_;
    chooser_seen seen_;
};

// Activates the window's File > Save As row.
void save_as(GtkWidget *window)
{
    // Goes through the real menu row, so the handler runs as for a user. The chooser or the boxes
    // it opens have to be answered by helpers that were set up before this call.
    std::vector<GtkWidget *> rows = file_menu_rows(window);
    ASSERT_EQ(rows.size(), 3u);
    gtk_menu_item_activate(GTK_MENU_ITEM(rows[0]));
    pump();
}

void send_key(GtkWidget *window, guint keyval, guint state)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event releases its window, so the event needs a reference of its own; without it
    // the window would lose one that belongs to the widget.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // Key handling can look at the hardware key and its group as well as the key value, so the
    // first key that produces the value is filled in. When the keymap has none, the two fields
    // stay 0.
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &n) && n > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    // Hands the event to GTK directly, so the test does not depend on which window has the
    // keyboard focus.
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump();
}

// Y of an output pixel, from its bytes.
double luminance(const px &c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255.0; }

// The length is compared first, since a string shorter than the tail would make the subtraction
// wrap around.
bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ----------------------------------------------------------------------------
// The fixture: the main window as at start-up, a fresh folder for frames.

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        create_main_window();
        pump();
        gchar *dir = g_dir_make_tmp("tintwell-render-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        folder_ = dir;
        g_free(dir);
        // Cleared after the main window is built, so anything recorded while it started does not
        // count as the test's own.
        solves.clear();
        creations.clear();
        solver_stand_in = nullptr;
        fail_creation = -1;
        // The levels are globals that a test may change, so each test begins from these values.
        black_level = 0.0;
        white_level = 1.0;
        fade_level = 0.2;
    }

    void TearDown() override
    {
        // Windows go first, while the main loop can still finish their cleanup, and the check for
        // arrays comes after it.
        for (GtkWidget *w : colorized_windows())
            gtk_widget_destroy(w);
        pump();
        solver_stand_in = nullptr;
        // A switch that a failed test left on would otherwise hit an allocation in the next test.
        fail_creation = -1;
        fail_pixbuf = false;
        fail_malloc_size = fail_calloc_size = 0;
        EXPECT_EQ(array_start, nullptr) << "an array is still alive";
        // The name is empty when SetUp could not make the folder; then there is nothing to remove.
        if (!folder_.empty())
            remove_tree(folder_);
    }

    std::string path(const std::string &name) const { return folder_ + "/" + name; }

    // Renders, and returns what went to the console meanwhile.
    std::string render()
    {
        // The capture includes the pump, so lines printed while the new window opens count too.
        // Tests compare the text as a whole or search it for single messages.
        testing::internal::CaptureStdout();
        colorize_image();
        pump();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Renders and expects exactly one new Colorized window, which it returns.
    GtkWidget *render_window()
    {
        // Earlier renders may still be open, so the new window is found as the difference between
        // two lists. The checks are of the kind that continue, because one that returns at once
        // needs a void function; the caller gets null unless there is exactly one new window.
        const std::vector<GtkWidget *> before = colorized_windows();
        const std::string console = render();
        EXPECT_EQ(console.find("Leaking"), std::string::npos) << console;
        std::vector<GtkWidget *> fresh;
        for (GtkWidget *w : colorized_windows())
            if (std::find(before.begin(), before.end(), w) == before.end())
                fresh.push_back(w);
        EXPECT_EQ(fresh.size(), 1u);
        return fresh.size() == 1 ? fresh[0] : nullptr;
    }

    std::string folder_;
};

// ----------------------------------------------------------------------------
// The solver's input

struct entry_setting {
    // An entry with brightness 0 and contrast 1 is neutral. Each other value is expected to bring
    // two more planes into the solver's image.
    unsigned char r, g, b;
    float bright, contrast;
};

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const entry_setting red{255, 0, 0, 0.0f, 1.0f};
const entry_setting white{255, 255, 255, 0.0f, 1.0f};

struct input_case {
    const char *name;
    bool marked;            // column 1 holds entry 0, column 5 entry 1
    entry_setting first, second;
    int components;         // of the solver's image
};

void PrintTo(const input_case &c, std::ostream *os) { *os << c.name; }

class InputPlanes : public Render, public ::testing::WithParamInterface<input_case> {};

// Both coordinates enter with different weights, so swapped axes, rows or channels change the
// values. Over 8 x 6 pixels red runs from 20 to 195 and green from 200 down to 50; blue wraps, as
// at the last pixel, where 355 becomes 99.
px input_frame_color(int x, int y) { return {20 + x * 25, 200 - y * 30, (x * 40 + y * 15) % 256}; }

TEST_P(InputPlanes, HoldTheFrameTheMarksAndTheSettings)
{
    const input_case &c = GetParam();
    const int w = 8, h = 6;
    write_frame(path("f0001.ppm"), w, h, input_frame_color);
    open_frame(path("f0001.ppm"));
    const entry_setting settings[2] = {c.first, c.second};
    for (int i = 0; i < 2; i++) {
        // Both entries are written in every case, also the unmarked one, so the result does not
        // depend on the palette's defaults.
        struct mark_palette &e = mark_palette[i];
        e.r = settings[i].r;
        e.g = settings[i].g;
        e.b = settings[i].b;
        e.bright = settings[i].bright;
        e.contrast = settings[i].contrast;
    }
    // The mark values are entry indices plus one: column 1 gets 1 for entry 0 and column 5 gets 2
    // for entry 1. The check below uses the same function to know what each pixel should hold.
    auto mark_at = [&](int x, int) { return !c.marked ? 0 : x == 1 ? 1 : x == 5 ? 2 : 0; };
    set_marks(mark_at);
    // Only the input matters here.
    solver_stand_in = [](const darray_t *, const darray_t *) { return 0; };

    ASSERT_NE(render_window(), nullptr);
    ASSERT_EQ(solves.size(), 1u);
    const solve_seen &s = solves[0];
    // The width is the first and fastest running extent, then the height, then the planes. A
    // pixel's place within a plane is therefore y * w + x.
    EXPECT_EQ(s.image_extents, (std::vector<int>{w, h, c.components, 1}));
    EXPECT_EQ(s.mark_extents, (std::vector<int>{w, h, 1}));
    EXPECT_TRUE(s.no_flow);
    EXPECT_EQ(s.inner_iter, 5);
    EXPECT_EQ(s.outer_iter, 1);
    EXPECT_EQ(s.scalexyz, 0);
    EXPECT_TRUE(s.only_its_arrays) << s.live_arrays << " arrays alive during the solve";
    // The render makes four arrays but only two are alive during the solve, so the other two have
    // to be given back before the solver is called.
    ASSERT_EQ(creations.size(), 4u);
    for (const creation &made : creations)
        EXPECT_TRUE(ends_with(made.file, "gui/colorize.cpp")) << made.file;
    // With fewer planes than expected the loop below would read past the end of the copied values:
    // 3 planes of 48 pixels end at index 143, and the fourth would start at 144.
    if (s.image_extents[2] != c.components)
        return;

    // 48 values here. The pixel at column 1 of row 0 has its Y at 1, its U at 49 and its V at 97.
    const size_t plane = static_cast<size_t>(w) * h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const size_t i = static_cast<size_t>(y) * w + x;
            const px f = input_frame_color(x, y);
            double fy, fu, fv;
            rgb2yuv_pixle(f.r / 255.0, f.g / 255.0, f.b / 255.0, &fy, &fu, &fv);
            const int m = mark_at(x, y);
            EXPECT_EQ(s.mark[i], m ? 1.0 : 0.0);
            EXPECT_DOUBLE_EQ(s.image[i], fy);
            double u = fu, v = fv;
            if (m) {
                const entry_setting &e = settings[m - 1];
                // A marked pixel takes U and V from its entry but keeps the frame's own Y, so my
                // is computed and not used. White is the exception: it has no color to give, and
                // the expected U and V remain those of the frame.
                if (!(e.r == 255 && e.g == 255 && e.b == 255)) {
                    double my;
                    rgb2yuv_pixle(e.r / 255.0, e.g / 255.0, e.b / 255.0, &my, &u, &v);
                }
            }
            EXPECT_DOUBLE_EQ(s.image[plane + i], u);
            EXPECT_DOUBLE_EQ(s.image[2 * plane + i], v);
            if (c.components == 5) {
                // The planes hold a tenth of the setting: brightness 0.5 is stored as 0.05 and the
                // neutral contrast 1 as 0.1, which unmarked pixels get too. The setting is widened
                // to double before the division, so the quotient matches to double precision.
                const double bright = m ? static_cast<double>(settings[m - 1].bright) / 10.0 : 0.0;
                const double contrast = m ? static_cast<double>(settings[m - 1].contrast) / 10.0 : 0.1;
                // Not-a-number equals nothing, not even itself, so it needs its own test.
                if (std::isnan(bright))
                    EXPECT_TRUE(std::isnan(s.image[3 * plane + i]));
                else
                    EXPECT_DOUBLE_EQ(s.image[3 * plane + i], bright);
                EXPECT_DOUBLE_EQ(s.image[4 * plane + i], contrast);
            }
        }
}

// Three planes are expected while all settings are neutral. One value off neutral in either marked
// entry makes it five, also for white, which gives no color but still carries its contrast.
const input_case input_cases[] = {
    {"NoMarks", false, red, white, 3},
    {"ColorAndWhite", true, red, white, 3},
    {"Brightness", true, {255, 0, 0, 0.5f, 1.0f}, white, 5},
    {"ContrastOnWhite", true, red, {255, 255, 255, 0.0f, 2.0f}, 5},
    {"NegativeBrightness", true, {0, 0, 255, -0.25f, 1.0f}, {0, 200, 0, 0.0f, 1.0f}, 5},
    {"BrightnessNotANumber", true, {255, 0, 0, nan_f, 1.0f}, white, 5},
};

// The lambda makes the case's name part of the test's name. Such names must be unique within the
// suite and may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Render, InputPlanes, testing::ValuesIn(input_cases),
                         [](const testing::TestParamInfo<input_case> &info) { return info.param.name; });

// ----------------------------------------------------------------------------
// From the solved planes to bytes

struct solved_column {
    // Brightness and contrast are in the solver's tenths, so 0.05 is a brightness of 0.5 and 0.1
    // the neutral contrast. For the fourth case, 0.2 + 0.5 = 0.7, and 0.7 * 255 = 178.5 becomes
    // 178.
    double y, u, v, bright, contrast; // the planes as the solver leaves them
    px bytes;
};

// Each result lands half-way between two bytes, so truncation and rounding
// differ: 0.5 gives 127, not 128.
const solved_column solved_columns[] = {
    {0.5, 0, 0, 0, 0.1, {127, 127, 127}},     // neutral settings: Y as it is
    {0.999, 0, 0, 0, 0.1, {254, 254, 254}},   // never rounded up
    {0.1, 0, 0, 0, 0.1, {25, 25, 25}},
    {0.2, 0, 0, 0.05, 0.1, {178, 178, 178}},  // brightness 0.5: 0.7
    {0.9, 0, 0, 0.05, 0.1, {255, 255, 255}},  // 1.4, clamped to 1
    {0.3, 0, 0, -0.05, 0.1, {0, 0, 0}},       // -0.2, clamped to 0
    {0.6, 0, 0, 0, 0.2, {178, 178, 178}},     // contrast 2: 0.7
    {0.5, 0, 0.6, 0, 0.1, {255, 62, 127}},    // red beyond the gamut, clamped
};

TEST_F(Render, SolvedPlanesBecomeTruncatedClampedBytes)
{
    // One column for each case, which makes the frame 8 pixels wide. The five rows are the fewest
    // that a render accepts.
    const int w = static_cast<int>(std::size(solved_columns)), h = 5;
    write_grey_frame(path("f0001.ppm"), w, h, [](int, int) { return 128; });
    open_frame(path("f0001.ppm"));
    mark_palette[0].bright = 0.5f; // brings in the two extra planes
    // One marked pixel is enough: its entry's brightness of 0.5 makes the render work with five
    // planes for the whole image.
    set_marks([](int x, int y) { return x == 0 && y == 0 ? 1 : 0; });
    // Overwrites every plane in place, as the solver does with its result. The frame's grey of 128
    // and its mark therefore have no influence on the bytes checked below, which come from the
    // table alone.
    solver_stand_in = [](const darray_t *image, const darray_t *) {
        const int iw = image->dimension[0], ih = image->dimension[1];
        EXPECT_EQ(image->dimension[2], 5);
        const size_t plane = static_cast<size_t>(iw) * ih;
        for (int y = 0; y < ih; y++)
            for (int x = 0; x < iw; x++) {
                const solved_column &c = solved_columns[x];
                const size_t i = static_cast<size_t>(y) * iw + x;
                const double values[5] = {c.y, c.u, c.v, c.bright, c.contrast};
                for (int k = 0; k < 5; k++)
                    image->data[k * plane + i] = values[k];
            }
        return 0;
    };

    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    GdkPixbuf *p = window_pixbuf(window);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(p), w);
    ASSERT_EQ(gdk_pixbuf_get_height(p), h);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(p), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(p));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(pixel(p, x, y), solved_columns[x].bytes) << "pixel " << x << ", " << y;
}

// ----------------------------------------------------------------------------
// Field zoom, and Save As writing what the window shows

struct zoom_case {
    // The rows depend on the ratio of the two scales and not on their size: 16/32 and 24/48 both
    // double the 50 rows, while 32/32 and 8/8 leave them as they are.
    int scale_x, scale_y;
    int rows; // of the rendered image for a frame of 50 rows
};

void PrintTo(const zoom_case &c, std::ostream *os) { *os << c.scale_x << "/" << c.scale_y; }

class FieldZoom : public Render, public ::testing::WithParamInterface<zoom_case> {};

TEST_P(FieldZoom, DoublesEveryRowAndIsSavedSo)
{
    const zoom_case &c = GetParam();
    const int w = 100, h = 50;
    // The greys run from 30 to 227 without wrapping, and neighboring rows differ by 2, so a row
    // repeated or skipped in the wrong place shows.
    write_grey_frame(path("f0001.ppm"), w, h, [](int x, int y) { return 30 + x + 2 * y; });
    open_frame(path("f0001.ppm"));
    // Three columns at each side and a single pixel in the middle are marked, with three different
    // entries, so color varies along a row as well as from row to row.
    set_marks([](int x, int y) { return x < 3 ? 1 : x > 96 ? 3 : y == 25 && x == 50 ? 2 : 0; });

    // The frame at 1:1, as reference.
    img_scale_x = img_scale_y = 16;
    GtkWidget *plain = render_window();
    ASSERT_NE(plain, nullptr);
    const std::vector<unsigned char> reference = packed(window_pixbuf(plain));

    img_scale_x = c.scale_x;
    img_scale_y = c.scale_y;
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    GdkPixbuf *p = window_pixbuf(window);
    ASSERT_EQ(gdk_pixbuf_get_width(p), w);
    ASSERT_EQ(gdk_pixbuf_get_height(p), c.rows);
    const std::vector<unsigned char> shown = packed(p);
    // 1 or 2. Shown row i has to equal reference row i / zoom: with zoom 2, rows 0 and 1 both come
    // from row 0, and row 99 comes from row 49.
    const int zoom = c.rows / h;
    for (int i = 0; i < c.rows; i++)
        ASSERT_EQ(0, memcmp(&shown[static_cast<size_t>(i) * w * 3], &reference[static_cast<size_t>(i / zoom) * w * 3],
                            static_cast<size_t>(w) * 3))
            << "row " << i;

    {
        // PNG keeps every byte, so the file can be compared with the window exactly. The inner
        // block ends the helper, and with it its timer, before the file is read.
        answer_chooser answer(answer_chooser::accept_as, path("zoomed.png"));
        save_as(window);
    }
    const loaded_image saved = load(path("zoomed.png"));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.width, w);
    EXPECT_EQ(saved.height, c.rows);
    EXPECT_TRUE(saved.bytes == shown) << "the file differs from the window";
}

INSTANTIATE_TEST_SUITE_P(Render, FieldZoom,
                         testing::Values(zoom_case{16, 16, 50}, zoom_case{16, 32, 100}, zoom_case{24, 48, 100},
                                         zoom_case{32, 32, 50}, zoom_case{8, 8, 50}));

// ----------------------------------------------------------------------------
// The Colorized window, its presets and Save As

TEST_F(Render, WindowProposesTheColorizedFrameFile)
{
    write_grey_frame(path("f0012.ppm"), 20, 10, [](int x, int) { return 40 + 8 * x; });
    open_frame(path("f0012.ppm"));
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Colorized");
    std::vector<GtkWidget *> titles = children(window_part(window, 0));
    ASSERT_EQ(titles.size(), 1u);
    // The label is asked for as it was set, so the underscore that marks the shortcut letter is
    // still in it.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(gtk_bin_get_child(GTK_BIN(titles[0])))), "_File");
    std::vector<GtkWidget *> rows = file_menu_rows(window);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(rows[1]));
    EXPECT_EQ(gdk_pixbuf_get_width(window_pixbuf(window)), 20);
    EXPECT_EQ(gdk_pixbuf_get_height(window_pixbuf(window)), 10);

    // A cancelled chooser writes nothing.
    const std::set<std::string> before = folder_entries(folder_);
    {
        // The helper records the chooser before it cancels, so this one round checks the title,
        // the parent window, the folder and the proposed name as well as the cancelling.
        answer_chooser answer(answer_chooser::cancel);
        save_as(window);
        const chooser_seen &seen = answer.seen();
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, "Select file to save colorized image");
        EXPECT_TRUE(seen.over_main_window);
        EXPECT_EQ(seen.action, GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_TRUE(seen.confirms_overwrite);
        EXPECT_EQ(seen.folder, folder_);
        EXPECT_EQ(seen.name, "colorized_f0012.ppm");
    }
    EXPECT_EQ(folder_entries(folder_), before);

    // Accepting the proposal writes the file that the rendered view reads.
    {
        // The proposed file does not exist yet, so there is no reason for a question or an error
        // box.
        no_dialog_expected quiet;
        answer_chooser answer(answer_chooser::accept_proposed);
        save_as(window);
    }
    std::string rendered_view_file;
    // Asks the program for the file that the rendered view would open for this frame. Loading that
    // path, rather than one spelled out here, ties the saving and the viewing together.
    ASSERT_TRUE(colorized_frame_name(path("f0012.ppm").c_str(), rendered_view_file));
    EXPECT_EQ(rendered_view_file, path("colorized_f0012.ppm"));
    const loaded_image saved = load(rendered_view_file);
    ASSERT_TRUE(saved.ok);
    EXPECT_TRUE(saved.bytes == packed(window_pixbuf(window)));
    EXPECT_EQ(colorized_windows().size(), 1u) << "saving closed the window";
}

TEST_F(Render, FrameNamedWithoutFolderIsSavedInTheWorkingFolder)
{
    gchar *cwd = g_get_current_dir();
    const std::string previous = cwd;
    g_free(cwd);
    // The frame is named without a folder below, so the working folder decides where it is read
    // from and which folder the chooser should propose.
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    write_grey_frame("frame0007.ppm", 12, 9, [](int x, int y) { return 60 + 5 * x + 3 * y; });
    open_frame("frame0007.ppm");
    GtkWidget *window = render_window();
    // A plain condition and not an assertion, which would leave the test before the working folder
    // is put back; later tests and the removal of this folder would then run from inside it.
    if (window) {
        answer_chooser answer(answer_chooser::accept_proposed);
        save_as(window);
        EXPECT_EQ(answer.seen().folder, folder_);
        EXPECT_EQ(answer.seen().name, "colorized_frame0007.ppm");
    }
    EXPECT_TRUE(load(path("colorized_frame0007.ppm")).ok);
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST_F(Render, ProposedNameIsCutToItsField)
{
    gchar *cwd = g_get_current_dir();
    const std::string previous = cwd;
    g_free(cwd);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    // A base name of 250 characters: "colorized_" and it make 260.
    const std::string name = std::string(242, 'n') + "0001.ppm";
    write_grey_frame(name, 6, 6, [](int x, int) { return 100 + 9 * x; });
    open_frame(name);
    GtkWidget *window = render_window();
    if (window) {
        answer_chooser answer(answer_chooser::cancel);
        save_as(window);
        // The cut takes the last five characters, "1.ppm", so the proposal ends in "000". The
        // chooser is cancelled because only the name shown matters.
        EXPECT_EQ(answer.seen().name, ("colorized_" + name).substr(0, 255));
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

// A frame whose name is not UTF-8 (Latin-1 here): the chooser proposes the
// name in the form the user is shown, not bytes its text field rejects.
TEST_F(Render, ProposedNameOfAFrameNotNamedInUtf8)
{
    // The literal is split because a hexadecimal escape takes all hexadecimal digits that follow
    // it; unsplit, the digits of 0001 would become part of the escape.
    const std::string name = "f\xe9" "t\xe9" "0001.ppm";
    write_grey_frame(path(name), 6, 6, [](int x, int) { return 100 + 9 * x; });
    open_frame(path(name));
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    answer_chooser answer(answer_chooser::cancel);
    save_as(window);
    // The same conversion that the user sees: GLib puts a replacement character where a byte
    // cannot be read as UTF-8. The result is valid text, which the last check asks of the name
    // field as well.
    gchar *shown = g_filename_display_name(name.c_str());
    EXPECT_EQ(answer.seen().name, "colorized_" + std::string(shown));
    g_free(shown);
    EXPECT_TRUE(g_utf8_validate(answer.seen().name.c_str(), -1, nullptr));
}

// Blue is 100 plus a remainder below 150, because the remainder binds tighter than the sum. In a
// 16 x 12 frame red ends at 150 and green at 123. In a larger one they leave the range and wrap
// when written: column 26 gives 260, stored as 4.
px colored_frame(int x, int y) { return {10 * x, 255 - 12 * y, 100 + 3 * x * y % 150}; }

// Saving under the proposed name where an earlier render was saved asks
// first; a refusal goes back to the chooser and keeps the earlier file as
// it was. A frame not named in UTF-8 is asked about the file it would
// replace, the one under the name's own bytes.
struct replace_case {
    // The answer is the response given to the question, and replaced tells whether the earlier
    // file should then hold the new render.
    const char *name;
    const char *frame;
    int answer;
    bool replaced;
};

void PrintTo(const replace_case &c, std::ostream *os) { *os << c.name; }

class ReplaceEarlierRender : public Render, public ::testing::WithParamInterface<replace_case> {};

TEST_P(ReplaceEarlierRender, OnlyWhenTheUserAgrees)
{
    const replace_case &c = GetParam();
    write_frame(path(c.frame), 16, 12, colored_frame);
    open_frame(path(c.frame));
    set_marks([](int x, int) { return x < 2 ? 1 : x > 13 ? 2 : 0; });
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    const std::string earlier_file = path(std::string("colorized_") + c.frame);
    const std::string earlier = "an earlier render";
    // Text and no image, so a changed byte shows after a refusal, and loading it as an image
    // afterwards proves that it was really replaced. The unnamed stream is closed at the end of
    // the statement, so the file is complete before saving starts.
    std::ofstream(earlier_file, std::ios::binary) << earlier;
    const std::set<std::string> before = folder_entries(folder_);

    std::vector<answer_boxes::box> boxes;
    {
        // Both helpers are needed at once: one accepts the proposal, the other answers the
        // question that this raises. The last argument lets a refused replacement end by
        // cancelling the chooser, which would otherwise stay open until the helper gives up.
        answer_chooser answer(answer_chooser::accept_proposed, "", true);
        answer_boxes question({c.answer});
        save_as(window);
        boxes = question.seen();
        EXPECT_EQ(answer.seen().open_after_question, !c.replaced);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, GTK_MESSAGE_QUESTION);
    EXPECT_TRUE(boxes[0].modal);
    gchar *shown = g_filename_display_name(c.frame);
    const std::string asked = "A file named \"colorized_" + std::string(shown) +
                              "\" already exists.  Do you want to replace it?\n";
    g_free(shown);
    // Only the beginning is compared; the text after the newline is the box's secondary text,
    // which speaks of the folder.
    EXPECT_EQ(boxes[0].text.substr(0, asked.size()), asked);

    if (c.replaced) {
        const loaded_image saved = load(earlier_file);
        ASSERT_TRUE(saved.ok);
        EXPECT_TRUE(saved.bytes == packed(window_pixbuf(window)));
    } else {
        EXPECT_TRUE(files_test::read_file(earlier_file) == earlier) << "the earlier render was changed";
    }
    // The earlier file was already in the first list, so equal lists mean that the render went
    // into that file and that neither a second name nor a temporary file appeared.
    EXPECT_EQ(folder_entries(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Render, ReplaceEarlierRender,
                         testing::Values(replace_case{"Cancel", "f0003.ppm", GTK_RESPONSE_CANCEL, false},
                                         replace_case{"Replace", "f0003.ppm", GTK_RESPONSE_ACCEPT, true},
                                         replace_case{"CancelNotUtf8", "f\xe9t\xe9" "0003.ppm",
                                                      GTK_RESPONSE_CANCEL, false},
                                         replace_case{"ReplaceNotUtf8", "f\xe9t\xe9" "0003.ppm",
                                                      GTK_RESPONSE_ACCEPT, true}),
                         [](const testing::TestParamInfo<replace_case> &info) { return info.param.name; });

// A frame whose name is not UTF-8 (Latin-1 here): the proposal accepted as
// shown (as set in the name field, or as the chooser lists and completes a
// file of that name) is saved under the name's own bytes, where the
// rendered view reads it; a name the user typed is saved as typed, also the
// shown proposal in another folder.
struct latin1_save_case {
    // The two flags default to false, so most rows give just the name, what is typed and what is
    // written.
    const char *name;
    const char *typed; // in the frame's folder; null: the proposal as shown
    const char *saved; // the file written, in the frame's folder
    bool shown_name_present = false; // a file under the shown proposal exists
    bool as_listed = false; // typed as the chooser lists the file (with its note)
};

void PrintTo(const latin1_save_case &c, std::ostream *os) { *os << c.name; }

class SaveFrameNotNamedInUtf8 : public Render, public ::testing::WithParamInterface<latin1_save_case> {};

const char latin1_frame[] = "f\xe9t\xe9" "0001.ppm";

TEST_P(SaveFrameNotNamedInUtf8, WritesTheFileTheNameMeans)
{
    const latin1_save_case &c = GetParam();
    write_grey_frame(path(latin1_frame), 6, 6, [](int x, int) { return 100 + 9 * x; });
    open_frame(path(latin1_frame));
    // Made for every case, before the folder is listed, so that it is in both lists and only the
    // saved file can make them differ.
    ASSERT_EQ(g_mkdir(path("out").c_str(), 0700), 0);
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    // The proposal as the user sees it, with a replacement character for each of the two bytes
    // that are not UTF-8. Its bytes differ from those of the name it stands for, so both files can
    // exist side by side.
    const std::string shown_file = path("colorized_f\xef\xbf\xbdt\xef\xbf\xbd" "0001.ppm");
    const std::string untouched = "not written";
    if (c.shown_name_present)
        std::ofstream(shown_file, std::ios::binary) << untouched;
    const std::set<std::string> before = folder_entries(folder_);
    {
        // Nothing to ask about: the file written does not exist yet.
        no_dialog_expected quiet;
        std::string typed = c.typed ? path(c.typed) : "";
        // Overrides the empty path, so this case goes through accept_as with a typed path although
        // its typed member is null.
        if (c.as_listed) {
            gchar *listed = g_filename_display_basename(("colorized_" + std::string(latin1_frame)).c_str());
            typed = path(listed);
            g_free(listed);
        }
        answer_chooser answer(typed.empty() ? answer_chooser::accept_proposed : answer_chooser::accept_as, typed);
        save_as(window);
    }
    const std::string saved_file = path(c.saved);
    const loaded_image saved = load(saved_file);
    ASSERT_TRUE(saved.ok) << c.saved;
    EXPECT_TRUE(saved.bytes == packed(window_pixbuf(window)));
    // Nothing else was written.
    std::set<std::string> after = folder_entries(folder_);
    std::set<std::string> out = folder_entries(path("out"));
    const std::string saved_name(c.saved);
    // The saved file is taken out of the list of the folder it belongs to: for a name starting
    // with "out/" that is the inner folder's list, without the four characters of the prefix. What
    // remains must be the earlier state and an empty inner folder.
    if (saved_name.compare(0, 4, "out/") == 0)
        out.erase(saved_name.substr(4));
    else
        after.erase(saved_name);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(out.empty());
    if (c.shown_name_present) {
        EXPECT_TRUE(files_test::read_file(shown_file) == untouched);
    }

    // A typed name can be anything, so only the proposal, as shown or as listed, has to match the
    // file that the rendered view opens.
    if (!c.typed) {
        std::string rendered_view_file;
        ASSERT_TRUE(colorized_frame_name(path(latin1_frame).c_str(), rendered_view_file));
        EXPECT_EQ(rendered_view_file, saved_file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Render, SaveFrameNotNamedInUtf8,
    testing::Values(latin1_save_case{"ProposalAsShown", nullptr, "colorized_f\xe9t\xe9" "0001.ppm"},
                    latin1_save_case{"ProposalAsShownBesideAFileOfTheShownName", nullptr,
                                     "colorized_f\xe9t\xe9" "0001.ppm", true},
                    latin1_save_case{"ProposalAsListed", nullptr, "colorized_f\xe9t\xe9" "0001.ppm", false, true},
                    latin1_save_case{"TypedName", "mine.ppm", "mine.ppm"},
                    latin1_save_case{"ShownProposalInAnotherFolder",
                                     "out/colorized_f\xef\xbf\xbdt\xef\xbf\xbd" "0001.ppm",
                                     "out/colorized_f\xef\xbf\xbdt\xef\xbf\xbd" "0001.ppm"}),
    [](const testing::TestParamInfo<latin1_save_case> &info) { return info.param.name; });

TEST_F(Render, SaveAsWritesTheChosenFileAndReplacesItWhenTold)
{
    write_frame(path("f0001.ppm"), 16, 12, colored_frame);
    open_frame(path("f0001.ppm"));
    set_marks([](int x, int) { return x < 2 ? 1 : x > 13 ? 2 : 0; });
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    // Taken once from the window and used for both saves, which shows that saving does not change
    // the render.
    const std::vector<unsigned char> shown = packed(window_pixbuf(window));
    ASSERT_EQ(g_mkdir(path("out").c_str(), 0700), 0);
    const std::string chosen = path("out/result.png");
    {
        no_dialog_expected quiet; // nothing there yet to ask about
        answer_chooser answer(answer_chooser::accept_as, chosen);
        save_as(window);
        EXPECT_TRUE(answer.seen().seen);
    }
    const loaded_image first = load(chosen);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.width, 16);
    EXPECT_EQ(first.height, 12);
    EXPECT_TRUE(first.bytes == shown);

    // Saved again over a changed file, after the user agreed.
    std::ofstream(chosen, std::ios::binary) << "spoilt";
    {
        // The file now holds text that is no image, so a successful load afterwards proves that it
        // was written anew. Two helpers are needed, one for the chooser and one for the question
        // it asks.
        answer_chooser answer(answer_chooser::accept_as, chosen);
        answer_boxes replace({GTK_RESPONSE_ACCEPT});
        save_as(window);
        ASSERT_EQ(replace.seen().size(), 1u);
        EXPECT_EQ(replace.seen()[0].type, GTK_MESSAGE_QUESTION);
        EXPECT_EQ(replace.seen()[0].text,
                  "A file named \"result.png\" already exists.  Do you want to replace it?\n"
                  "The file already exists in \"out\".  Replacing it will overwrite its contents.");
    }
    const loaded_image second = load(chosen);
    ASSERT_TRUE(second.ok);
    EXPECT_TRUE(second.bytes == shown);
    // Listing the folder shows that replacing left no temporary file beside the result.
    EXPECT_EQ(folder_entries(path("out")), (std::set<std::string>{"result.png"}));
}

TEST_F(Render, SaveAsWithoutMemoryForItsBufferWritesNothing)
{
    // 13 * 7 * 3 = 273. The size must be rare, because the failure hits the first malloc of that
    // many bytes, whoever makes it.
    const int w = 13, h = 7; // an unusual buffer size: 273 bytes
    write_grey_frame(path("f0001.ppm"), w, h, [](int x, int) { return 90 + 4 * x; });
    open_frame(path("f0001.ppm"));
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    const std::string chosen = path("never.png");
    seen_dialog box;
    testing::internal::CaptureStdout();
    {
        answer_chooser answer(answer_chooser::accept_as, chosen);
        answer_next_dialog close_box(GTK_RESPONSE_CLOSE);
        // Set last, directly before the save, so that neither the render nor the helpers can use
        // up the failure.
        fail_malloc_size = static_cast<size_t>(w) * h * 3;
        save_as(window);
        box = close_box.seen();
    }
    fflush(stdout);
    const std::string console = testing::internal::GetCapturedStdout();
    // The wrapper clears the size when it strikes. A value still set would mean that the save took
    // its memory in another way and the test proved nothing.
    EXPECT_EQ(fail_malloc_size, 0u) << "the buffer was never requested";
    EXPECT_FALSE(g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_NE(console.find("failed to allocate"), std::string::npos) << console;
    EXPECT_EQ(box.text, "Failed to save the colorized image to '" + chosen + "':\n" + g_strerror(ENOMEM));

    // The window stays, and the next try writes the file.
    ASSERT_EQ(colorized_windows().size(), 1u);
    {
        // The failure struck once and is off again, so the same window can save now, and without a
        // box of any kind.
        no_dialog_expected quiet;
        answer_chooser answer(answer_chooser::accept_as, chosen);
        save_as(window);
    }
    EXPECT_TRUE(load(chosen).ok);
}

// A save that cannot be completed (here a full disk) says so in a box that
// names the file and the reason, and leaves the file that was there as it
// was, with no half-written file beside it.
TEST_F(Render, FailedSaveAsKeepsTheOldFileAndSaysWhy)
{
    write_frame(path("f0001.ppm"), 40, 30, colored_frame);
    open_frame(path("f0001.ppm"));
    set_marks([](int x, int) { return x < 2 ? 1 : x > 37 ? 2 : 0; });
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(g_mkdir(path("out").c_str(), 0700), 0);
    for (const char *name : {"result.png", "result.jpg"}) {
        SCOPED_TRACE(name);
        const std::string chosen = path("out/") + name;
        // Written before the limit is in force, as its 300 bytes would not fit under the 200
        // allowed. It is also longer than what the failing save can write, so a partial overwrite
        // would still differ from it.
        const std::string old_file(300, 'o'); // larger than the writes allowed below
        std::ofstream(chosen, std::ios::binary) << old_file;
        std::vector<answer_boxes::box> boxes;
        {
            // The limit lasts for the inner block only. It makes longer writes fail with EFBIG,
            // which is why the box is expected to give that reason. As the first object of the
            // block it is also the last to go, after both helpers.
            files_test::FileSizeLimit full_disk(200);
            ASSERT_TRUE(full_disk.ok());
            answer_chooser answer(answer_chooser::accept_as, chosen);
            // The question whether to replace the old file, then the error.
            answer_boxes answers({GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CLOSE});
            save_as(window);
            boxes = answers.seen();
        }
        // Asserted before the entries are used: the second box is looked up by index below.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].type, GTK_MESSAGE_QUESTION);
        const answer_boxes::box &box = boxes[1];
        EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(box.over, GTK_WINDOW(main_window));
        EXPECT_EQ(box.text, "Failed to save the colorized image to '" + chosen + "':\n" + g_strerror(EFBIG));
        EXPECT_TRUE(files_test::read_file(chosen) == old_file) << "the old file was changed";
        EXPECT_EQ(folder_entries(path("out")), (std::set<std::string>{name})) << "a temporary file was left";

        // With room on the disk the same save replaces the file.
        ASSERT_EQ(colorized_windows().size(), 1u);
        {
            // The old file is still there after the failed save, so the question comes again, but
            // this time no error box follows.
            answer_chooser answer(answer_chooser::accept_as, chosen);
            answer_boxes replace({GTK_RESPONSE_ACCEPT});
            save_as(window);
        }
        const loaded_image saved = load(chosen);
        ASSERT_TRUE(saved.ok);
        // Only the size is compared, because one of the two files is a JPEG, whose pixels do not
        // come back exactly.
        EXPECT_EQ(saved.width, 40);
        EXPECT_EQ(saved.height, 30);
        EXPECT_EQ(folder_entries(path("out")), (std::set<std::string>{name}));
        // The next round lists the folder again and expects its own file alone.
        g_remove(chosen.c_str());
    }
}

// ----------------------------------------------------------------------------
// The window on the screen

GtkAllocation allocation_of(GtkWidget *widget)
{
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return a;
}

// The window has its size on the server once it is mapped and allocated.
GtkAllocation window_size(GtkWidget *window)
{
    // Before its first allocation a widget reports a width of 1, so being mapped is not enough.
    // The wait runs the main loop, because the size arrives with events; a timeout fails the test
    // but still returns what is there.
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window) && allocation_of(window).width > 1; }));
    return allocation_of(window);
}

int screen_width() { return gdk_screen_get_width(gdk_screen_get_default()); }
int screen_height() { return gdk_screen_get_height(gdk_screen_get_default()); }

// A render larger than the screen opens within the screen, scrolled: the
// bar of each side that does not fit is shown, and the scrolled area spans
// the whole render. The frames are just larger than the screen.
struct large_case {
    // The bars are expected for exactly the sides on which the render is larger than the screen.
    const char *name;
    int over_width, over_height; // beyond the screen's size; negative: less
    bool hbar, vbar;
};

void PrintTo(const large_case &c, std::ostream *os) { *os << c.name; }

class LargerThanTheScreen : public Render, public ::testing::WithParamInterface<large_case> {};

TEST_P(LargerThanTheScreen, OpensWithinTheScreenWithScrollBars)
{
    const large_case &c = GetParam();
    // Taken from the actual screen, so the test works on displays of different size. On a screen
    // of 1280 x 1024 the first case is a frame of 1480 x 124.
    const int w = screen_width() + c.over_width, h = screen_height() + c.over_height;
    write_grey_frame(path("f0001.ppm"), w, h, [](int x, int y) { return (x + y) % 256; });
    open_frame(path("f0001.ppm"));
    // Only the window matters here.
    solver_stand_in = [](const darray_t *, const darray_t *) { return 0; };
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    const GtkAllocation size = window_size(window);
    // The window as a whole has to stay within the screen, although the frame inside it does not.
    EXPECT_LE(size.width, screen_width());
    EXPECT_LE(size.height, screen_height());

    GtkWidget *part = window_part(window, 1);
    ASSERT_TRUE(part && GTK_IS_SCROLLED_WINDOW(part)) << "no scrolled view";
    GtkScrolledWindow *view = GTK_SCROLLED_WINDOW(part);
    EXPECT_EQ(gtk_widget_get_visible(gtk_scrolled_window_get_hscrollbar(view)), c.hbar);
    EXPECT_EQ(gtk_widget_get_visible(gtk_scrolled_window_get_vscrollbar(view)), c.vbar);
    GdkPixbuf *p = window_pixbuf(window);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(p), w);
    EXPECT_EQ(gdk_pixbuf_get_height(p), h);
    // The upper end of each scroll range is at least the size of the render, so its last column
    // and row can be scrolled into view.
    EXPECT_GE(gtk_adjustment_get_upper(gtk_scrolled_window_get_hadjustment(view)), w);
    EXPECT_GE(gtk_adjustment_get_upper(gtk_scrolled_window_get_vadjustment(view)), h);
    // The visible part of the render lies on the screen.
    const GtkAllocation shown = allocation_of(part);
    EXPECT_GT(shown.width, 0);
    EXPECT_GT(shown.height, 0);
    EXPECT_LE(shown.x + shown.width, screen_width());
    EXPECT_LE(shown.y + shown.height, screen_height());
}

// The negative values leave the other side well below the screen's size. They need a screen more
// than 1100 pixels wide and 900 high, with at least 5 pixels to spare, or the frame would be too
// small to render.
const large_case large_cases[] = {
    {"Wider", 200, -900, true, false},
    {"Taller", -1100, 200, false, true},
    {"WiderAndTaller", 200, 200, true, true},
};

INSTANTIATE_TEST_SUITE_P(Render, LargerThanTheScreen, testing::ValuesIn(large_cases),
                         [](const testing::TestParamInfo<large_case> &info) { return info.param.name; });

// A render that fits the screen opens at the size of its menu bar and image
// with their padding, with the image straight in the window's box.
TEST_F(Render, WindowOfARenderThatFitsHasItsNaturalSize)
{
    struct frame_size {
        int width, height;
    };
    // A very small frame, where the menu bar may be wider than the image, and one only 200 pixels
    // short of the screen each way, which still has to open without scrolling.
    for (const frame_size f : {frame_size{40, 30}, frame_size{screen_width() - 200, screen_height() - 200}}) {
        SCOPED_TRACE(testing::Message() << f.width << " x " << f.height);
        write_grey_frame(path("f0001.ppm"), f.width, f.height, [](int x, int y) { return (x + 2 * y) % 256; });
        open_frame(path("f0001.ppm"));
        solver_stand_in = [](const darray_t *, const darray_t *) { return 0; };
        GtkWidget *window = render_window();
        ASSERT_NE(window, nullptr);
        const GtkAllocation size = window_size(window);
        ASSERT_TRUE(GTK_IS_IMAGE(window_part(window, 1)));
        GtkRequisition menu_bar;
        gtk_widget_size_request(window_part(window, 0), &menu_bar);
        EXPECT_EQ(size.width, std::max(menu_bar.width, f.width));
        // Two pixels of padding above and below each of the two parts, 8 in all: a frame of 30
        // rows gives the menu bar's height plus 38. The width has no such padding and is that of
        // the wider part.
        EXPECT_EQ(size.height, 2 + menu_bar.height + 2 + 2 + f.height + 2);
        // Destroyed within the round, so that the next size starts without an open render.
        gtk_widget_destroy(window);
        pump();
    }
}

// ----------------------------------------------------------------------------
// Closing the window

struct close_case {
    // The key value is what the key produces, so upper and lower case are two different values,
    // and the state holds the modifier keys pressed with it.
    const char *name;
    guint keyval, state;
    bool closes;
};

void PrintTo(const close_case &c, std::ostream *os) { *os << c.name; }

class CloseKeys : public Render, public ::testing::WithParamInterface<close_case> {};

// Called by GLib when the watched object is disposed of. The flag is a local of the test, so it
// has to outlive the object it watches.
void set_flag(gpointer flag, GObject *) { *static_cast<bool *>(flag) = true; }

TEST_P(CloseKeys, CloseOnlyWithControlAndLowerCaseQOrW)
{
    const close_case &c = GetParam();
    write_grey_frame(path("f0001.ppm"), 8, 8, [](int x, int y) { return 50 + 10 * x + y; });
    open_frame(path("f0001.ppm"));
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    bool pixbuf_released = false;
    // A weak reference does not keep the pixbuf alive, so the flag turns true as soon as the last
    // real reference is dropped. One that the program forgot to drop would leave it false.
    g_object_weak_ref(G_OBJECT(window_pixbuf(window)), set_flag, &pixbuf_released);

    send_key(window, c.keyval, c.state);
    EXPECT_EQ(colorized_windows().empty(), c.closes);
    // The window's record gives its pixbuf back when the window goes.
    EXPECT_EQ(pixbuf_released, c.closes);
    // For keys that do nothing, the window is destroyed directly, and the pixbuf must be released
    // on that way out as well.
    if (!c.closes) {
        for (GtkWidget *w : colorized_windows())
            gtk_widget_destroy(w);
        pump();
        EXPECT_TRUE(pixbuf_released);
    }
}

// Alt together with Control does not prevent closing, while Shift does, because it makes the key
// value upper case. Alt or no modifier at all is not enough.
const close_case close_cases[] = {
    {"ControlQ", GDK_KEY_q, GDK_CONTROL_MASK, true},
    {"ControlW", GDK_KEY_w, GDK_CONTROL_MASK, true},
    {"ControlAltW", GDK_KEY_w, GDK_CONTROL_MASK | GDK_MOD1_MASK, true},
    {"ControlShiftQ", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
    {"ControlShiftW", GDK_KEY_W, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
    {"PlainQ", GDK_KEY_q, 0, false},
    {"PlainW", GDK_KEY_w, 0, false},
    {"AltQ", GDK_KEY_q, GDK_MOD1_MASK, false},
    {"ControlE", GDK_KEY_e, GDK_CONTROL_MASK, false},
};

INSTANTIATE_TEST_SUITE_P(Render, CloseKeys, testing::ValuesIn(close_cases),
                         [](const testing::TestParamInfo<close_case> &info) { return info.param.name; });

TEST_F(Render, CloseRowClosesAndEachRenderHasItsOwnWindow)
{
    write_grey_frame(path("f0001.ppm"), 10, 10, [](int x, int) { return 100 + 5 * x; });
    open_frame(path("f0001.ppm"));
    set_marks([](int x, int) { return x == 0 ? 1 : 0; });
    GtkWidget *first = render_window();
    ASSERT_NE(first, nullptr);
    // A copy of the bytes, taken before the marks change, so that it can be held against both
    // windows later.
    const std::vector<unsigned char> first_image = packed(window_pixbuf(first));

    // Later edits reach only later renders.
    set_marks([](int x, int) { return x == 0 ? 3 : 0; });
    GtkWidget *second = render_window();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first window must own its pixels: if it shared a buffer with the second render, it would
    // now show the other entry's color.
    EXPECT_TRUE(packed(window_pixbuf(first)) == first_image);
    EXPECT_FALSE(packed(window_pixbuf(second)) == first_image);

    // The separator row does nothing; Close closes its own window only.
    std::vector<GtkWidget *> rows = file_menu_rows(first);
    ASSERT_EQ(rows.size(), 3u);
    // The separator is a menu item too and can be activated. Both windows have to survive that.
    gtk_menu_item_activate(GTK_MENU_ITEM(rows[1]));
    pump();
    EXPECT_EQ(colorized_windows().size(), 2u);
    bool pixbuf_released = false;
    g_object_weak_ref(G_OBJECT(window_pixbuf(first)), set_flag, &pixbuf_released);
    gtk_menu_item_activate(GTK_MENU_ITEM(rows[2]));
    pump();
    // Compared with the exact window and not just a count, so closing the wrong one of the two
    // would be noticed.
    EXPECT_EQ(colorized_windows(), (std::vector<GtkWidget *>{second}));
    EXPECT_TRUE(pixbuf_released);

    // Closing from the window manager.
    send_delete(second);
    pump();
    EXPECT_TRUE(colorized_windows().empty());
}

// ----------------------------------------------------------------------------
// Refusals

struct size_case {
    // The smallest accepted frame is 5 x 5. Each side is tried just below that limit with the
    // other one large, then exactly on it.
    int width, height;
    bool refused;
};

void PrintTo(const size_case &c, std::ostream *os) { *os << c.width << "x" << c.height; }

class FrameSize : public Render, public ::testing::WithParamInterface<size_case> {};

TEST_P(FrameSize, UnderFivePixelsIsRefusedBeforeAnyArray)
{
    const size_case &c = GetParam();
    write_grey_frame(path("f0001.ppm"), c.width, c.height, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    open_frame(path("f0001.ppm"));
    set_marks([](int x, int y) { return x == 0 && y == 0 ? 1 : 0; });
    // Kept for comparison: after a refusal the list has to start with the same array as before.
    const darray_t *registry = array_start;
    // The accepted sizes use the real solver, which shows that it copes with a frame of just 5
    // pixels a side.
    if (!c.refused) {
        no_dialog_expected quiet;
        GtkWidget *window = render_window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(solves.size(), 1u);
        return;
    }
    std::string console;
    seen_dialog seen;
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        console = render();
        seen = answer.seen();
    }
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    EXPECT_TRUE(seen.over_main_window);
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    EXPECT_NE(seen.text.find("too small"), std::string::npos) << seen.text;
    // The box has to name the frame's own size as well as the smallest one allowed, so that the
    // user can see what is wrong.
    EXPECT_NE(seen.text.find(size), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find("5 x 5"), std::string::npos) << seen.text;
    EXPECT_TRUE(creations.empty());
    EXPECT_TRUE(solves.empty());
    EXPECT_EQ(array_start, registry);
    EXPECT_TRUE(colorized_windows().empty());
    EXPECT_EQ(console, "");
    // A refusal must not cost the user the strokes already drawn.
    EXPECT_NE(img_mark_buffer, nullptr) << "the marks are gone";
}

INSTANTIATE_TEST_SUITE_P(Render, FrameSize,
                         testing::Values(size_case{4, 100, true}, size_case{100, 4, true}, size_case{1, 1, true},
                                         size_case{5, 5, false}, size_case{5, 100, false},
                                         size_case{100, 5, false}));

TEST_F(Render, NothingWithoutALoadedFrameAndItsMarks)
{
    // Before any frame.
    {
        no_dialog_expected quiet;
        EXPECT_EQ(render(), "");
    }
    // A frame that failed to load leaves no frame.
    {
        // Here a box is expected, from the failed loading and not from a render. The frame list is
        // still made, as the check below shows, because it is built from the name and does not
        // need the file.
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        create_timeline(path("missing0001.ppm").c_str());
        ASSERT_NE(frame_list, nullptr);
        create_image(frame_list[timeline_selected].filename);
        pump();
    }
    {
        no_dialog_expected quiet;
        EXPECT_EQ(render(), "");
    }
    // The rendered view's placeholder: a view pixbuf, but no frame buffer and
    // no mark layer.
    write_grey_frame(path("f0001.ppm"), 8, 8, [](int, int) { return 77; });
    // Asks for the rendered view while no colorized file exists, which gives the placeholder. It
    // is a global, so it goes back to 0 once the frame is created.
    rendered = 1;
    create_timeline(path("f0001.ppm").c_str());
    ASSERT_NE(frame_list, nullptr);
    create_image(frame_list[timeline_selected].filename);
    pump();
    rendered = 0;
    // This is what makes the case worth testing: a view pixbuf alone must not be taken for a
    // loaded frame.
    ASSERT_NE(img_pixbuf, nullptr);
    EXPECT_EQ(img_grey_buffer, nullptr);
    {
        no_dialog_expected quiet;
        EXPECT_EQ(render(), "");
    }

    EXPECT_TRUE(creations.empty());
    EXPECT_TRUE(solves.empty());
    EXPECT_TRUE(colorized_windows().empty());
}

// ----------------------------------------------------------------------------
// Allocation failures

struct failure_case {
    // At most one of the three failures is set in a row, so each message belongs to one known
    // place.
    const char *name;
    int failing_creation;   // -1: none
    bool pixbuf, record;    // the pixbuf or the window's record fails
    const char *message;
    int solves;             // solver calls made
};

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class AllocationFailure : public Render, public ::testing::WithParamInterface<failure_case> {};

TEST_P(AllocationFailure, IsShownAndLeavesNoArrayAndNoWindow)
{
    const failure_case &c = GetParam();
    write_grey_frame(path("f0001.ppm"), 8, 6, [](int x, int y) { return 60 + 10 * x + 5 * y; });
    open_frame(path("f0001.ppm"));
    set_marks([](int x, int) { return x == 0 ? 1 : 0; });
    // Set after the frame is loaded, so loading cannot trigger a failure. The index still counts
    // from the render's first array.
    fail_creation = c.failing_creation;
    fail_pixbuf = c.pixbuf;
    fail_calloc_size = c.record ? sizeof(struct colorize_priv) : 0;
    std::string console;
    seen_dialog seen;
    {
        answer_next_dialog answer(GTK_RESPONSE_CLOSE);
        console = render();
        seen = answer.seen();
    }
    EXPECT_EQ(seen.text, c.message);
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    // The wrappers clear these two when they strike, so a value still set would mean that the
    // failure never happened and the message came from somewhere else.
    EXPECT_FALSE(fail_pixbuf) << "no pixbuf was asked for";
    EXPECT_EQ(fail_calloc_size, 0u) << "no record was asked for";
    EXPECT_EQ(static_cast<int>(solves.size()), c.solves);
    // For the render's own four arrays the list must end with the failed one: with index 1, two
    // creations. Index 4 lies inside the solver and is left out, as its later creations are not
    // checked.
    if (c.failing_creation >= 0 && c.failing_creation < 4) {
        EXPECT_EQ(static_cast<int>(creations.size()), c.failing_creation + 1) << "the render went on";
    }
    EXPECT_TRUE(colorized_windows().empty());
    EXPECT_EQ(array_start, nullptr);
    EXPECT_EQ(console.find("Leaking"), std::string::npos) << console;

    // Nothing is lost: the next render works.
    fail_creation = -1;
    // Runs with the real solver and without any failure, which shows that the frame and its marks
    // survived the failed attempt.
    EXPECT_NE(render_window(), nullptr);
}

// The indices follow the order in which the render creates its arrays. It makes four, 0 to 3, so 4
// is the first one that the solver creates itself. The solver is called from that row on, and in
// the last two it succeeds and the failure comes afterwards.
const failure_case failure_cases[] = {
    {"GreyArray", 0, false, false, "No memory: failed to create grey image array", 0},
    {"MarkedArray", 1, false, false, "No memory: failed to create marked image array", 0},
    {"MaskArray", 2, false, false, "No memory: failed to create color array", 0},
    {"SolverImage", 3, false, false, "No memory: failed to create ntsc array", 0},
    {"InsideTheSolver", 4, false, false, no_memory, 1},
    {"Pixbuf", -1, true, false, no_memory, 1},
    {"WindowRecord", -1, false, true, no_memory, 1},
};

INSTANTIATE_TEST_SUITE_P(Render, AllocationFailure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case> &info) { return info.param.name; });

// ----------------------------------------------------------------------------
// The colors a user gets: a grey ramp (dark at the top, light at the bottom)
// with a red stroke down the left edge and a blue one down the right edge.

struct color_case {
    const char *name;
    double black, white; // levels
    float red_bright;    // brightness of the red entry
};

void PrintTo(const color_case &c, std::ostream *os) { *os << c.name; }

class UserColors : public Render, public ::testing::WithParamInterface<color_case> {};

TEST_P(UserColors, FollowTheStrokesAndKeepTheLuminance)
{
    const color_case &c = GetParam();
    const int w = 48, h = 32;
    // Runs from 40 in the top row to 226 in the bottom one and is the same along each row, so
    // differences within a row of the result come from the strokes.
    auto grey = [](int, int y) { return 40 + 6 * y; };
    write_grey_frame(path("f0001.ppm"), w, h, grey);
    open_frame(path("f0001.ppm"));
    // Entries 0 and 2 are red and blue by default.
    mark_palette[0].bright = c.red_bright;
    // Four columns on each side are marked, 0 to 3 and 44 to 47, with the values for entries 0 and
    // 2.
    auto mark_at = [](int x, int) { return x <= 3 ? 1 : x >= 44 ? 3 : 0; };
    set_marks(mark_at);
    black_level = c.black;
    white_level = c.white;

    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    GdkPixbuf *p = window_pixbuf(window);
    const double byte = 1.0 / 255;
    for (int y = 0; y < h; y++) {
        SCOPED_TRACE(testing::Message() << "row " << y);
        const double in = grey(0, y) / 255.0;
        for (int x = 0; x < w; x++) {
            const px out = pixel(p, x, y);
            const double lum = luminance(out);
            if (c.red_bright == 0.0f) {
                // Truncating a channel loses up to one byte, and the luminance, a weighted mean of
                // the channels, can then be off by as much. The half byte on top leaves room for
                // the solver.
                EXPECT_NEAR(lum, in, 1.5 * byte) << "pixel " << x << " " << testing::PrintToString(out);
            } else if (mark_at(x, y) == 1) {
                // The brightness is stored as a tenth and scaled up again, so 0.2 adds 0.2. In row
                // 0 that is 40 / 255 = 0.157 raised to 0.357; in row 31 it is 0.886 raised to
                // 1.086, which is cut to 1.
                EXPECT_NEAR(lum, std::min(1.0, in + 10 * (c.red_bright / 10.0)), 1.5 * byte) << "pixel " << x;
            } else if (mark_at(x, y) == 3) {
                EXPECT_NEAR(lum, in, 1.5 * byte) << "pixel " << x;
            } else {
                // Between the strokes the brightness fades from the red side to the blue one, so
                // no exact value is known, only that no pixel gets darker.
                EXPECT_GT(lum, in - 1.5 * byte) << "pixel " << x;
            }
        }
        // The luminance's place within the levels, from 0 to 1. With black at 0.45 and white at 1,
        // row 12 gives 112 / 255 = 0.439 and lies below 0, while row 20 gives 0.627 and lies at
        // 0.32.
        const double window_in = (in - c.black) / (c.white - c.black);
        // Columns 8 and 39, each five columns away from its stroke, so the color found there was
        // spread by the solver and not painted.
        const px left = pixel(p, 8, y), right = pixel(p, w - 9, y);
        if (window_in < 0 || window_in > 1) {
            // Outside the luminance window every pixel stays grey.
            for (int x = 0; x < w; x++) {
                const px out = pixel(p, x, y);
                EXPECT_TRUE(out.r == out.g && out.g == out.b) << "pixel " << x << " " << testing::PrintToString(out);
            }
        } else if (window_in >= 0.3 && c.red_bright == 0.0f) {
            EXPECT_GT(left.r - left.b, 5) << testing::PrintToString(left);
            EXPECT_GT(right.b - right.r, 5) << testing::PrintToString(right);
        }
    }
}

// The default levels cover the whole range, so no row is outside them. The second case cuts off
// the dark rows, and the third raises the brightness of one stroke, for which the color checks are
// skipped.
const color_case color_cases[] = {
    {"DefaultLevels", 0.0, 1.0, 0.0f},
    {"LuminanceWindow", 0.45, 1.0, 0.0f},
    {"BrightRedStroke", 0.0, 1.0, 0.2f},
};

INSTANTIATE_TEST_SUITE_P(Render, UserColors, testing::ValuesIn(color_cases),
                         [](const testing::TestParamInfo<color_case> &info) { return info.param.name; });

} // namespace

// A frame deep in folders (a path past 255 bytes) is saved beside itself,
// under the name the rendered view reads: the proposal's folder is whole.
TEST_F(Render, FrameInADeepFolderIsSavedBesideIt)
{
    std::string deep = folder_;
    // Each round adds one folder of 60 characters, short enough for a single name, and creates it
    // at once because g_mkdir makes one level at a time. It is the whole path that grows past the
    // length in question.
    while (deep.size() < 600) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(g_mkdir(deep.c_str(), 0755), 0);
    }
    const std::string frame = deep + "/frame0003.ppm";
    write_grey_frame(frame, 12, 9, [](int x, int y) { return 60 + 5 * x + 3 * y; });
    open_frame(frame);
    GtkWidget *window = render_window();
    ASSERT_NE(window, nullptr);
    {
        answer_chooser answer(answer_chooser::accept_proposed);
        save_as(window);
        // The full path is compared, so a folder cut off anywhere would show here, before the file
        // is looked for.
        EXPECT_EQ(answer.seen().folder, deep);
    }
    std::string rendered_view_file;
    ASSERT_TRUE(colorized_frame_name(frame.c_str(), rendered_view_file));
    EXPECT_EQ(rendered_view_file, deep + "/colorized_frame0003.ppm");
    EXPECT_TRUE(load(rendered_view_file).ok);
}
