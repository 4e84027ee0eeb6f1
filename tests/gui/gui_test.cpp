/*
 * Drives the editor's real widgets from inside the test process. Widgets are found by place,
 * tooltip or label, and input reaches them either as hand-made GDK events delivered at once or as
 * XTest requests that pass through the X server. The dialog helpers poll from GLib timeouts, which
 * still fire while the code under test is blocked in a dialog's own loop; they record what the box
 * shows and then answer it. Wrapped editor functions append to one shared log, which tests empty
 * and then count. Helpers that need a window's GdkWindow expect it to be realized.
 */
#include "tests/gui/gui_test.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "gui/main.h"

// Last: Xlib's macros (None, Status, ...) would clash with other headers.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

// One log for the whole process, and nothing in these helpers empties it, so a test clears it just
// before the action whose calls it wants to count.
std::vector<std::string> editor_calls;

// Compares whole strings: "draw_image 0 0 -1 -1" does not count a call logged as "draw_image 0 0 8
// 6".
int count_calls(const std::string &call)
{
    return static_cast<int>(std::count(editor_calls.begin(), editor_calls.end(), call));
}

// Link wrappers (see CMakeLists.txt): record the call, then make it.
extern "C" {
// The linker's wrap option sends calls of a symbol to __wrap_ plus its name and keeps the original
// under __real_. The symbols are C++ mangled names: 10 is the length of draw_image and iiii its
// four int parameters, so a changed signature needs new names here and in the link options. Inside
// extern "C" they are not mangled a second time.
void __real__Z10draw_imageiiii(int x, int y, int w, int h);
void __real__Z14bc_set_currentv();
void __real__Z17level_set_currentv();

void __wrap__Z10draw_imageiiii(int x, int y, int w, int h)
{
    // Logged before the real call, so if that call reaches another wrapped function, the outer one
    // still comes first in the log.
    editor_calls.push_back("draw_image " + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(w) + " " + std::to_string(h));
    __real__Z10draw_imageiiii(x, y, w, h);
}

void __wrap__Z14bc_set_currentv()
{
    editor_calls.push_back("bc_set_current");
    __real__Z14bc_set_currentv();
}

void __wrap__Z17level_set_currentv()
{
    editor_calls.push_back("level_set_current");
    __real__Z17level_set_currentv();
}
}

void pump()
{
    // Handles what is ready now without blocking. A reply still on its way from the server is not
    // waited for, which is what pump_until() is for.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    // The counter adds up the sleeps and not the time spent pumping, so the timeout is a lower
    // bound. With 3000 ms there are up to 601 checks and 600 sleeps of 5 ms. Because done() is
    // asked before the limit, a timeout of 0 still gives it one try.
    for (int waited = 0;; waited += 5) {
        gdk_flush();
        pump();
        if (done())
            return true;
        if (waited >= timeout_ms)
            return false;
        g_usleep(5000);
    }
}

std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> out;
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    // Frees the list cells alone. The widgets stay owned by their container, so the returned
    // pointers go stale once it is destroyed.
    g_list_free(list);
    return out;
}

GtkWidget *main_vbox_child(int index)
{
    GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(main_window));
    std::vector<GtkWidget *> c = children(vbox);
    // An index past the end gives null without a test failure; index must not be negative.
    return index < static_cast<int>(c.size()) ? c[index] : nullptr;
}

GtkWidget *tool_box_child(int index)
{
    std::vector<GtkWidget *> c = children(main_vbox_child(1));
    return index < static_cast<int>(c.size()) ? c[index] : nullptr;
}

GtkWidget *tool_button(const char *tooltip)
{
    for (GtkWidget *w : children(main_vbox_child(1))) {
        // The tooltip comes back as an allocated copy, or null for a widget without one, so the
        // comparison is kept in hit before the copy is freed.
        gchar *text = gtk_widget_get_tooltip_text(w);
        bool hit = text && strcmp(text, tooltip) == 0;
        g_free(text);
        if (hit)
            return w;
    }
    // This failure does not stop the test, so a caller still has to check for null before it uses
    // the button.
    ADD_FAILURE() << "no tool button \"" << tooltip << "\"";
    return nullptr;
}

// Gives the label with its mnemonic underscore ("_View"), which gtk_label_get_text() would strip.
// An item without a label child, such as a separator, gives "". The string belongs to the label.
static const char *item_label(GtkWidget *item)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_label(GTK_LABEL(child)) : "";
}

GtkWidget *menu_row(const char *menu_title, const char *label)
{
    for (GtkWidget *title : children(main_vbox_child(0))) {
        if (strcmp(item_label(title), menu_title) != 0)
            continue;
        GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
        for (GtkWidget *row : children(menu))
            if (strcmp(item_label(row), label) == 0)
                return row;
    }
    ADD_FAILURE() << "no menu row " << menu_title << " > " << label;
    return nullptr;
}

void send_delete(GtkWidget *window)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    // gdk_event_free() drops a reference to the event's window, so the event needs one of its own;
    // otherwise the widget's reference would be lost.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    // Going through gtk_main_do_event() matters: it destroys the window when no handler claims the
    // delete event, while gtk_widget_event() would merely emit the signal.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// A box that is built but not yet mapped is passed over. If several are mapped, the last one in
// the toplevel list is returned.
GtkWidget *open_message_box()
{
    GtkWidget *found = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(list);
    return found;
}

static const int poll_ms = 20;
// 5000 / 20 = 250 polls, about five seconds of a running main loop.
static const int give_up_polls = 5000 / poll_ms;

// Create the object before the action that opens the box, as that action may block until the box
// is answered. The timeout holds this, so the object must stay at its address while the source is
// active.
answer_next_dialog::answer_next_dialog(int response)
    : response_(response), source_(g_timeout_add(poll_ms, poll, this))
{
}

answer_next_dialog::~answer_next_dialog()
{
    // A source that returned FALSE is already gone, and removing its id again would make GLib
    // complain; poll() therefore sets the id to 0 when it finishes.
    if (source_)
        g_source_remove(source_);
}

gboolean answer_next_dialog::poll(gpointer data)
{
    auto *self = static_cast<answer_next_dialog *>(data);
    GtkWidget *dialog = open_message_box();
    if (!dialog) {
        if (++self->polls_ < give_up_polls)
            return TRUE;
        ADD_FAILURE() << "no message box opened";
        self->source_ = 0;
        return FALSE;
    }
    // Everything is read before the answer is given, since the box may be destroyed as soon as it
    // is answered.
    seen_dialog &s = self->seen_;
    s.seen = true;
    gchar *text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &s.type, nullptr);
    s.text = text ? text : "";
    g_free(text);
    s.over_main_window = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(main_window);
    s.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    GtkDialog *d = GTK_DIALOG(dialog);
    s.has_close = gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_CLOSE) != nullptr;
    s.has_ok = gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_OK) != nullptr;
    s.has_cancel = gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_CANCEL) != nullptr;

    self->source_ = 0;
    if (self->response_ == GTK_RESPONSE_DELETE_EVENT) {
        send_delete(dialog);
    } else {
        GtkWidget *button = gtk_dialog_get_widget_for_response(d, self->response_);
        if (button) {
            gtk_button_clicked(GTK_BUTTON(button));
        } else {
            ADD_FAILURE() << "the box has no button for response " << self->response_;
            // The box is answered even after the failure, so that a caller waiting in its loop
            // returns and the run does not hang.
            gtk_dialog_response(d, self->response_);
        }
    }
    return FALSE;
}

no_dialog_expected::no_dialog_expected() : source_(g_timeout_add(poll_ms, poll, this)) {}

// This poll keeps returning TRUE, so the source lives as long as the object and its id can be
// removed without a check.
no_dialog_expected::~no_dialog_expected() { g_source_remove(source_); }

gboolean no_dialog_expected::poll(gpointer)
{
    if (GtkWidget *dialog = open_message_box()) {
        gchar *text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        ADD_FAILURE() << "unexpected message box: " << (text ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    return TRUE;
}

answer_next_chooser::answer_next_chooser(std::string path)
    : path_(std::move(path)), source_(g_timeout_add(poll_ms, poll, this))
{
}

answer_next_chooser::~answer_next_chooser()
{
    if (source_)
        g_source_remove(source_);
}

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

static std::string chosen_file(GtkWidget *dialog)
{
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

static void click_response(GtkWidget *dialog, int response)
{
    GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    if (button)
        gtk_button_clicked(GTK_BUTTON(button));
    else
        gtk_dialog_response(GTK_DIALOG(dialog), response);
}

// Works through three stages over successive ticks: wait for the chooser, wait for its preset
// file, then wait until the requested path is selected. The counter restarts between stages, so
// each has its own limit.
gboolean answer_next_chooser::poll(gpointer data)
{
    auto *self = static_cast<answer_next_chooser *>(data);
    const bool out_of_time = ++self->polls_ >= give_up_polls;
    if (!self->dialog_) {
        GtkWidget *dialog = open_chooser();
        if (!dialog) {
            if (!out_of_time)
                return TRUE;
            ADD_FAILURE() << "no file chooser opened";
            self->source_ = 0;
            return FALSE;
        }
        self->dialog_ = dialog;
        seen_chooser &s = self->seen_;
        s.seen = true;
        const gchar *title = gtk_window_get_title(GTK_WINDOW(dialog));
        s.title = title ? title : "";
        s.action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
        s.over_main_window =
            gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(main_window);
        s.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        for (GtkWidget *b : children(gtk_dialog_get_action_area(GTK_DIALOG(dialog)))) {
            const char *label = GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : nullptr;
            s.buttons.emplace_back(label ? label : "",
                                   gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), b));
        }
        // The box packs them from its end: the list runs the other way.
        std::reverse(s.buttons.begin(), s.buttons.end());
        // A preset file shows once its folder has been read.
        self->polls_ = 0;
        return TRUE;
    }
    if (!self->preset_read_) {
        self->seen_.preset = chosen_file(self->dialog_);
        // An empty name may mean that the folder is still being read, so it is accepted as "no
        // preset" only at the 50th poll, after about a second.
        if (self->seen_.preset.empty() && self->polls_ < 50)
            return TRUE;
        self->preset_read_ = true;
        self->polls_ = 0;
        // The chooser selects the file asynchronously, which is why the result is compared on this
        // and later polls before accepting.
        if (!self->path_.empty())
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(self->dialog_), self->path_.c_str());
    }
    if (self->path_.empty()) {
        self->source_ = 0;
        click_response(self->dialog_, GTK_RESPONSE_CANCEL);
        return FALSE;
    }
    // Compared as plain strings with the absolute name the chooser reports, so a relative path
    // would run into the time limit.
    if (chosen_file(self->dialog_) != self->path_) {
        if (!out_of_time)
            return TRUE;
        ADD_FAILURE() << "the chooser did not take " << self->path_;
        self->source_ = 0;
        click_response(self->dialog_, GTK_RESPONSE_CANCEL);
        return FALSE;
    }
    self->source_ = 0;
    click_response(self->dialog_, GTK_RESPONSE_ACCEPT);
    return FALSE;
}

// Hands the event straight to the widget without the X server, so the real pointer does not move.
// The coordinates are relative to the widget's GdkWindow, which for a widget without its own is
// its parent's.
void send_button_press(GtkWidget *widget, int x, int y, int button, guint state, GdkEventType type)
{
    GdkEvent *event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.state = state;
    event->button.button = button;
    event->button.device = gdk_device_get_core_pointer();
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

void send_motion(GtkWidget *widget, int x, int y, guint state)
{
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = state;
    // A hint would invite the handler to ask the server for the pointer's position, which this
    // event does not change.
    event->motion.is_hint = FALSE;
    event->motion.device = gdk_device_get_core_pointer();
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

void send_crossing(GtkWidget *widget, bool enter)
{
    GdkEvent *event = gdk_event_new(enter ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
    event->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->crossing.send_event = TRUE;
    event->crossing.time = GDK_CURRENT_TIME;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

GdkEvent *key_event(GdkEventType type, guint keyval, guint state)
{
    GdkEvent *event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(main_window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // GTK matches key bindings by hardware keycode as well as state, so the first key that yields
    // keyval is used. If there is none, the keycode stays 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    return event;
}

// Connected after the editor's own handler: it runs only for keys that
// handler passed on, and keeps them from reaching the window's bindings.
static gboolean passed_on(GtkWidget *, GdkEventKey *, gpointer flag)
{
    *static_cast<bool *>(flag) = true;
    return TRUE;
}

bool send_key(guint keyval, guint state)
{
    bool went_on = false;
    // The handler writes to a local variable, so it has to be disconnected before this function
    // returns.
    const gulong id =
        g_signal_connect(main_window, "key-press-event", G_CALLBACK(passed_on), &went_on);
    GdkEvent *event = key_event(GDK_KEY_PRESS, keyval, state);
    gtk_widget_event(main_window, event);
    gdk_event_free(event);
    g_signal_handler_disconnect(main_window, id);
    return !went_on;
}

void send_key_release(guint keyval, guint state)
{
    GdkEvent *event = key_event(GDK_KEY_RELEASE, keyval, state);
    gtk_widget_event(main_window, event);
    gdk_event_free(event);
}

namespace {
Display *xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The server has made the events of every request so far, and they wait
// in the connection's queue for the toolkit.
void xtest_sent(bool queue)
{
    // False keeps the events that arrive during the wait; True would throw them away.
    XSync(xdisplay(), False);
    if (!queue)
        pump();
}
} // namespace

bool xtest_ready()
{
    int event, error, major, minor;
    return XTestQueryExtension(xdisplay(), &event, &error, &major, &minor);
}

void xtest_move(GtkWidget *widget, int x, int y, bool queue)
{
    gint ox = 0, oy = 0;
    // XTest takes screen coordinates: with the window's origin at (100, 50), the point (3, 4)
    // becomes (103, 54).
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    XTestFakeMotionEvent(xdisplay(), DefaultScreen(xdisplay()), ox + x, oy + y, CurrentTime);
    xtest_sent(queue);
}

void xtest_button(int button, bool down, bool queue)
{
    // The click lands wherever the pointer is, so xtest_move() comes first. The button stays down
    // until a call with down false.
    XTestFakeButtonEvent(xdisplay(), static_cast<unsigned int>(button), down, CurrentTime);
    xtest_sent(queue);
}

void xtest_key(guint keyval, bool down)
{
    // A keysym picks just the physical key: q and Q give the same one, and Shift has to be pressed
    // by a call of its own.
    XTestFakeKeyEvent(xdisplay(), XKeysymToKeycode(xdisplay(), keyval), down, CurrentTime);
    xtest_sent(false);
}

void xtest_focus(GtkWidget *widget)
{
    GdkWindow *window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    // The X server rejects focus on a window that is not viewable, so the toplevel must be mapped
    // by now.
    XSetInputFocus(xdisplay(), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
    xtest_sent(false);
}

namespace {
// Lives on run_main_loop()'s stack and is shared by both of its callbacks; scenario points to the
// caller's function and is not a copy.
struct loop_run {
    const std::function<void()> *scenario;
    bool guard_fired = false;
};
} // namespace

bool run_main_loop(const std::function<void()> &scenario)
{
    loop_run run{&scenario};
    g_idle_add(
        [](gpointer data) -> gboolean {
            (*static_cast<loop_run *>(data)->scenario)();
            return FALSE;
        },
        &run);
    guint guard = g_timeout_add(
        10000,
        [](gpointer data) -> gboolean {
            static_cast<loop_run *>(data)->guard_fired = true;
            gtk_main_quit();
            return FALSE;
        },
        &run);
    gtk_main();
    // A guard that fired removed itself by returning FALSE. One that did not must go now, or it
    // would later write to run after this function has left its stack frame.
    if (!run.guard_fired)
        g_source_remove(guard);
    return !run.guard_fired;
}
