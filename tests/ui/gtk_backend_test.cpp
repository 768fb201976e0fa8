// The GTK backend under a private X server: the real dialogs, answered from a GTK timer as a user
// would; CLIPBOARD through the X selection with a second X client; pop-up menus; model windows
// shown as widgets and a screenshot of a small dialog.
#include <gtk/gtk.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <hostkit/compat/utf.h>
#include <hostkit/system.h>
#include <hostkit/ui.h>

#include "platform/ui/gtk_backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/service.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"
#include "x_clipboard_client.h"
#include "x_server.h"

namespace ui = hostkit::platform::ui;
using namespace std::chrono_literals;

namespace {

hostkit::test::XServer *g_x = nullptr;
ui::Service *g_gtk = nullptr;

// Answers a dialog from a GTK timer: `step` runs every 20 ms until it says it is done; past the
// patience it cancels every dialog so the blocked call returns and the test fails.
class Driver {
 public:
  explicit Driver(std::function<bool()> step) : step_(std::move(step)) {
    deadline_ = std::chrono::steady_clock::now() + hostkit::test::kPatience;
    id_ = g_timeout_add(20, &Driver::tick, this);
  }
  ~Driver() {
    if (!finished_) g_source_remove(id_);
  }
  bool done() const { return done_; }

 private:
  static gboolean tick(gpointer self_pointer) {
    auto *self = static_cast<Driver *>(self_pointer);
    if (self->step_()) {
      self->done_ = self->finished_ = true;
      return G_SOURCE_REMOVE;
    }
    if (std::chrono::steady_clock::now() < self->deadline_) return G_SOURCE_CONTINUE;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
      if (GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(w->data)))) gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_bin_get_child(GTK_BIN(w->data))));
    }
    g_list_free(windows);
    self->finished_ = true;
    return G_SOURCE_REMOVE;
  }
  std::function<bool()> step_;
  std::chrono::steady_clock::time_point deadline_;
  guint id_ = 0;
  bool done_ = false;
  bool finished_ = false;
};

GtkDialog *ShownDialog() {
  GtkDialog *found = nullptr;
  GList *windows = gtk_window_list_toplevels();
  for (GList *w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_DIALOG(w->data);
  }
  g_list_free(windows);
  return found;
}

GtkWindow *WindowTitled(const char *title) {
  GtkWindow *found = nullptr;
  GList *windows = gtk_window_list_toplevels();
  for (GList *w = windows; w != nullptr; w = w->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t != nullptr && std::strcmp(t, title) == 0) found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

template <class T>
void Collect(GtkWidget *root, GType type, std::vector<T *> &out) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) out.push_back(reinterpret_cast<T *>(root));
  if (GTK_IS_CONTAINER(root)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList *c = children; c != nullptr; c = c->next) Collect(GTK_WIDGET(c->data), type, out);
    g_list_free(children);
  }
}

// Pumps the UI thread (the message queue, which serves GLib) until `done` holds, bounded.
bool PumpUntil(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CPubFuncSys::Delay(10);
  }
  return true;
}

struct GtkBackend : ::testing::Test {
  static void SetUpTestSuite() {
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // GDK's probe of OpenGL loads and unloads the Mesa driver, whose allocations the leak
    // checker then cannot name; the tests draw nothing with GL.
    setenv("GDK_GL", "disable", 1);
    g_x = new hostkit::test::XServer();
    if (g_x->ok()) g_gtk = ui::make_gtk_service().release();
  }
  static void TearDownTestSuite() {
    // GTK cannot be shut down; its display is closed before the server goes, so nothing at exit
    // finds the connection broken.
    if (g_gtk != nullptr) gdk_display_close(gdk_display_get_default());
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(g_x != nullptr && g_x->ok()) << "Xvfb did not start";
    ASSERT_NE(g_gtk, nullptr) << "GTK did not start on the private display";
    use_.emplace(*g_gtk);
  }
  void TearDown() override { use_.reset(); }
  std::optional<ui::ScopedService> use_;
};

}  // namespace

TEST_F(GtkBackend, MessageBoxShowsTheKindsButtonsAndAnswersThePressedOne) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int default_button;
    int press;  // 0: the window's close button
    int answer;
  } cases[] = {
      {0x124, {6, 7}, 7, 6, 6},              // Yes/No, No default; Yes pressed
      {0x223, {6, 7, 2}, 2, 0, 2},           // Yes/No/Cancel closed: Cancel
      {0x40, {1}, 1, 0, 1},                  // OK closed: OK
      {0x24, {6, 7}, 6, 0, 7},               // Yes/No closed: No, never Yes
  };
  for (const auto &c : cases) {
    std::string title;
    bool buttons_right = false, default_right = false;
    Driver driver([&] {
      GtkDialog *d = ShownDialog();
      if (d == nullptr) return false;
      title = gtk_window_get_title(GTK_WINDOW(d));
      buttons_right = true;
      for (int id : {1, 2, 3, 4, 5, 6, 7}) {
        const bool has = gtk_dialog_get_widget_for_response(d, id) != nullptr;
        const bool wanted = std::find(c.buttons.begin(), c.buttons.end(), id) != c.buttons.end();
        buttons_right = buttons_right && has == wanted;
      }
      default_right = gtk_window_get_default_widget(GTK_WINDOW(d)) == gtk_dialog_get_widget_for_response(d, c.default_button);
      if (c.press != 0) {
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, c.press)));
      } else {
        gtk_window_close(GTK_WINDOW(d));
      }
      return true;
    });
    EXPECT_EQ(g_gtk->message_box(nullptr, L"删除记录？", L"系统提示", c.type), c.answer) << c.type;
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(title, "系统提示");
    EXPECT_TRUE(buttons_right) << c.type;
    EXPECT_TRUE(default_right) << c.type;
  }
}

TEST_F(GtkBackend, OpenChooserTakesSeveralFilesAndMatchesPatternsWithoutCase) {
  hostkit::test::TempDir dir;
  for (const char *name : {"a.TXT", "b.txt", "c.log"}) std::ofstream(dir / name) << name;
  ui::FileRequest r;
  r.multiple = true;
  r.folder = dir.wstr();
  r.title = L"Pick logs";
  r.filters = {{L"Text", {L"*.txt"}}, {L"All", {L"*.*"}}};
  bool text_matches_upper = false, text_skips_log = false, all_matches = false, overwrite_off = false;
  Driver driver([&] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(d);
    GSList *filters = gtk_file_chooser_list_filters(chooser);
    if (g_slist_length(filters) == 2) {
      auto matches = [&](int index, const char *name) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return gtk_file_filter_filter(GTK_FILE_FILTER(g_slist_nth_data(filters, index)), &info) != FALSE;
      };
      text_matches_upper = matches(0, "a.TXT");
      text_skips_log = !matches(0, "c.log");
      all_matches = matches(1, "README");
    }
    g_slist_free(filters);
    overwrite_off = !gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    // Everything the "Text" filter shows: both text files, whatever the case of their names.
    gtk_file_chooser_select_all(chooser);
    GSList *files = gtk_file_chooser_get_filenames(chooser);
    const guint count = g_slist_length(files);
    g_slist_free_full(files, g_free);
    if (count != 2) return false;
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
    return true;
  });
  const auto chosen = g_gtk->choose_file(r);
  ASSERT_TRUE(driver.done());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(std::set<std::wstring>(chosen->begin(), chosen->end()),
            (std::set<std::wstring>{(dir / "a.TXT").wstring(), (dir / "b.txt").wstring()}));
  EXPECT_TRUE(text_matches_upper);
  EXPECT_TRUE(text_skips_log);
  EXPECT_TRUE(all_matches);
  EXPECT_TRUE(overwrite_off);

  Driver cancel([&] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
    return true;
  });
  EXPECT_FALSE(g_gtk->choose_file(r).has_value());
  EXPECT_TRUE(cancel.done());
}

TEST_F(GtkBackend, SaveChooserConfirmsOverwriteAndStartsAtTheName) {
  hostkit::test::TempDir dir;
  ui::FileRequest r;
  r.open = false;
  r.folder = dir.wstr();
  r.file_name = L"Report.XML";
  bool confirms = false;
  std::string name;
  Driver driver([&] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(d);
    confirms = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    gchar *current = gtk_file_chooser_get_current_name(chooser);
    name = current != nullptr ? current : "";
    g_free(current);
    gchar *file = gtk_file_chooser_get_filename(chooser);
    const bool ready = file != nullptr && std::filesystem::path(file).parent_path() == dir.path();
    g_free(file);
    if (!ready) return false;
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
    return true;
  });
  const auto chosen = g_gtk->choose_file(r);
  ASSERT_TRUE(driver.done());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, std::vector<std::wstring>{(dir / "Report.XML").wstring()});
  EXPECT_TRUE(confirms);
  EXPECT_EQ(name, "Report.XML");
}

TEST_F(GtkBackend, FolderChooserAnswersTheChosenFolderThroughSelectFolderDlg) {
  hostkit::test::TempDir dir;
  std::filesystem::create_directories(dir / "start" / "inner");
  std::string title, opened_at;
  bool moved = false;
  // The user goes into the empty folder "inner" and presses Select: with nothing selected in the
  // list, the folder chooser answers the folder shown. (Selecting a row instead races with the
  // chooser's folder loading, which may replace the selection after the check below.)
  Driver driver([&] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(d);
    gchar *current = gtk_file_chooser_get_current_folder(chooser);
    const std::string folder = current != nullptr ? current : "";
    g_free(current);
    if (!moved) {
      if (folder.empty()) return false;  // the chooser has not taken its initial folder yet
      title = gtk_window_get_title(GTK_WINDOW(d));
      opened_at = folder;
      moved = gtk_file_chooser_set_current_folder(chooser, (dir / "start" / "inner").c_str()) != FALSE;
      return false;
    }
    if (folder != (dir / "start" / "inner").string()) return false;
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
    return true;
  });
  CString result;
  ASSERT_EQ(CPubFuncWinDlg::SelectFolderDlg(&result, (dir.wstr() + L"/start/").c_str(), 1), 1);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(result, CString(((dir / "start" / "inner").wstring() + L"/").c_str()));
  EXPECT_EQ(title, "请选择目录");
  EXPECT_EQ(opened_at, (dir / "start").string());  // the initial folder, its trailing "/" removed
}

TEST_F(GtkBackend, RunDialogReturnsTheTypedLine) {
  std::string prompt;
  Driver driver([&] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    std::vector<GtkEntry *> entries;
    Collect(GTK_WIDGET(d), GTK_TYPE_ENTRY, entries);
    std::vector<GtkLabel *> labels;
    Collect(gtk_dialog_get_content_area(d), GTK_TYPE_LABEL, labels);
    if (entries.size() != 1 || labels.empty()) return false;
    prompt = gtk_label_get_text(labels[0]);
    gtk_entry_set_text(entries[0], "echo \"two words\"");
    gtk_widget_activate(GTK_WIDGET(entries[0]));  // Return in the entry: the default (OK)
    return true;
  });
  ui::RunRequest r;
  r.title = L"运行";
  r.prompt = L"请输入程序名称";
  EXPECT_EQ(g_gtk->run_dialog(r), std::optional<std::wstring>(L"echo \"two words\""));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(prompt, "请输入程序名称");
}

TEST_F(GtkBackend, ClipboardRoundTripsThroughTheXSelection) {
  // Out: CClipboard puts the text on CLIPBOARD; another client reads it while this thread serves
  // the selection in its message waits.
  ASSERT_EQ(CClipboard::SetText(L"剪贴板 → other program"), 1);
  EXPECT_TRUE(hostkit::ui::ClipboardServedByThisProcess());  // pasteable while this process serves it
  std::atomic<bool> finished{false};
  std::optional<std::string> pasted;
  std::thread reader([&] { pasted = hostkit::test::ReadClipboardAsAnotherClient(g_x->display(), finished); });
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
  reader.join();
  EXPECT_EQ(pasted, std::optional<std::string>("剪贴板 → other program"));

  // In: another client owns CLIPBOARD; GetText reads its text.
  std::atomic<bool> owned{false}, stop{false};
  std::thread owner([&] { hostkit::test::OwnClipboardAsAnotherClient(g_x->display(), "from another client, 第二", owned, stop); });
  ASSERT_TRUE(hostkit::test::WaitUntil([&] { return owned.load(); }));
  EXPECT_EQ(CClipboard::GetText(), L"from another client, 第二");
  // The other client's text replaced this process's: nothing is left to serve.
  EXPECT_TRUE(PumpUntil([] { return !hostkit::ui::ClipboardServedByThisProcess(); }));
  stop = true;
  owner.join();
}

TEST_F(GtkBackend, PopupMenuAnswersTheActivatedCommand) {
  ui::MenuItem open{41, L"&Open", false, false, false, {}};
  ui::MenuItem separator;
  separator.separator = true;
  ui::MenuItem quit{42, L"&Quit", false, false, false, {}};
  std::vector<std::string> labels;
  Driver driver([&] {
    GtkMenuShell *menu = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
      GtkWidget *child = gtk_bin_get_child(GTK_BIN(w->data));
      if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) menu = GTK_MENU_SHELL(child);
    }
    g_list_free(windows);
    if (menu == nullptr) return false;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget *last = nullptr;
    for (GList *i = items; i != nullptr; i = i->next) {
      const char *label = GTK_IS_SEPARATOR_MENU_ITEM(i->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      labels.push_back(label != nullptr ? label : "");
      last = GTK_WIDGET(i->data);
    }
    g_list_free(items);
    gtk_menu_shell_activate_item(menu, last, TRUE);
    return true;
  });
  EXPECT_EQ(g_gtk->popup_menu(nullptr, {open, separator, quit}, POINT{100, 100}), 42u);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(labels, (std::vector<std::string>{"_Open", "-", "_Quit"}));
}

namespace {

// A small dialog like the tour's: report rows, a sub-form switcher and the version box.
struct ReportDialog : CDialog {
  CListCtrl rows;
  CComboBox switcher;
  CSubFormCollection forms;
  CListBox *version_box = nullptr;
  std::vector<int> switched_to;
  BOOL OnInitDialog() override {
    rows.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 390, 150), this, 1);
    for (int c = 0; c < 5; ++c) rows.InsertColumn(c, (L"Column " + std::to_wstring(c)).c_str());
    for (int r = 0; r < 3; ++r) {
      rows.InsertItem(r, std::to_wstring(r).c_str());
      for (int c = 1; c < 5; ++c) rows.SetItemText(r, c, (L"cell " + std::to_wstring(r) + L"." + std::to_wstring(c)).c_str());
    }
    switcher.Create(WS_CHILD | WS_VISIBLE, CRect(10, 160, 200, 190), this, 2);
    switcher.AddString(L"Version");
    switcher.AddString(L"Notes");
    CRect area(10, 200, 390, 290);
    ClientToScreen(&area);
    forms.SetRelPos(area);
    auto *version = new CDialog;
    forms.CreateSubForm(version, 201, this);
    version_box = new CListBox;
    version_box->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 380, 80), version, 3);
    VerisonInfo info;
    info.SetVerisonInfo(L"1.0.0.1", L"2026-12-23");
    info.BindListBox(version_box);
    auto *notes = new CDialog;
    forms.CreateSubForm(notes, 201, this);
    switcher.SetCurSel(0);
    forms.ShowSubForm(0);
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND && (wparam >> 16) == CBN_SELCHANGE && (wparam & 0xFFFF) == 2) {
      switched_to.push_back(switcher.GetCurSel());
      forms.ShowSubForm(switcher.GetCurSel());
    }
    return CDialog::WindowProc(message, wparam, lparam);
  }
  ~ReportDialog() override { delete version_box; }
};

// Distinct colours in a picture: a blank or one-colour window has one.
std::size_t Colours(GdkPixbuf *picture) {
  std::set<std::uint32_t> seen;
  const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar *pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar *p = pixels + y * stride + x * channels;
      seen.insert(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
    }
  }
  return seen.size();
}

}  // namespace

TEST_F(GtkBackend, ModelWindowsShowAsWidgetsInStepWithTheirModels) {
  hostkit::ui::SetDialogResource(200, L"hostkit report", 400, 300);
  hostkit::ui::SetDialogResource(201, L"", 380, 80);
  ReportDialog dialog;
  ASSERT_TRUE(dialog.Create(200));
  dialog.MoveWindow(20, 20, 400, 300);
  dialog.ShowWindow(SW_SHOW);
  GtkWindow *window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    window = WindowTitled("hostkit report");
    return window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window));
  }));

  // The list shows the model's rows and cells.
  std::vector<GtkTreeView *> views;
  Collect(GTK_WIDGET(window), GTK_TYPE_TREE_VIEW, views);
  ASSERT_EQ(views.size(), 2u);  // the report list and the version box (the other sub-form is empty)
  GtkTreeModel *model = gtk_tree_view_get_model(views[0]);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 3);
  EXPECT_EQ(gtk_tree_model_get_n_columns(model), 5);
  GtkTreeIter it;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &it, nullptr, 2));
  gchar *cell = nullptr;
  gtk_tree_model_get(model, &it, 4, &cell, -1);
  EXPECT_STREQ(cell, "cell 2.4");
  g_free(cell);
  dialog.rows.SetItemText(2, 4, L"changed");  // a change of the model reaches the widget
  model = gtk_tree_view_get_model(views[0]);
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &it, nullptr, 2));
  gtk_tree_model_get(model, &it, 4, &cell, -1);
  EXPECT_STREQ(cell, "changed");
  g_free(cell);

  // The version box lists its two lines, version first.
  model = gtk_tree_view_get_model(views[1]);
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &it, nullptr, 0));
  gtk_tree_model_get(model, &it, 0, &cell, -1);
  EXPECT_STREQ(cell, "Verison  : 1.0.0.1");
  g_free(cell);

  // The user picks "Notes" in the switcher: the model follows and the dialog switches forms.
  std::vector<GtkComboBox *> combos;
  Collect(GTK_WIDGET(window), GTK_TYPE_COMBO_BOX, combos);
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(gtk_combo_box_get_active(combos[0]), 0);
  gtk_combo_box_set_active(combos[0], 1);
  ASSERT_TRUE(PumpUntil([&] { return !dialog.switched_to.empty(); }));
  EXPECT_EQ(dialog.switched_to, std::vector<int>{1});
  EXPECT_EQ(dialog.switcher.GetCurSel(), 1);
  EXPECT_FALSE(dialog.forms.GetForm(0)->IsWindowVisible());
  EXPECT_TRUE(dialog.forms.GetForm(1)->IsWindowVisible());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(views[1])) && gtk_widget_is_drawable(GTK_WIDGET(views[1])));
  dialog.switcher.SetCurSel(0);
  dialog.forms.ShowSubForm(0);

  // A screenshot of the dialog, kept as a test artifact and checked to show something.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_is_drawable(GTK_WIDGET(views[1])); }));
  CPubFuncSys::Delay(50);  // let a frame be drawn; the check below does not rely on it
  GdkPixbuf *picture = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    if (picture != nullptr) g_object_unref(picture);
    GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(window));
    picture = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    return picture != nullptr && Colours(picture) > 8;
  }));
  const std::filesystem::path artifacts = std::filesystem::current_path() / "artifacts";
  std::filesystem::create_directories(artifacts);
  EXPECT_TRUE(gdk_pixbuf_save(picture, (artifacts / "report_dialog.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);

  // Closing the window asks the model, which ends the dialog.
  gtk_window_close(window);
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowVisible(); }));
}

TEST_F(GtkBackend, KeepAboveAndTheUnknownWindow) {
  hostkit::ui::SetDialogResource(210, L"above", 100, 80);
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(210));
  dialog.ModifyStyleEx(0, WS_EX_TOPMOST);
  EXPECT_TRUE(g_gtk->window_keep_above(dialog.m_hWnd, true));
  HWND__ stranger{};
  EXPECT_FALSE(g_gtk->window_keep_above(&stranger, true));
  EXPECT_FALSE(g_gtk->window_show(&stranger, true));
}

TEST_F(GtkBackend, CallsFromAnotherThreadGetTheHeadlessAnswers) {
  std::optional<std::vector<std::wstring>> chosen{std::vector<std::wstring>{L"x"}};
  int answer = -1;
  std::thread other([&] {
    chosen = g_gtk->choose_file(ui::FileRequest{});
    answer = g_gtk->message_box(nullptr, L"from a worker", L"系统提示", 0x21);
  });
  other.join();
  EXPECT_FALSE(chosen.has_value());
  EXPECT_EQ(answer, 0);
}

// The GTK half is a module beside the library (for this program, which links the static
// library, beside the program). Without it, or from a folder that is not absolute, there is no
// GTK backend, the service goes headless, and the reason says which.
TEST_F(GtkBackend, TheModuleComesFromTheLibrarysOwnFolderOnly) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ui::gtk_module_folder(), program.parent_path().string());
  ASSERT_TRUE(std::filesystem::exists(program.parent_path() / "libhostkit-ui-gtk.so.0"));

  hostkit::test::TempDir empty;
  hostkit::test::TempDir broken;
  std::ofstream(broken / "libhostkit-ui-gtk.so.0") << "not a shared object";
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(program.parent_path());
  struct Case {
    std::string folder;
    const char *reason;
  } cases[] = {
      {empty.str(), "could not be loaded"},
      {broken.str(), "could not be loaded"},
      {".", "is not known"},  // the real module, named relative to the current folder: refused
      {"", "is not known"},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(ui::make_gtk_service(c.folder, &why), nullptr) << c.folder;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.folder << ": " << why;
  }
  std::filesystem::current_path(before);
}

// Descriptors without close-on-exec, by number and what they name.
std::map<int, std::string> InheritableDescriptors() {
  std::map<int, std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd <= STDERR_FILENO || flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    std::error_code ec;
    found[fd] = std::filesystem::read_symlink(entry.path(), ec).string();
  }
  return found;
}
// What this program was handed by whoever started it (before GTK or the tests ran).
const std::map<int, std::string> g_inherited_at_start = InheritableDescriptors();

// A child that the host starts itself (fork and exec, not the library's spawn) must not inherit
// GTK's X connection, GLib's wake-up descriptors or the module's file: every descriptor opened
// once GTK has shown a box and served the clipboard is close-on-exec.
TEST_F(GtkBackend, EveryDescriptorIsCloseOnExecOnceGtkRuns) {
  Driver driver([] {
    GtkDialog *d = ShownDialog();
    if (d == nullptr) return false;
    gtk_dialog_response(d, ui::kIdOk);
    return true;
  });
  EXPECT_EQ(g_gtk->message_box(nullptr, L"text", L"caption", 0), ui::kIdOk);
  ASSERT_TRUE(g_gtk->set_clipboard_text(L"close-on-exec"));
  EXPECT_EQ(g_gtk->clipboard_text(), std::optional<std::wstring>(L"close-on-exec"));

  std::map<int, std::string> opened = InheritableDescriptors();
  for (const auto &[fd, name] : g_inherited_at_start) opened.erase(fd);
  EXPECT_EQ(opened, (std::map<int, std::string>{}));
}
