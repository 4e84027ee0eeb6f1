#ifndef TINTWELL_TESTS_GUI_GUI_TEST_H
#define TINTWELL_TESTS_GUI_GUI_TEST_H

// Helpers for driving the real editor widgets in-process under Xvfb.

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtk/gtk.h>

// Calls the shell made into other units, in order ("draw_image 0 0 -1 -1",
// "bc_set_current", "level_set_current"), recorded by the link wrappers.
extern std::vector<std::string> editor_calls;
int count_calls(const std::string &call);

// Runs the toolkit until nothing is pending.
void pump();

// Pumps the toolkit, waiting for the X server between passes, until done()
// holds or timeout_ms have passed; returns done(). Window sizes settle in
// the server's own time, which under load takes more than one pass.
bool pump_until(const std::function<bool()> &done, int timeout_ms = 3000);

// The main window's parts, found by their place in the widget tree.
GtkWidget *main_vbox_child(int index); // menu bar 0, tool box 1, paned 2, ...
GtkWidget *tool_box_child(int index);
GtkWidget *tool_button(const char *tooltip);
// A row of a top-level menu, by the menu's title ("_View") and the row's
// label as shown (its text, or the stock label such as "_Quit").
GtkWidget *menu_row(const char *menu_title, const char *label);
std::vector<GtkWidget *> children(GtkWidget *container);

// Sends the window manager's close request to a toplevel.
void send_delete(GtkWidget *window);

// What a message box showed before it was answered.
struct seen_dialog {
    bool seen = false;
    std::string text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool over_main_window = false;
    bool modal = false;
    bool has_close = false, has_ok = false, has_cancel = false;
};

// Answers the next message box that opens: clicks the button of response,
// or closes the box's window for GTK_RESPONSE_DELETE_EVENT. Fails the test
// when no box opens within a few seconds.
class answer_next_dialog {
public:
    explicit answer_next_dialog(int response);
    ~answer_next_dialog();
    const seen_dialog &seen() const { return seen_; }

private:
    static gboolean poll(gpointer self);
    int response_;
    int polls_ = 0;
    guint source_;
    seen_dialog seen_;
};

// While alive, any message box that opens fails the test and is closed.
class no_dialog_expected {
public:
    no_dialog_expected();
    ~no_dialog_expected();

private:
    static gboolean poll(gpointer self);
    guint source_;
};

// What a file chooser showed before it was answered.
struct seen_chooser {
    bool seen = false;
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool over_main_window = false;
    bool modal = false;
    std::string preset; // the file it showed selected, "" for none
    // The buttons' stock ids and responses, in the order they were added.
    std::vector<std::pair<std::string, int>> buttons;
};

// Answers the next file chooser that opens: chooses path (which must exist)
// with its accept button, or cancels when path is empty. Fails the test when
// no chooser opens, or the choice does not take, within a few seconds.
class answer_next_chooser {
public:
    explicit answer_next_chooser(std::string path);
    ~answer_next_chooser();
    const seen_chooser &seen() const { return seen_; }

private:
    static gboolean poll(gpointer self);
    std::string path_;
    int polls_ = 0;
    GtkWidget *dialog_ = nullptr;
    bool preset_read_ = false;
    guint source_;
    seen_chooser seen_;
};

// Synthetic input as the toolkit hands it to a widget's own window.
void send_button_press(GtkWidget *widget, int x, int y, int button, guint state = 0,
                       GdkEventType type = GDK_BUTTON_PRESS);
void send_motion(GtkWidget *widget, int x, int y, guint state);
void send_crossing(GtkWidget *widget, bool enter);
// A key press on the main window; true when the editor's key handler kept
// it, false when it went on towards the focused widget (where it is then
// dropped).
bool send_key(guint keyval, guint state = 0);
// The message box that is open (mapped), or null.
GtkWidget *open_message_box();
// A key event for the main window as the X server makes it (its keycode
// from the keymap); the caller frees it.
GdkEvent *key_event(GdkEventType type, guint keyval, guint state);
void send_key_release(guint keyval, guint state = 0);

// Real input through the X server (XTest), as a user's hands make it. The
// toolkit then runs until nothing is pending, unless queue is true: the
// event then waits in the server's stream for the next call, as when a
// press follows a quick arrival before the editor got to the motion.
bool xtest_ready();
// The pointer to (x, y) in widget's window.
void xtest_move(GtkWidget *widget, int x, int y, bool queue = false);
void xtest_button(int button, bool down, bool queue = false);
void xtest_key(guint keyval, bool down);
// Gives the keyboard to widget's toplevel, as a click on it would.
void xtest_focus(GtkWidget *widget);

// Runs the main loop with scenario as its first callback; true when the
// editor ended the loop, false when a guard of some seconds had to.
bool run_main_loop(const std::function<void()> &scenario);

#endif
