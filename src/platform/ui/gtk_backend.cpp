// The GTK backend as the library sees it: the GTK module (gtk_module.h) loaded from the library's
// own folder, behind the calls that must not reach GTK. GTK runs on the thread that started it
// (the host's UI thread): calls from other threads get the headless answers. The tray icon is a
// StatusNotifierItem over sd-bus (status_notifier.h), which needs no GTK, and paths go through the
// drive map before the choosers see them.
#include "platform/ui/gtk_backend.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <thread>

#include <hostkit/compat/utf.h>

#include "platform/files/file.h"
#include "platform/files/path.h"
#include "platform/ui/gtk_module.h"
#include "platform/ui/headless.h"
#include "platform/ui/status_notifier.h"

namespace hostkit::platform::ui {
namespace {

const GtkModuleHost kHost{&compat::to_utf8, &compat::from_utf8, &post_message};

// A path as the file system takes it (Windows separators and drive prefixes allowed); one that
// names nothing here gives "", which the choosers ignore.
std::wstring native_folder(const std::wstring &path) {
  return compat::from_utf8(files::to_linux(path).value_or(std::string()));
}

class GtkService : public Service {
 public:
  explicit GtkService(const GtkModule &module)
      : gtk_(*module.service), main_context_(module.main_context), thread_(std::this_thread::get_id()) {
    add_poll_source(main_context_);
  }
  ~GtkService() override { remove_poll_source(main_context_); }
  const char *name() const override { return "gtk"; }

  int message_box(HWND owner, const std::wstring &text, const std::wstring &caption, UINT type) override {
    if (!on_ui_thread()) return headless_.message_box(owner, text, caption, type);
    return gtk_.message_box(owner, text, caption, type);
  }
  std::optional<std::vector<std::wstring>> choose_file(const FileRequest &request) override {
    if (!on_ui_thread()) return std::nullopt;
    FileRequest native = request;
    native.folder = native_folder(request.folder);
    return gtk_.choose_file(native);
  }
  std::optional<std::wstring> choose_folder(const FolderRequest &request) override {
    if (!on_ui_thread()) return std::nullopt;
    FolderRequest native = request;
    native.folder = native_folder(request.folder);
    return gtk_.choose_folder(native);
  }
  std::optional<std::wstring> run_dialog(const RunRequest &request) override {
    return on_ui_thread() ? gtk_.run_dialog(request) : std::nullopt;
  }
  bool set_clipboard_text(const std::wstring &text) override { return on_ui_thread() && gtk_.set_clipboard_text(text); }
  std::optional<std::wstring> clipboard_text() override {
    return on_ui_thread() ? gtk_.clipboard_text() : std::nullopt;
  }
  bool clipboard_served() override { return on_ui_thread() && gtk_.clipboard_served(); }
  bool tray_add(const TrayIcon &icon) override { return on_ui_thread() && tray_.add(icon); }
  bool tray_modify(const TrayIcon &icon) override { return on_ui_thread() && tray_.modify(icon); }
  bool tray_delete(HWND owner, UINT id) override { return on_ui_thread() && tray_.remove(owner, id); }
  bool window_place(HWND window, const RECT &rect) override { return on_ui_thread() && gtk_.window_place(window, rect); }
  bool window_show(HWND window, bool visible) override { return on_ui_thread() && gtk_.window_show(window, visible); }
  bool window_redraw(HWND window) override { return on_ui_thread() && gtk_.window_redraw(window); }
  bool window_keep_above(HWND window, bool above) override {
    return on_ui_thread() && gtk_.window_keep_above(window, above);
  }
  bool widget_update(HWND window, const WidgetContent &content) override {
    return on_ui_thread() && gtk_.widget_update(window, content);
  }
  void widget_destroy(HWND window) override {
    if (on_ui_thread()) gtk_.widget_destroy(window);
  }
  UINT popup_menu(HWND owner, const std::vector<MenuItem> &items, POINT where) override {
    return on_ui_thread() ? gtk_.popup_menu(owner, items, where) : 0;
  }
  POINT cursor_position() override { return on_ui_thread() ? gtk_.cursor_position() : POINT{0, 0}; }

 private:
  bool on_ui_thread() const { return std::this_thread::get_id() == thread_; }

  Service &gtk_;
  PollSource *main_context_;
  std::thread::id thread_;
  HeadlessService headless_;
  StatusNotifierTray tray_;
};

}  // namespace

std::string gtk_module_folder() {
  static const char anchor = 0;
  Dl_info info{};
  link_map *map = nullptr;
  std::string object;
  if (::dladdr1(&anchor, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    object = map->l_name;
  } else {
    object = files::executable_path();  // the program itself holds this code
  }
  const auto slash = object.rfind('/');
  return slash == std::string::npos ? std::string() : object.substr(0, slash);
}

std::unique_ptr<Service> make_gtk_service(std::string *why) { return make_gtk_service(gtk_module_folder(), why); }

std::unique_ptr<Service> make_gtk_service(const std::string &folder, std::string *why) {
  auto refuse = [why](std::string reason) -> std::unique_ptr<Service> {
    if (why != nullptr) *why = std::move(reason);
    return nullptr;
  };
  // Never a folder relative to wherever the process happens to stand.
  if (folder.empty() || folder[0] != '/') {
    return refuse("the folder of the GTK module " + std::string(kGtkModuleFile) + " is not known (\"" + folder + "\")");
  }
  const std::string path = folder + "/" + kGtkModuleFile;
  // Never unloaded: GLib and GTK cannot be, once loaded.
  void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    const char *error = ::dlerror();
    return refuse("the GTK module could not be loaded: " + std::string(error != nullptr ? error : path));
  }
  void *entry = ::dlsym(module, kGtkModuleEntry);
  if (entry == nullptr) return refuse(path + " is not the GTK module (it has no " + kGtkModuleEntry + ")");
  GtkModuleStart start = nullptr;
  std::memcpy(&start, &entry, sizeof start);
  GtkModule started;
  if (!start(kGtkModuleVersion, &kHost, &started) || started.service == nullptr || started.main_context == nullptr) {
    if (started.failure == nullptr) return refuse(path + " is the GTK module of another build");
    return refuse(started.failure);
  }
  return std::make_unique<GtkService>(started);
}

}  // namespace hostkit::platform::ui
