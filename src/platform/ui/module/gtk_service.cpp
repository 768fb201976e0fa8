// The GTK 3 module of the UI service (libhostkit-ui-gtk.so.0, see gtk_module.h): real message
// boxes, choosers, the run dialog, CLIPBOARD text, pop-up menus and widgets for the model windows.
//
// GTK runs on the thread that started the module (the host's UI thread), and the library calls
// in from that thread only. GLib's main context joins that thread's message waits as a poll
// source, so DoEvents, Delay and modal loops keep the widgets alive.
#include <gtk/gtk.h>

#include <cstring>
#include <cwctype>
#include <map>

#include "platform/ui/gtk_module.h"

namespace hostkit::platform::ui {
namespace {

// Turns the UI service's requests into GTK 3 calls and sends user actions back as window messages.
// The start function stores the host's table in g_host first, because text conversion and posting
// go through it, and then hands out one service with its poll source. Model windows live in a map
// keyed by window handle: an update makes the widget if needed, fills it, places it and shows it.
// Signal handlers carry only the handle and post a message, so the model reacts later from its
// queue. Dialogs and menus instead block in a nested GTK loop until answered.
const GtkModuleHost *g_host = nullptr;

// Needs g_host to be set, as does wide() for any text that is not null; both are used throughout
// the service, so nothing here may run before the start function has stored the host.
std::string u8(const std::wstring &text) { return g_host->to_utf8(text); }
// GTK returns null for "no text", which becomes an empty string here, so callers can pass its
// results straight in.
std::wstring wide(const char *text) { return text != nullptr ? g_host->from_utf8(text) : std::wstring(); }
// Inside this unnamed namespace the name hides the queue interface's post_message, so the signal
// handlers below post through the host's table.
bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return g_host->post_message(window, message, wparam, lparam);
}

// GLib's main context as a poll source of the UI thread's message queue.
class GlibSource : public PollSource {
 public:
  // First half of one GLib iteration, split so that the queue does the polling: acquire, prepare
  // and query happen here, check and dispatch in dispatch(). Both halves must run as a pair on the
  // same thread, because the context stays acquired in between and priority_ and gpoll_ carry the
  // state across.
  void prepare(std::vector<pollfd> &fds, int &timeout_ms) override {
    GMainContext *context = g_main_context_default();
    acquired_ = g_main_context_acquire(context);
    // Another thread owns the context: no descriptors are added, and dispatch() sees the flag and
    // leaves the context alone.
    if (!acquired_) return;
    g_main_context_prepare(context, &priority_);
    gpoll_.resize(8);
    int timeout = -1;
    int n = 0;
    // The query returns how many entries it needs, even when the array is too small. With 8 slots
    // and 11 needed, the array grows to 11 and the query runs again; with 3 needed, the loop ends
    // at once and the resize below trims the array to 3.
    while ((n = g_main_context_query(context, priority_, &timeout, gpoll_.data(), static_cast<int>(gpoll_.size()))) >
           static_cast<int>(gpoll_.size())) {
      gpoll_.resize(static_cast<std::size_t>(n));
    }
    gpoll_.resize(static_cast<std::size_t>(n));
    // Entries go in the order of gpoll_, which lets dispatch() match the results by index alone.
    for (const GPollFD &p : gpoll_) fds.push_back(pollfd{p.fd, static_cast<short>(p.events), 0});
    timeout_ms = timeout;
  }
  // Takes the entries that prepare() added, in the same order, and finishes the iteration. It has
  // to be called even when no descriptor is ready, since a GLib timeout or idle source can be due
  // and the context must be released.
  bool dispatch(std::span<const pollfd> fds) override {
    if (!acquired_) return false;
    GMainContext *context = g_main_context_default();
    for (std::size_t i = 0; i < gpoll_.size() && i < fds.size(); ++i) gpoll_[i].revents = static_cast<gushort>(fds[i].revents);
    bool handled = false;
    if (g_main_context_check(context, priority_, gpoll_.data(), static_cast<int>(gpoll_.size()))) {
      g_main_context_dispatch(context);
      handled = true;
    }
    // Balances the acquire in prepare(); without it the ownership count would grow with each wait
    // and no other thread could ever acquire the context.
    g_main_context_release(context);
    acquired_ = false;
    return handled;
  }

 private:
  bool acquired_ = false;
  gint priority_ = 0;
  std::vector<GPollFD> gpoll_;
};

// The GTK widget that shows a model window.
struct Widget {
  WidgetContent::Kind kind = WidgetContent::Kind::window;
  HWND window = nullptr;
  HWND parent = nullptr;
  GtkWidget *outer = nullptr;      // what is placed in the parent (or the top-level window)
  GtkWidget *container = nullptr;  // where children are placed (dialogs and windows)
  GtkWidget *view = nullptr;       // tree view, combo, label or image
  // Kept so that filling a list or combo can block the handler; 0 for kinds that report no
  // selection.
  gulong changed_handler = 0;
  bool shown_once = false;  // for tests and screenshots: the widget was on screen once
};

// The type word also carries the button set, so the icon bits are masked out before the
// comparison. No icon bits, or an unknown value, gives a box without an icon.
GtkMessageType message_type(UINT type) {
  switch (type & kMbIconMask) {
    case kMbIconError: return GTK_MESSAGE_ERROR;
    case kMbIconQuestion: return GTK_MESSAGE_QUESTION;
    case kMbIconWarning: return GTK_MESSAGE_WARNING;
    case kMbIconInformation: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// The underscore marks the mnemonic letter, which gtk_dialog_add_button understands.
const char *button_label(int id) {
  switch (id) {
    case kIdOk: return "_OK";
    case kIdCancel: return "_Cancel";
    case kIdAbort: return "_Abort";
    case kIdRetry: return "_Retry";
    case kIdIgnore: return "_Ignore";
    case kIdYes: return "_Yes";
    case kIdNo: return "_No";
    default: return "?";
  }
}

// Windows matches filter patterns without regard to case; GTK's patterns do: every letter
// becomes a class of both cases, and "*.*" is every file.
std::string case_blind(const std::wstring &pattern) {
  // Handled apart because GTK would take the dot literally and leave out names such as "Makefile".
  if (pattern == L"*.*") return "*";
  std::string out;
  for (wchar_t c : pattern) {
    if (std::iswalpha(static_cast<wint_t>(c)) && std::towlower(static_cast<wint_t>(c)) != std::towupper(static_cast<wint_t>(c))) {
      out += "[" + u8(std::wstring(1, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))))) +
             u8(std::wstring(1, static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))))) + "]";
    } else {
      out += u8(std::wstring(1, c));
    }
  }
  return out;
}

// Windows marks a menu mnemonic with "&" ("&&" for a literal one); GTK with "_".
std::string mnemonic_label(const std::wstring &text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') {
        out += L'&';
        // Skips the second "&" of the pair, which would otherwise be read as the start of a
        // mnemonic.
        ++i;
      } else {
        out += L'_';
      }
    } else if (text[i] == L'_') {
      out += L"__";
    } else {
      out += text[i];
    }
  }
  return u8(out);
}

// GTK hands over both the list and each string in it, so every name is freed once converted and
// the list nodes after the loop. An empty list is a null pointer, which gives an empty vector.
std::vector<std::wstring> chooser_paths(GtkFileChooser *chooser) {
  std::vector<std::wstring> paths;
  GSList *files = gtk_file_chooser_get_filenames(chooser);
  for (GSList *f = files; f != nullptr; f = f->next) {
    paths.push_back(wide(static_cast<const char *>(f->data)));
    g_free(f->data);
  }
  g_slist_free(files);
  return paths;
}

// Declared ahead because ClipboardText points to the service, while the service's methods create
// ClipboardText objects.
class GtkService;

// The text this process offers on CLIPBOARD, until GTK clears it (another owner, or new text).
struct ClipboardText {
  std::string bytes;
  GtkService *service;
  // Runs each time a program asks for the text, so the bytes must stay unchanged and alive until
  // clear(). The length is passed explicitly, so no terminator is relied on.
  static void get(GtkClipboard *, GtkSelectionData *data, guint, gpointer self) {
    const auto *held = static_cast<ClipboardText *>(self);
    gtk_selection_data_set_text(data, held->bytes.data(), static_cast<gint>(held->bytes.size()));
  }
  static void clear(GtkClipboard *, gpointer self);
};

class GtkService : public Service {
 public:
  const char *name() const override { return "gtk"; }
  PollSource &main_context() { return glib_; }

  // Null when the owner has no widget here or its widget is embedded in a parent; the dialog then
  // opens without a transient parent.
  GtkWindow *owner_window(HWND owner) {
    auto it = widgets_.find(owner);
    if (it == widgets_.end() || !GTK_IS_WINDOW(it->second.outer)) return nullptr;
    return GTK_WINDOW(it->second.outer);
  }

  int message_box(HWND owner, const std::wstring &text, const std::wstring &caption, UINT type) override {
    // The text is passed through "%s" because the function takes a printf format; a message such
    // as "100% done" would otherwise be parsed as one.
    GtkWidget *dialog = gtk_message_dialog_new(owner_window(owner), GTK_DIALOG_MODAL, message_type(type),
                                               GTK_BUTTONS_NONE, "%s", u8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), u8(caption).c_str());
    const std::vector<int> buttons = message_box_buttons(type);
    // The button ids double as GTK response ids, so the response can be returned without a lookup.
    for (int id : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), button_label(id), id);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[static_cast<std::size_t>(message_box_default_index(type))]);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // GTK's own responses, such as closing the window, are negative, so a positive value is one of
    // the button ids added above.
    if (response > 0) return response;
    // Closed without a button: Cancel where there is one, OK for a lone OK, else No.
    for (int id : buttons) {
      if (id == kIdCancel) return kIdCancel;
    }
    if (buttons.size() == 1) return buttons[0];
    return kIdNo;
  }

  // Cancel, closing the dialog and an accepted dialog without any path all give nullopt, so a
  // returned vector holds at least one path.
  std::optional<std::vector<std::wstring>> choose_file(const FileRequest &r) override {
    const GtkFileChooserAction action = r.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE;
    const std::string title = r.title.empty() ? (r.open ? "Open" : "Save As") : u8(r.title);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title.c_str(), owner_window(r.owner), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, r.open ? "_Open" : "_Save",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, r.open && r.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, !r.open && r.confirm_overwrite);
    const std::string folder = u8(r.folder);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!r.file_name.empty()) {
      // Opening selects an existing file and so needs a path, with "." standing in for an empty
      // folder; saving only fills in the name field, since the file need not exist yet.
      if (r.open) {
        gtk_file_chooser_select_filename(chooser, ((folder.empty() ? "." : folder) + "/" + u8(r.file_name)).c_str());
      } else {
        gtk_file_chooser_set_current_name(chooser, u8(r.file_name).c_str());
      }
    }
    for (const auto &f : r.filters) {
      GtkFileFilter *filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, u8(f.name).c_str());
      for (const auto &p : f.patterns) gtk_file_filter_add_pattern(filter, case_blind(p).c_str());
      // The chooser takes over the new filter's floating reference, so there is nothing to free
      // here.
      gtk_file_chooser_add_filter(chooser, filter);
    }
    std::optional<std::vector<std::wstring>> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      auto paths = chooser_paths(chooser);
      // The default extension goes on a name typed without one, as Windows does.
      if (!r.open && !r.default_extension.empty() && paths.size() == 1) {
        const std::wstring &p = paths[0];
        const auto slash = p.rfind(L'/');
        // The search for a dot starts at the last slash, so dots in folder names don't count. With
        // the default extension "txt", "/home/a.b/report" becomes "/home/a.b/report.txt", while
        // "/home/a.b/report.doc" stays as typed.
        if (p.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) paths[0] += L"." + r.default_extension;
      }
      if (!paths.empty()) chosen = std::move(paths);
    }
    gtk_widget_destroy(dialog);
    return chosen;
  }

  std::optional<std::wstring> choose_folder(const FolderRequest &r) override {
    GtkWidget *dialog = gtk_file_chooser_dialog_new(u8(r.prompt).c_str(), owner_window(r.owner),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);  // every choice has a path
    gtk_window_set_resizable(GTK_WINDOW(dialog), r.new_style);
    const std::string folder = u8(r.folder);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    std::optional<std::wstring> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      auto paths = chooser_paths(chooser);
      if (!paths.empty()) chosen = paths[0];
    }
    gtk_widget_destroy(dialog);
    return chosen;
  }

  // Returns nullopt on cancel, but an empty string when the user accepts an empty line, so the two
  // can be told apart.
  std::optional<std::wstring> run_dialog(const RunRequest &r) override {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(u8(r.title).c_str(), owner_window(r.owner), GTK_DIALOG_MODAL,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget *prompt = gtk_label_new(u8(r.prompt).c_str());
    gtk_label_set_xalign(GTK_LABEL(prompt), 0);
    GtkWidget *entry = gtk_entry_new();
    // Enter in the entry triggers the dialog's default response, which is the accept set above;
    // both calls are needed for that.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_size_request(entry, 320, -1);
    gtk_box_pack_start(GTK_BOX(area), prompt, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    std::optional<std::wstring> line;
    // The text belongs to the entry, so it is converted into its own string before the dialog is
    // destroyed.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) line = wide(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    return line;
  }

  // The text is offered as UTF-8 under every text target; false when the selection could not be
  // taken. The process serves it until another program's text replaces it.
  bool set_clipboard_text(const std::wstring &text) override {
    GtkTargetList *list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto *held = new ClipboardText{u8(text), this};
    // When this process already offers a text, GTK calls that text's clear() from within this
    // call, which resets served_ and deletes the old object. That is why served_ is set only
    // afterwards.
    const bool placed = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                                    static_cast<guint>(count), &ClipboardText::get, &ClipboardText::clear, held);
    gtk_target_table_free(targets, count);
    if (!placed) {
      // GTK ignores the callbacks when the selection could not be taken, so clear() won't run and
      // the object has to be deleted here.
      delete held;
      return false;
    }
    served_ = held;
    return true;
  }
  bool clipboard_served() override { return served_ != nullptr; }

  // Runs the main loop until the owner of the clipboard answers, so other GTK handlers can run
  // inside this call. A clipboard without text gives an empty string, not nullopt.
  std::optional<std::wstring> clipboard_text() override {
    gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::wstring out = wide(text);
    g_free(text);
    return out;
  }

  // The library serves the tray icon.
  bool tray_add(const TrayIcon &) override { return false; }
  bool tray_modify(const TrayIcon &) override { return false; }
  bool tray_delete(HWND, UINT) override { return false; }

  // The pointer stays valid while other windows are added or removed, because map nodes don't
  // move; it ends when this window's own entry is erased.
  Widget *find(HWND window) {
    auto it = widgets_.find(window);
    return it == widgets_.end() ? nullptr : &it->second;
  }

  // Null when the parent is unknown here or is a kind that can't hold children, such as a list or
  // label; callers then skip the positioning.
  GtkFixed *parent_container(HWND parent) {
    Widget *p = find(parent);
    return p != nullptr && p->container != nullptr ? GTK_FIXED(p->container) : nullptr;
  }

  // The rectangle is in screen coordinates for a top-level window and relative to the parent's
  // container otherwise. {10, 20, 210, 120} means position 10,20 and size 200 by 100; with a zero
  // or negative width or height only the position changes.
  void place(Widget &w, const RECT &rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (GTK_IS_WINDOW(w.outer)) {
      gtk_window_move(GTK_WINDOW(w.outer), rect.left, rect.top);
      if (width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(w.outer), width, height);
      return;
    }
    if (width > 0 && height > 0) gtk_widget_set_size_request(w.outer, width, height);
    if (GtkFixed *fixed = parent_container(w.parent)) gtk_fixed_move(fixed, w.outer, rect.left, rect.top);
  }

  // Only the outer widget is shown or hidden: its inner parts were shown when it was made, so a
  // hidden sub-form inside a shown dialog stays hidden.
  void show(Widget &w, bool visible) {
    gtk_widget_set_visible(w.outer, visible);
    w.shown_once = w.shown_once || visible;
  }

  // Like the other window calls below, returns false for a window that has no widget here and
  // changes nothing.
  bool window_place(HWND window, const RECT &rect) override {
    Widget *w = find(window);
    if (w == nullptr) return false;
    place(*w, rect);
    return true;
  }
  bool window_show(HWND window, bool visible) override {
    Widget *w = find(window);
    if (w == nullptr) return false;
    show(*w, visible);
    return true;
  }
  bool window_redraw(HWND window) override {
    Widget *w = find(window);
    if (w == nullptr) return false;
    gtk_widget_queue_draw(w->outer);
    return true;
  }
  // Also false for an embedded widget, since stacking applies to top-level windows only.
  bool window_keep_above(HWND window, bool above) override {
    Widget *w = find(window);
    if (w == nullptr || !GTK_IS_WINDOW(w->outer)) return false;
    gtk_window_set_keep_above(GTK_WINDOW(w->outer), above);
    return true;
  }

  // The handle is the signal data, not a Widget pointer, so the handler doesn't depend on where
  // the map entry is stored. An empty selection posts nothing. The returned rows and their paths
  // belong to this function and are freed in both cases.
  static void on_selection(GtkTreeSelection *selection, gpointer data) {
    HWND window = static_cast<HWND>(data);
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    if (rows != nullptr) {
      const gint *indices = gtk_tree_path_get_indices(static_cast<GtkTreePath *>(rows->data));
      if (indices != nullptr) post_message(window, kWmWidgetSelect, static_cast<WPARAM>(indices[0]), 0);
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  }
  static void on_combo(GtkComboBox *combo, gpointer data) {
    post_message(static_cast<HWND>(data), kWmWidgetSelect, static_cast<WPARAM>(gtk_combo_box_get_active(combo)), 0);
  }
  static gboolean on_close(GtkWidget *, GdkEvent *, gpointer data) {
    post_message(static_cast<HWND>(data), kWmWidgetClose, 0, 0);
    // TRUE stops GTK's default handling, which would destroy the window; the widget stays until
    // widget_destroy() is called.
    return TRUE;  // the model decides
  }

  // Builds the empty widget and its signal connections; fill() adds the content. The entry isn't
  // in the map yet, so only the parent can be looked up from here.
  Widget make(HWND window, const WidgetContent &c) {
    Widget w;
    w.kind = c.kind;
    w.window = window;
    w.parent = c.parent;
    switch (c.kind) {
      case WidgetContent::Kind::window:
      case WidgetContent::Kind::dialog:
        w.container = gtk_fixed_new();
        if (c.parent == nullptr) {
          w.outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
          gtk_container_add(GTK_CONTAINER(w.outer), w.container);
          g_signal_connect(w.outer, "delete-event", G_CALLBACK(on_close), window);
        } else {
          // An embedded dialog is just its container: placed in the parent's container and holding
          // its own children directly.
          w.outer = w.container;
        }
        break;
      case WidgetContent::Kind::list:
      case WidgetContent::Kind::list_box:
      case WidgetContent::Kind::tree: {
        w.view = gtk_tree_view_new();
        w.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(w.outer), w.view);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w.view), c.kind == WidgetContent::Kind::list);
        GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w.view));
        w.changed_handler = g_signal_connect(selection, "changed", G_CALLBACK(on_selection), window);
        break;
      }
      case WidgetContent::Kind::combo:
        w.view = w.outer = gtk_combo_box_text_new();
        w.changed_handler = g_signal_connect(w.view, "changed", G_CALLBACK(on_combo), window);
        break;
      case WidgetContent::Kind::label:
        w.view = w.outer = gtk_label_new("");
        break;
      case WidgetContent::Kind::image:
        w.view = w.outer = gtk_image_new();
        break;
    }
    if (w.container != nullptr && w.container != w.outer) gtk_widget_show(w.container);
    if (w.view != nullptr && w.view != w.outer) gtk_widget_show(w.view);
    // Turns the floating reference into one held by the service. If a parent is destroyed first,
    // GTK destroys the child with it, but this reference keeps the pointer valid for the child's
    // own widget_destroy().
    g_object_ref_sink(w.outer);
    if (c.parent != nullptr) {
      if (GtkFixed *fixed = parent_container(c.parent)) gtk_fixed_put(fixed, w.outer, c.rect.left, c.rect.top);
    }
    return w;
  }

  // Rebuilds columns and rows from the content on each call instead of comparing them with what is
  // shown. The order matters: block the handler, build the model, attach it, set the selection
  // mode, expand, select, scroll, unblock.
  void fill_list(Widget &w, const WidgetContent &c) {
    GtkTreeView *view = GTK_TREE_VIEW(w.view);
    const bool tree = c.kind == WidgetContent::Kind::tree;
    // A list without headings still gets one column; list boxes and trees have exactly one.
    const std::size_t columns = c.kind == WidgetContent::Kind::list ? std::max<std::size_t>(1, c.columns.size()) : 1;
    std::vector<GType> types(columns, G_TYPE_STRING);
    // Columns change rarely; rebuilding them keeps the view in step with any change.
    while (GtkTreeViewColumn *old = gtk_tree_view_get_column(view, 0)) gtk_tree_view_remove_column(view, old);
    for (std::size_t i = 0; i < columns; ++i) {
      const std::string heading = i < c.columns.size() ? u8(c.columns[i]) : "";
      GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
          heading.c_str(), gtk_cell_renderer_text_new(), "text", static_cast<gint>(i), nullptr);
      gtk_tree_view_column_set_resizable(column, TRUE);
      gtk_tree_view_append_column(view, column);
    }
    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    // Replacing the model and selecting rows emit "changed"; unblocked, each update from the model
    // would come back to it as if the user had made a selection.
    g_signal_handler_block(selection, w.changed_handler);
    GtkTreeModel *model = nullptr;
    std::vector<GtkTreePath *> selected, expanded;
    if (tree) {
      GtkTreeStore *store = gtk_tree_store_newv(static_cast<gint>(columns), types.data());
      std::vector<GtkTreeIter> parents;
      for (const auto &row : c.rows) {
        GtkTreeIter it;
        // Here parents is cut down to the row's ancestors, so its last entry is the direct parent.
        // For depths 0, 1, 1, 0 (A, B, C, D) it holds nothing for A, then A for B, A again for C,
        // and nothing for D. A depth may exceed the previous row's by at most one, as resize would
        // otherwise add iterators that name no row.
        parents.resize(static_cast<std::size_t>(row.depth));
        gtk_tree_store_append(store, &it, row.depth > 0 ? &parents.back() : nullptr);
        gtk_tree_store_set(store, &it, 0, row.cells.empty() ? "" : u8(row.cells[0]).c_str(), -1);
        // Selection and expansion are only noted as paths for now: they act on the view, which
        // doesn't have this model yet, and a row can't be expanded before its children are stored.
        if (row.selected) selected.push_back(gtk_tree_model_get_path(GTK_TREE_MODEL(store), &it));
        if (row.expanded) expanded.push_back(gtk_tree_model_get_path(GTK_TREE_MODEL(store), &it));
        parents.push_back(it);
      }
      model = GTK_TREE_MODEL(store);
    } else {
      GtkListStore *store = gtk_list_store_newv(static_cast<gint>(columns), types.data());
      int index = 0;
      for (const auto &row : c.rows) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        for (std::size_t i = 0; i < columns; ++i) {
          gtk_list_store_set(store, &it, static_cast<gint>(i), i < row.cells.size() ? u8(row.cells[i]).c_str() : "", -1);
        }
        if (row.selected || index == c.current) {
          // The current row counts as selected in a list box only; in a list it decides the scroll
          // position further down.
          if (row.selected || c.kind == WidgetContent::Kind::list_box) selected.push_back(gtk_tree_path_new_from_indices(index, -1));
        }
        ++index;
      }
      model = GTK_TREE_MODEL(store);
    }
    gtk_tree_view_set_model(view, model);
    // The view holds its own reference, so dropping this one makes the model go away when the view
    // gets another or is destroyed.
    g_object_unref(model);
    // Set before any row is selected, because single mode would keep just one of a list's selected
    // rows.
    gtk_tree_selection_set_mode(selection, c.kind == WidgetContent::Kind::list ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
    // The paths are in row order, so a parent is expanded before its children. This comes before
    // selecting, because a row inside a collapsed parent can't be selected.
    for (GtkTreePath *p : expanded) {
      gtk_tree_view_expand_row(view, p, FALSE);
      gtk_tree_path_free(p);
    }
    for (GtkTreePath *p : selected) {
      gtk_tree_selection_select_path(selection, p);
      gtk_tree_path_free(p);
    }
    if (c.kind == WidgetContent::Kind::list && c.current >= 0 && c.current < static_cast<int>(c.rows.size())) {
      GtkTreePath *top = gtk_tree_path_new_from_indices(c.current, -1);
      // Alignment 0 puts the current row at the top edge of the view rather than merely somewhere
      // in sight.
      gtk_tree_view_scroll_to_cell(view, top, nullptr, TRUE, 0, 0);
      gtk_tree_path_free(top);
    }
    g_signal_handler_unblock(selection, w.changed_handler);
  }

  // Expects a widget made for the same kind, since the view is cast by kind; widget_update()
  // ensures that. An embedded dialog has no title or stacking to set.
  void fill(Widget &w, const WidgetContent &c) {
    switch (c.kind) {
      case WidgetContent::Kind::window:
      case WidgetContent::Kind::dialog:
        if (GTK_IS_WINDOW(w.outer)) {
          gtk_window_set_title(GTK_WINDOW(w.outer), u8(c.text).c_str());
          gtk_window_set_keep_above(GTK_WINDOW(w.outer), c.keep_above);
        }
        break;
      case WidgetContent::Kind::list:
      case WidgetContent::Kind::list_box:
      case WidgetContent::Kind::tree:
        fill_list(w, c);
        break;
      case WidgetContent::Kind::combo: {
        // Emptying the combo and setting the active row both emit "changed", which would post
        // selection messages the user didn't cause.
        g_signal_handler_block(w.view, w.changed_handler);
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w.view));
        for (const auto &row : c.rows) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.view), u8(row.cells[0]).c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.view), c.current);
        g_signal_handler_unblock(w.view, w.changed_handler);
        break;
      }
      case WidgetContent::Kind::label:
        gtk_label_set_text(GTK_LABEL(w.view), u8(c.text).c_str());
        break;
      case WidgetContent::Kind::image: {
        const std::string image = u8(c.image);
        // A name with a slash is loaded as a file, and one without is looked up in the icon theme:
        // "/tmp/a.png" is a file, "dialog-warning" an icon.
        if (image.find('/') != std::string::npos) {
          gtk_image_set_from_file(GTK_IMAGE(w.view), image.c_str());
        } else {
          gtk_image_set_from_icon_name(GTK_IMAGE(w.view), image.c_str(), GTK_ICON_SIZE_DIALOG);
        }
        break;
      }
    }
  }

  // Creates or refreshes the widget from the full content. Filling and placing come before
  // showing, so a new window first appears with its content and position.
  bool widget_update(HWND window, const WidgetContent &content) override {
    auto it = widgets_.find(window);
    if (it != widgets_.end() && it->second.kind != content.kind) {
      widget_destroy(window);  // a static that went from text to image
      it = widgets_.end();
    }
    // The widget is made only when no entry exists, so signals are connected once per widget
    // however often it is updated.
    if (it == widgets_.end()) it = widgets_.emplace(window, make(window, content)).first;
    Widget &w = it->second;
    fill(w, content);
    place(w, content.rect);
    show(w, content.visible);
    return true;
  }

  void widget_destroy(HWND window) override {
    auto it = widgets_.find(window);
    if (it == widgets_.end()) return;
    // Copied out because erasing the entry destroys the Widget that holds it. With the entry gone
    // first, anything that runs during the destruction no longer finds the window.
    GtkWidget *outer = it->second.outer;
    widgets_.erase(it);
    gtk_widget_destroy(outer);
    // Drops the reference taken in make(); it must come last, as it may free the widget.
    g_object_unref(outer);
  }

  // Blocks in a nested GLib loop until the menu closes, then returns the id of the chosen item, or
  // 0 when the list is empty or the menu is dismissed.
  UINT popup_menu(HWND owner, const std::vector<MenuItem> &items, POINT where) override {
    if (items.empty()) return 0;
    struct Tracking {
      UINT chosen = 0;
      GMainLoop *loop = nullptr;
    } tracking;
    tracking.loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget *menu = build_menu(items, &tracking.chosen);
    // Swapped, so that the loop arrives as g_main_loop_quit's first argument. Quitting only marks
    // the loop to stop after the current dispatch, so an item's "activate" that follows in the
    // same dispatch still stores its id before the run returns.
    g_signal_connect_swapped(menu, "deactivate", G_CALLBACK(g_main_loop_quit), tracking.loop);
    if (GtkWindow *parent = owner_window(owner)) gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(parent), nullptr);
    gtk_widget_show_all(menu);
    GdkRectangle at{where.x, where.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    // If the menu could not be shown, no "deactivate" would come to end the loop, so it isn't
    // started.
    if (gtk_widget_get_visible(menu)) g_main_loop_run(tracking.loop);
    g_main_loop_unref(tracking.loop);
    // The items hold a pointer to tracking.chosen on this stack frame, so the menu must be gone
    // before the function returns.
    gtk_widget_destroy(menu);
    return tracking.chosen;
  }

  // Calls itself for submenus and passes the same target down, so a choice at any depth lands in
  // the one variable of popup_menu().
  static GtkWidget *build_menu(const std::vector<MenuItem> &items, UINT *chosen) {
    GtkWidget *menu = gtk_menu_new();
    for (const auto &item : items) {
      GtkWidget *entry = nullptr;
      if (item.separator) {
        entry = gtk_separator_menu_item_new();
      } else {
        const std::string label = mnemonic_label(item.text);
        entry = item.checked ? gtk_check_menu_item_new_with_mnemonic(label.c_str()) : gtk_menu_item_new_with_mnemonic(label.c_str());
        // Setting a check item active emits "activate". Because the handler is connected further
        // down, this doesn't count as a choice.
        if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), TRUE);
        gtk_widget_set_sensitive(entry, !item.disabled);
        if (!item.children.empty()) {
          // An item with a submenu gets no handler, so opening the submenu doesn't store an id.
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), build_menu(item.children, chosen));
        } else {
          // The id is stored in the pointer value itself, so there is no memory to free with the
          // item.
          g_object_set_data(G_OBJECT(entry), "hostkit-id", GUINT_TO_POINTER(item.id));
          g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem *self, gpointer target) {
                             *static_cast<UINT *>(target) = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(self), "hostkit-id"));
                           }),
                           chosen);
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    return menu;
  }

  // Screen coordinates of the pointer, or 0,0 when the display has no seat or the seat has no
  // pointer.
  POINT cursor_position() override {
    GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice *pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    gint x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return POINT{x, y};
  }

  // Compares first, so that clearing an older text can't unmark a newer one that is already being
  // served.
  void clipboard_cleared(const ClipboardText *held) {
    if (served_ == held) served_ = nullptr;
  }

 private:
  GlibSource glib_;
  std::map<HWND, Widget> widgets_;
  const ClipboardText *served_ = nullptr;  // the text on CLIPBOARD while this process owns it
};

// Defined after GtkService because it calls into the complete class. The service is told before
// the object is deleted, so served_ never keeps pointing to freed text.
void ClipboardText::clear(GtkClipboard *, gpointer self) {
  auto *held = static_cast<ClipboardText *>(self);
  held->service->clipboard_cleared(held);
  delete held;
}

}  // namespace
}  // namespace hostkit::platform::ui

extern "C" __attribute__((visibility("default"))) bool hostkit_ui_gtk_start(
    int version, const hostkit::platform::ui::GtkModuleHost *host, hostkit::platform::ui::GtkModule *out) {
  namespace ui = hostkit::platform::ui;
  // The version comes first: the layout of the host table and of the result is only relied on once
  // it matches. A refusal here leaves no failure text, unlike the display check below.
  if (version != ui::kGtkModuleVersion || host == nullptr || out == nullptr) return false;
  // Unlike gtk_init, this returns false without a usable display instead of ending the process, so
  // the caller gets a reason and can carry on.
  if (!gtk_init_check(nullptr, nullptr)) {
    out->failure = "GTK could not open the display";
    return false;
  }
  ui::g_host = host;
  auto *service = new ui::GtkService();  // lives as long as GTK does: until the process ends
  out->service = service;
  // Points into the service object, so it is valid exactly as long as the service is.
  out->main_context = &service->main_context();
  return true;
}
