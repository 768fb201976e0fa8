#pragma once
// The headless backend: what a program without a display gets. Choosers and the run dialog
// answer "nothing chosen"; a message box cannot be shown, so its caption and text go to standard
// error and it answers 0 (never a consent such as OK or Yes); the clipboard is in-process; there
// is no notification area and no window to operate on.
#include <mutex>
#include <string>

#include "platform/ui/service.h"

namespace hostkit::platform::ui {

class HeadlessService : public Service {
 public:
  const char *name() const override { return "headless"; }
  int message_box(HWND owner, const std::wstring &text, const std::wstring &caption, UINT type) override;
  std::optional<std::vector<std::wstring>> choose_file(const FileRequest &request) override;
  std::optional<std::wstring> choose_folder(const FolderRequest &request) override;
  std::optional<std::wstring> run_dialog(const RunRequest &request) override;
  bool set_clipboard_text(const std::wstring &text) override;
  std::optional<std::wstring> clipboard_text() override;
  bool tray_add(const TrayIcon &icon) override;
  bool tray_modify(const TrayIcon &icon) override;
  bool tray_delete(HWND owner, UINT id) override;
  bool window_place(HWND window, const RECT &rect) override;
  bool window_show(HWND window, bool visible) override;
  bool window_redraw(HWND window) override;
  bool window_keep_above(HWND window, bool above) override;
  bool widget_update(HWND window, const WidgetContent &content) override;
  void widget_destroy(HWND window) override;
  UINT popup_menu(HWND owner, const std::vector<MenuItem> &items, POINT where) override;
  POINT cursor_position() override;

 private:
  std::mutex clipboard_lock_;
  std::wstring clipboard_;
};

// What a box that cannot be shown writes to standard error: "caption: text" and a line end, in
// UTF-8, in one write to descriptor 2 (so no stdio stream's orientation matters).
void write_unshown_box(const std::wstring &caption, const std::wstring &text);

}  // namespace hostkit::platform::ui
