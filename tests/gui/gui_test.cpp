#include "tests/gui/gui_test.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "gui/main.h"

std::vector<std::string> editor_calls;

int count_calls(const std::string &call)
{
    return static_cast<int>(std::count(editor_calls.begin(), editor_calls.end(), call));
}

// Link wrappers (see CMakeLists.txt): record the call, then make it.
extern "C" {
void __real__Z10draw_imageiiii(int x, int y, int w, int h);
void __real__Z14bc_set_currentv();
void __real__Z17level_set_currentv();

void __wrap__Z10draw_imageiiii(int x, int y, int w, int h)
{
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
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> out;
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

GtkWidget *main_vbox_child(int index)
{
    GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(main_window));
    std::vector<GtkWidget *> c = children(vbox);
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
        gchar *text = gtk_widget_get_tooltip_text(w);
        bool hit = text && strcmp(text, tooltip) == 0;
        g_free(text);
        if (hit)
            return w;
    }
    ADD_FAILURE() << "no tool button \"" << tooltip << "\"";
    return nullptr;
}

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
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

static GtkWidget *open_message_dialog()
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
static const int give_up_polls = 5000 / poll_ms;

answer_next_dialog::answer_next_dialog(int response)
    : response_(response), source_(g_timeout_add(poll_ms, poll, this))
{
}

answer_next_dialog::~answer_next_dialog()
{
    if (source_)
        g_source_remove(source_);
}

gboolean answer_next_dialog::poll(gpointer data)
{
    auto *self = static_cast<answer_next_dialog *>(data);
    GtkWidget *dialog = open_message_dialog();
    if (!dialog) {
        if (++self->polls_ < give_up_polls)
            return TRUE;
        ADD_FAILURE() << "no message box opened";
        self->source_ = 0;
        return FALSE;
    }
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
            gtk_dialog_response(d, self->response_);
        }
    }
    return FALSE;
}

no_dialog_expected::no_dialog_expected() : source_(g_timeout_add(poll_ms, poll, this)) {}

no_dialog_expected::~no_dialog_expected() { g_source_remove(source_); }

gboolean no_dialog_expected::poll(gpointer)
{
    if (GtkWidget *dialog = open_message_dialog()) {
        gchar *text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        ADD_FAILURE() << "unexpected message box: " << (text ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    return TRUE;
}

namespace {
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
    if (!run.guard_fired)
        g_source_remove(guard);
    return !run.guard_fired;
}
