#include "gui/colorize.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gdk/gdkkeysyms.h>

#include "gui/image.h"
#include "gui/main.h"
#include "gui/timeline.h"
#include "lib/colorize.h"
#include "lib/darray.h"
#include "src/mark.h"
#include "src/ppm.h"
#include "src/yuv.h"

namespace {

const char no_memory[] = "No memory! Use smaller image or add more memory.";

// The solver builds at least two levels and refuses (by ending the process)
// any frame that gives fewer: one under 5 pixels in width or height.
const int min_side = 5;

// The render's four arrays. Whatever path the render leaves by, the arrays
// still alive are destroyed and the registry reports any other that leaked.
struct render_arrays {
    darray_t *gI = nullptr;     // the frame: R, G, B, then Y, U, V
    darray_t *cI = nullptr;     // the same with the marks' colors
    darray_t *markIm = nullptr; // the solver's mask
    darray_t *ntscIm = nullptr; // the solver's image

    render_arrays() = default;
    render_arrays(const render_arrays &) = delete;
    render_arrays &operator=(const render_arrays &) = delete;
    ~render_arrays()
    {
        destroy(gI);
        destroy(cI);
        destroy(markIm);
        destroy(ntscIm);
        darrayDone();
    }
    static void destroy(darray_t *&array)
    {
        if (array) {
            darrayDestroy(array);
            array = nullptr;
        }
    }
};

bool is_white(const struct mark_palette &e) { return e.r == 255 && e.g == 255 && e.b == 255; }

// Copies text into a field, cut to its size less the NUL so that no UTF-8
// character is split.
template <size_t N> void copy_bounded(char (&field)[N], const std::string &text)
{
    size_t n = text.size();
    if (n > sizeof field - 1) {
        n = sizeof field - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The full file name of the frame being rendered.
const char *rendered_frame_name()
{
    if (frame_list && timeline_selected >= 0 && timeline_selected < timeline_frames)
        return frame_list[timeline_selected].filename;
    return imgfile;
}

// The colorized frame file's folder and name for a frame: the frame's folder
// (up to and including its last '/', empty without one) and "colorized_"
// followed by the frame's base name.
void colorized_names(const char *frame, struct colorize_priv *priv)
{
    const char *slash = std::strrchr(frame, '/');
    const char *base = slash ? slash + 1 : frame;
    copy_bounded(priv->folder, std::string(frame, static_cast<size_t>(base - frame)));
    copy_bounded(priv->filename, std::string("colorized_") + base);
}

// One Save As chooser: what it proposed, and the file its answer names.
struct save_choice {
    struct colorize_priv *priv;
    std::string folder;  // the folder it was opened on
    gchar *target;       // the file to write once it is accepted
};

// Whether a name chosen in the proposed folder is the proposal as the
// chooser shows it. The name field holds text, so a proposal that is not
// UTF-8 is set in its display form; the chooser's list and its completion
// show such a file with a note on its encoding appended.
bool is_shown_proposal(const char *proposal, const char *base)
{
    bool shown_form = false;
    gchar *forms[2] = {g_filename_display_name(proposal), g_filename_display_basename(proposal)};
    for (gchar *form : forms) {
        gchar *bytes = g_filename_from_utf8(form, -1, nullptr, nullptr, nullptr);
        if (bytes && std::strcmp(bytes, proposal) != 0 && std::strcmp(bytes, base) == 0)
            shown_form = true;
        g_free(bytes);
        g_free(form);
    }
    return shown_form;
}

// The file a chosen name stands for: the proposal accepted as shown means
// the proposal's own bytes, the file the rendered view reads. Any other
// name is taken as chosen.
gchar *file_to_save(const struct save_choice &choice, const char *chosen)
{
    gchar *target = nullptr;
    GFile *file = g_file_new_for_path(chosen);
    GFile *parent = g_file_get_parent(file);
    GFile *folder = g_file_new_for_path(choice.folder.c_str());
    gchar *base = g_file_get_basename(file);
    if (parent && base && g_file_equal(parent, folder) && is_shown_proposal(choice.priv->filename, base)) {
        gchar *parent_path = g_file_get_path(parent);
        target = g_build_filename(parent_path, choice.priv->filename, nullptr);
        g_free(parent_path);
    }
    g_free(base);
    g_object_unref(folder);
    if (parent)
        g_object_unref(parent);
    g_object_unref(file);
    return target ? target : g_strdup(chosen);
}

// The chooser asks before it replaces the file it names; a proposal saved
// under its own bytes names another file, which is asked about here, with
// the chooser's own words and buttons.
bool may_replace(GtkWidget *chooser, const char *target)
{
    if (!g_file_test(target, G_FILE_TEST_EXISTS))
        return true;
    gchar *base = g_path_get_basename(target);
    gchar *dir = g_path_get_dirname(target);
    GtkWidget *question = gtk_message_dialog_new(
        GTK_WINDOW(chooser), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "A file named \"%s\" already exists.  Do you want to replace it?",
        shown_name(base).c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question), "The file already exists in \"%s\".  Replacing it will overwrite its contents.",
        shown_name(dir).c_str());
    gtk_dialog_add_button(GTK_DIALOG(question), "gtk-cancel", GTK_RESPONSE_CANCEL);
    GtkWidget *replace = gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_button_set_image(GTK_BUTTON(replace), gtk_image_new_from_stock("gtk-save-as", GTK_ICON_SIZE_BUTTON));
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL, -1);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    const bool replace_it = gtk_dialog_run(GTK_DIALOG(question)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(question);
    g_free(dir);
    g_free(base);
    return replace_it;
}

GtkFileChooserConfirmation confirm_overwrite(GtkFileChooser *chooser, gpointer data)
{
    const auto &choice = *static_cast<const struct save_choice *>(data);
    gchar *chosen = gtk_file_chooser_get_filename(chooser);
    gchar *target = chosen ? file_to_save(choice, chosen) : nullptr;
    // A file that is not written needs no question; the one that is gets
    // its own when the answer comes.
    const bool elsewhere = target && std::strcmp(target, chosen) != 0;
    g_free(target);
    g_free(chosen);
    return elsewhere ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME : GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;
}

// Runs after the chooser's own handler has passed an accepted name; a
// refused replacement keeps the chooser open, as the chooser's own
// question does.
void chooser_response(GtkDialog *dialog, gint response, gpointer data)
{
    auto &choice = *static_cast<struct save_choice *>(data);
    if (response != GTK_RESPONSE_ACCEPT)
        return;
    gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!chosen)
        return;
    gchar *target = file_to_save(choice, chosen);
    if (std::strcmp(target, chosen) != 0 && !may_replace(GTK_WIDGET(dialog), target)) {
        g_free(target);
        g_signal_stop_emission_by_name(dialog, "response");
    } else {
        g_free(choice.target);
        choice.target = target;
    }
    g_free(chosen);
}

void save_event(gpointer data)
{
    auto *priv = static_cast<struct colorize_priv *>(data);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        "Select file to save colorized image", GTK_WINDOW(main_window), GTK_FILE_CHOOSER_ACTION_SAVE,
        "gtk-cancel", GTK_RESPONSE_CANCEL, "gtk-save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    // A frame named without a folder lies in the working folder. The chooser
    // gets that folder too: left without one, it accepts no name at all.
    struct save_choice choice = {priv, priv->folder, nullptr};
    if (choice.folder.empty()) {
        gchar *working = g_get_current_dir();
        choice.folder = working;
        g_free(working);
    }
    gtk_file_chooser_set_current_folder(chooser, choice.folder.c_str());
    // The name field holds text: a name that is not UTF-8 is proposed in
    // the form the user is shown it.
    gtk_file_chooser_set_current_name(chooser, shown_name(priv->filename).c_str());
    // A second render saved under the same name would otherwise silently
    // replace the first.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(confirm_overwrite), &choice);
    g_signal_connect(dialog, "response", G_CALLBACK(chooser_response), &choice);

    const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    gchar *name = choice.target;
    if (!accepted || !name) {
        g_free(name);
        return;
    }

    // The pixbuf's rows may be padded; the file writer wants packed rows.
    const size_t row = static_cast<size_t>(priv->width) * 3;
    std::unique_ptr<unsigned char, void (*)(void *)> buffer(
        static_cast<unsigned char *>(std::malloc(row * static_cast<size_t>(priv->height))), std::free);
    bool saved = false;
    std::string reason;
    if (!buffer) {
        printf("failed to allocate image data to save '%s'\n", name);
        reason = g_strerror(ENOMEM);
    } else {
        const guchar *pixels = gdk_pixbuf_get_pixels(priv->pixbuf);
        const size_t rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(priv->pixbuf));
        for (int i = 0; i < priv->height; i++)
            std::memcpy(buffer.get() + i * row, pixels + i * rowstride, row);
        saved = save_img_reason(buffer.get(), priv->width, priv->height, name, reason) == 0;
    }
    if (!saved) {
        // The window stays open, so the user can try another name or folder.
        printerror("Failed to save the colorized image to '%s':\n%s", shown_name(name).c_str(),
                   reason.c_str());
    }
    g_free(name);
}

void dummy_event(gpointer /*priv*/) {}

void close_event(gpointer data)
{
    gtk_widget_destroy(static_cast<struct colorize_priv *>(data)->window);
}

GtkWidget *stock_item(GtkWidget *menu, const char *stock, void (*handler)(gpointer),
                      struct colorize_priv *priv)
{
    GtkWidget *item = stock ? gtk_image_menu_item_new_from_stock(stock, nullptr) : gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    g_signal_connect_swapped(item, "activate", G_CALLBACK(handler), priv);
    return item;
}

// Room left on the screen around a Colorized window for its frame and the
// desktop's panels.
const int screen_margin = 80;

// A render larger than the screen is shown in a scrolled view that opens no
// larger than the screen; one that fits keeps its natural size and no bars.
void fit_to_screen(GtkWidget *window, GtkWidget *vbox, GtkWidget *image)
{
    GdkScreen *screen = gtk_widget_get_screen(window);
    const int max_width = std::max(gdk_screen_get_width(screen) - screen_margin, 1);
    const int max_height = std::max(gdk_screen_get_height(screen) - screen_margin, 1);
    GtkRequisition natural;
    gtk_widget_size_request(vbox, &natural);
    if (natural.width <= max_width && natural.height <= max_height)
        return;

    g_object_ref(image);
    gtk_container_remove(GTK_CONTAINER(vbox), image);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow *view = GTK_SCROLLED_WINDOW(scrolled);
    gtk_scrolled_window_add_with_viewport(view, image);
    g_object_unref(image);
    gtk_box_pack_start(GTK_BOX(vbox), scrolled, TRUE, TRUE, 2);
    gtk_widget_show_all(scrolled);

    // The whole image with its frame, and room for the bar of each side that
    // does not fit, so that a bar does not bring in the other one.
    gtk_scrolled_window_set_policy(view, GTK_POLICY_NEVER, GTK_POLICY_NEVER);
    GtkRequisition whole, hbar, vbar;
    gtk_widget_size_request(vbox, &whole);
    gtk_widget_size_request(gtk_scrolled_window_get_hscrollbar(view), &hbar);
    gtk_widget_size_request(gtk_scrolled_window_get_vscrollbar(view), &vbar);
    gint spacing = 0;
    gtk_widget_style_get(scrolled, "scrollbar-spacing", &spacing, nullptr);
    int width = whole.width, height = whole.height;
    if (width > max_width)
        height += hbar.height + spacing;
    if (height > max_height)
        width += vbar.width + spacing;
    gtk_scrolled_window_set_policy(view, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_window_set_default_size(GTK_WINDOW(window), std::min(width, max_width), std::min(height, max_height));
}

// Opens the Colorized window on the rendered pixbuf and its image widget;
// the window takes over our pixbuf reference. False when the window's record
// cannot be allocated (nothing is taken over then).
bool open_colorized_window(GdkPixbuf *pixbuf, GtkWidget *image, int width, int height)
{
    auto *priv = static_cast<struct colorize_priv *>(std::calloc(1, sizeof(struct colorize_priv)));
    if (!priv)
        return false;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Colorized");
    g_signal_connect(window, "destroy", G_CALLBACK(colorize_destroy), priv);
    g_signal_connect(window, "key_press_event", G_CALLBACK(colorize_key_press), priv);

    priv->window = window;
    priv->pixbuf = pixbuf;
    priv->width = width;
    priv->height = height;
    colorized_names(rendered_frame_name(), priv);

    GtkWidget *menu_bar = gtk_menu_bar_new();
    GtkWidget *file_item = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), file_item);
    stock_item(menu, "gtk-save-as", save_event, priv);
    stock_item(menu, nullptr, dummy_event, priv);
    stock_item(menu, "gtk-close", close_event, priv);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    gtk_box_pack_start(GTK_BOX(vbox), menu_bar, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), image, FALSE, FALSE, 2);
    gtk_widget_show_all(vbox);
    fit_to_screen(window, vbox, image);
    gtk_widget_show(window);
    return true;
}

} // namespace

void colorize_image()
{
    // Only a loaded frame with its mark layer can be rendered (the rendered
    // view's placeholder has neither).
    if (!img_pixbuf || !img_grey_buffer || !img_mark_buffer)
        return;
    const int w = img_width, h = img_height;
    if (w < min_side || h < min_side) {
        printerror("The image is too small to colorize: it has %d x %d pixels, and at least %d x %d are needed.",
                   w, h, min_side, min_side);
        return;
    }
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    render_arrays a;

    int rgb_extents[4] = {w, h, 3, 1};
    a.gI = darrayCreate(4, rgb_extents);
    if (!a.gI) {
        printerror("No memory: failed to create grey image array");
        return;
    }
    img2array(img_grey_buffer, w, h, a.gI->data, w, h);
    a.cI = darrayCreate(4, rgb_extents);
    if (!a.cI) {
        printerror("No memory: failed to create marked image array");
        return;
    }
    img2array(img_grey_buffer, w, h, a.cI->data, w, h);

    // Marked pixels take their entry's color; a white entry keeps the
    // frame's own color but still holds the pixel. Any marked entry with a
    // brightness or contrast setting brings in the two extra planes.
    int change_bc = 0;
    double *marked = a.cI->data;
    for (size_t i = 0; i < plane; i++) {
        const unsigned char c = img_mark_buffer[i];
        if (c == 0)
            continue;
        const struct mark_palette &e = mark_palette[c - 1];
        if (e.bright != 0.0f || e.contrast != 1.0f)
            change_bc = 1;
        if (!is_white(e)) {
            marked[i] = e.r / 255.0;
            marked[plane + i] = e.g / 255.0;
            marked[2 * plane + i] = e.b / 255.0;
        }
    }
    rgb2yuv(a.gI->data, a.gI->data, w, h);
    rgb2yuv(a.cI->data, a.cI->data, w, h);

    int mark_extents[3] = {w, h, 1};
    a.markIm = darrayCreate(3, mark_extents);
    if (!a.markIm) {
        printerror("No memory: failed to create color array");
        return;
    }
    for (size_t i = 0; i < plane; i++)
        a.markIm->data[i] = img_mark_buffer[i] ? 1.0 : 0.0;

    const int features = change_bc ? 4 : 2;
    int ntsc_extents[4] = {w, h, features + 1, 1};
    a.ntscIm = darrayCreate(4, ntsc_extents);
    if (!a.ntscIm) {
        printerror("No memory: failed to create ntsc array");
        return;
    }
    double *ntsc = a.ntscIm->data;
    const double *grey = a.gI->data;
    std::memcpy(ntsc, grey, plane * sizeof(double));
    for (size_t i = 0; i < plane; i++) {
        const double *from = img_mark_buffer[i] ? marked : grey;
        ntsc[plane + i] = from[plane + i];
        ntsc[2 * plane + i] = from[2 * plane + i];
    }
    if (change_bc) {
        for (size_t i = 0; i < plane; i++) {
            const unsigned char c = img_mark_buffer[i];
            if (c) {
                ntsc[3 * plane + i] = static_cast<double>(mark_palette[c - 1].bright) / 10.0;
                ntsc[4 * plane + i] = static_cast<double>(mark_palette[c - 1].contrast) / 10.0;
            } else {
                ntsc[3 * plane + i] = 0.0;
                ntsc[4 * plane + i] = 0.1;
            }
        }
    }
    // Only the solver's two arrays stay alive while it runs.
    render_arrays::destroy(a.gI);
    render_arrays::destroy(a.cI);

    if (colorize(a.ntscIm, a.markIm, nullptr, nullptr, 5, 1, 0) < 0) {
        printerror("%s", no_memory);
        return;
    }

    if (change_bc) {
        for (size_t i = 0; i < plane; i++) {
            double y = ntsc[i];
            y = ((y - 0.5) * ntsc[4 * plane + i]) * 10.0 + 0.5;
            y = y + ntsc[3 * plane + i] * 10.0;
            if (y < 0.0)
                y = 0.0;
            else if (y > 1.0)
                y = 1.0;
            ntsc[i] = y;
        }
    }

    const int zoom_field = img_scale_y == 2 * img_scale_x ? 2 : 1;
    const int height = h * zoom_field;
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, height);
    if (!pixbuf) {
        printerror("%s", no_memory);
        return;
    }
    yuv2rgb(ntsc, ntsc, w, h);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const size_t rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (int i = 0; i < height; i++) {
        guchar *out = pixels + static_cast<size_t>(i) * rowstride;
        const size_t from = static_cast<size_t>(i / zoom_field) * static_cast<size_t>(w);
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                out[3 * x + c] = color_byte(ntsc[c * plane + from + x]);
    }
    GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
    gtk_widget_show(image);

    render_arrays::destroy(a.markIm);
    render_arrays::destroy(a.ntscIm);
    darrayDone();

    if (!open_colorized_window(pixbuf, image, w, height)) {
        g_object_ref_sink(image);
        g_object_unref(image);
        g_object_unref(pixbuf);
        printerror("%s", no_memory);
    }
}

void colorize_destroy(GtkWidget * /*widget*/, gpointer data)
{
    auto *priv = static_cast<struct colorize_priv *>(data);
    g_object_unref(priv->pixbuf);
    std::free(priv);
}

gboolean colorize_key_press(GtkWidget *widget, GdkEventKey *event, gpointer /*priv*/)
{
    if ((event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_w) && (event->state & GDK_CONTROL_MASK)) {
        gtk_widget_destroy(widget);
        return TRUE;
    }
    return FALSE;
}
