#pragma once
// The scripted backend, for tests: every call is recorded with its arguments, and the calls that
// ask the user something take their answers from a queue that the test fills.
//
//   namespace ui = hostkit::platform::ui;
//   ui::ScriptedService script;
//   ui::ScopedService use(script);          // in force process-wide until `use` ends
//   script.answer(ui::kIdYes);              // the next question's answer
//   ... code under test ...
//   EXPECT_EQ(script.calls()[0].op, "message_box");
//
// Answers, popped in order by the asking calls (a wrong kind of answer throws std::logic_error,
// so a test that scripts the wrong thing fails loudly):
//   message_box   an int (the button); none queued: 0, as a box that cannot be shown
//   choose_file   a text or a list of texts (the paths), or Cancel(); none queued: cancelled
//   choose_folder a text (the folder), or Cancel(); none queued: cancelled
//   run_dialog    a text (the command line), or Cancel(); none queued: cancelled
//   popup_menu    an int (the command id); none queued: 0
//   tray_add      a bool; none queued: false (no notification area)
// The other calls take nothing from the queue: the clipboard is in-process, tray_modify and
// tray_delete answer whether the icon was added, window and widget operations answer true, and the cursor
// stands where set_cursor put it.
//
// Recorded arguments, as texts (numbers in decimal, flags as 0/1, HWNDs as %p):
//   message_box   owner, text, caption, type
//   choose_file   "open"/"save", multiple, confirm_overwrite, title, folder, file_name,
//                 default_extension, filters ("name|pattern;pattern" per filter, joined by "\n"), owner
//   choose_folder prompt, folder, new_style, owner
//   run_dialog    title, prompt, folder, owner
//   set_clipboard_text  text;   clipboard_text  (none)
//   tray_add/tray_modify  owner, id, callback_message, tip, icon_name;   tray_delete  owner, id
//   window_place  window, left, top, right, bottom;   window_show  window, visible
//   window_redraw window;   window_keep_above  window, above
//   widget_update window, kind (WidgetContent::Kind as a number), parent, visible, text, image,
//                 rows (one line per row: depth dots, cells joined by "|", " *" when selected)
//   widget_destroy window
//   popup_menu    owner, x, y, items (one line per item: depth dots, id, text, "-" for a separator)
//   cursor_position (none)
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/service.h"

namespace hostkit::platform::ui {

struct Cancel {};
using Answer = std::variant<Cancel, int, bool, std::wstring, std::vector<std::wstring>>;

struct Call {
  std::string op;
  std::vector<std::wstring> args;
};

class ScriptedService : public Service {
 public:
  const char *name() const override { return "scripted"; }

  void answer(Answer a);
  void answer(const wchar_t *text) { answer(Answer(std::wstring(text))); }
  void set_cursor(POINT where);
  std::vector<Call> calls() const;
  // The recorded calls of one operation, in order.
  std::vector<Call> calls(const std::string &op) const;
  std::size_t answers_left() const;
  void clear();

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
  void record(std::string op, std::vector<std::wstring> args);
  // The next answer, or nullopt when none is queued.
  std::optional<Answer> next();
  std::optional<std::wstring> text_answer(const char *op);

  mutable std::mutex lock_;
  std::vector<Call> calls_;
  std::deque<Answer> answers_;
  std::wstring clipboard_;
  std::set<std::pair<HWND, UINT>> icons_;
  POINT cursor_{0, 0};
};

}  // namespace hostkit::platform::ui
