/*
 * Answers the UI service for a process with no display. Calls that would need a user or a window
 * return at once with an empty, false or zero result. The state kept between calls is one
 * clipboard string, guarded by its own mutex because callers may be on different threads.
 */
#include "platform/ui/headless.h"

#include <unistd.h>

#include <cerrno>

#include <hostkit/compat/utf.h>

namespace hostkit::platform::ui {

void write_unshown_box(const std::wstring &caption, const std::wstring &text) {
  // An empty caption drops the separator too: "Setup" and "Disk full" give "Setup: Disk full",
  // while "Disk full" alone stays as it is.
  std::string line = compat::to_utf8(caption.empty() ? text : caption + L": " + text);
  line += '\n';
  const char *at = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, at, left);
    // A signal that interrupts the write before any byte went out only repeats it; any other
    // failure drops the rest, since there is nowhere left to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

int HeadlessService::message_box(HWND, const std::wstring &text, const std::wstring &caption, UINT) {
  write_unshown_box(caption, text);
  return 0;
}

std::optional<std::vector<std::wstring>> HeadlessService::choose_file(const FileRequest &) { return std::nullopt; }
std::optional<std::wstring> HeadlessService::choose_folder(const FolderRequest &) { return std::nullopt; }
std::optional<std::wstring> HeadlessService::run_dialog(const RunRequest &) { return std::nullopt; }

bool HeadlessService::set_clipboard_text(const std::wstring &text) {
  std::lock_guard<std::mutex> hold(clipboard_lock_);
  clipboard_ = text;
  return true;
}

std::optional<std::wstring> HeadlessService::clipboard_text() {
  std::lock_guard<std::mutex> hold(clipboard_lock_);
  // The copy is made before the lock is released. Before the first set this is an empty string,
  // not nullopt.
  return clipboard_;
}

bool HeadlessService::tray_add(const TrayIcon &) { return false; }
bool HeadlessService::tray_modify(const TrayIcon &) { return false; }
bool HeadlessService::tray_delete(HWND, UINT) { return false; }
bool HeadlessService::window_place(HWND, const RECT &) { return false; }
bool HeadlessService::window_show(HWND, bool) { return false; }
bool HeadlessService::window_redraw(HWND) { return false; }
bool HeadlessService::window_keep_above(HWND, bool) { return false; }
bool HeadlessService::widget_update(HWND, const WidgetContent &) { return false; }
void HeadlessService::widget_destroy(HWND) {}
UINT HeadlessService::popup_menu(HWND, const std::vector<MenuItem> &, POINT) { return 0; }
POINT HeadlessService::cursor_position() { return POINT{0, 0}; }

}  // namespace hostkit::platform::ui
