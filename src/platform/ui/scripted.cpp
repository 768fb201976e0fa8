/*
 * Answers UI calls without a screen. Each operation first records its name and its arguments as
 * texts, then replies from the answer queue, from in-process state (clipboard, added icons,
 * cursor) or with a fixed result. Nothing here waits for an answer, so a test has to queue it
 * before the call that asks. One mutex guards the shared state, and no method holds it while
 * calling record() or next(), which lock it themselves.
 */
#include "platform/ui/scripted.h"

#include <cwchar>
#include <stdexcept>

namespace hostkit::platform::ui {
namespace {

std::wstring num(long long v) { return std::to_wstring(v); }
std::wstring flag(bool v) { return v ? L"1" : L"0"; }
// The text of %p is the C library's own, so an expected handle should be formatted the same way.
// With 64-bit pointers, "0x" and 16 digits fit well within the 32 characters.
std::wstring handle(const void *p) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%p", p);
  return buffer;
}

// Walks the menu depth first, writing an entry before its children, which get one dot more. Entry
// 5 "File" with child 6 "Open" gives "5 File\n.6 Open\n". The disabled and checked flags are not
// part of the listing.
void list_items(const std::vector<MenuItem> &items, int depth, std::wstring &out) {
  for (const auto &item : items) {
    out += std::wstring(static_cast<std::size_t>(depth), L'.');
    out += item.separator ? L"-" : num(item.id) + L" " + item.text;
    out += L"\n";
    list_items(item.children, depth + 1, out);
  }
}

// Being noreturn lets value-returning callers end with this call instead of a return statement.
[[noreturn]] void wrong_answer(const char *op) {
  throw std::logic_error(std::string("scripted UI: the queued answer does not fit ") + op);
}

}  // namespace

void ScriptedService::answer(Answer a) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.push_back(std::move(a));
}

void ScriptedService::set_cursor(POINT where) {
  std::lock_guard<std::mutex> hold(lock_);
  cursor_ = where;
}

std::vector<Call> ScriptedService::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Hands out copies, so the result stays valid and unchanged while further calls are recorded.
std::vector<Call> ScriptedService::calls(const std::string &op) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Call> out;
  for (const auto &c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::size_t ScriptedService::answers_left() const {
  std::lock_guard<std::mutex> hold(lock_);
  return answers_.size();
}

// Clipboard, icons and cursor keep their state: tray_modify still answers true for an icon added
// before the clear.
void ScriptedService::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
  answers_.clear();
}

// The caller must not hold lock_, because std::mutex cannot be locked twice by one thread.
void ScriptedService::record(std::string op, std::vector<std::wstring> args) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(Call{std::move(op), std::move(args)});
}

std::optional<Answer> ScriptedService::next() {
  std::lock_guard<std::mutex> hold(lock_);
  if (answers_.empty()) return std::nullopt;
  // Moved out before pop_front destroys the element it came from.
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

// An empty queue and Cancel both become nullopt, while a queued empty text is returned as a text.
// An answer of another kind has already been popped when the exception leaves.
std::optional<std::wstring> ScriptedService::text_answer(const char *op) {
  const auto a = next();
  if (!a || std::holds_alternative<Cancel>(*a)) return std::nullopt;
  if (const auto *text = std::get_if<std::wstring>(&*a)) return *text;
  wrong_answer(op);
}

int ScriptedService::message_box(HWND owner, const std::wstring &text, const std::wstring &caption, UINT type) {
  record("message_box", {handle(owner), text, caption, num(type)});
  const auto a = next();
  if (!a) return 0;
  // The variant keeps int and bool apart, so a queued true does not pass for button 1; it throws,
  // as Cancel does here.
  if (const int *button = std::get_if<int>(&*a)) return *button;
  wrong_answer("message_box");
}

std::optional<std::vector<std::wstring>> ScriptedService::choose_file(const FileRequest &r) {
  std::wstring filters;
  for (const auto &f : r.filters) {
    // Each filter adds at least its "|", so an empty text means the first filter. XML {"*.xml"}
    // and All {"*.*", "*"} give "XML|*.xml\nAll|*.*;*".
    if (!filters.empty()) filters += L"\n";
    filters += f.name + L"|";
    for (std::size_t i = 0; i < f.patterns.size(); ++i) filters += (i ? L";" : L"") + f.patterns[i];
  }
  record("choose_file", {r.open ? L"open" : L"save", flag(r.multiple), flag(r.confirm_overwrite), r.title, r.folder,
                         r.file_name, r.default_extension, filters, handle(r.owner)});
  const auto a = next();
  if (!a || std::holds_alternative<Cancel>(*a)) return std::nullopt;
  // A single text becomes a list of one. Neither form is checked against r.multiple or r.open.
  if (const auto *one = std::get_if<std::wstring>(&*a)) return std::vector<std::wstring>{*one};
  if (const auto *many = std::get_if<std::vector<std::wstring>>(&*a)) return *many;
  wrong_answer("choose_file");
}

std::optional<std::wstring> ScriptedService::choose_folder(const FolderRequest &r) {
  record("choose_folder", {r.prompt, r.folder, flag(r.new_style), handle(r.owner)});
  return text_answer("choose_folder");
}

std::optional<std::wstring> ScriptedService::run_dialog(const RunRequest &r) {
  record("run_dialog", {r.title, r.prompt, r.folder, handle(r.owner)});
  return text_answer("run_dialog");
}

bool ScriptedService::set_clipboard_text(const std::wstring &text) {
  record("set_clipboard_text", {text});
  std::lock_guard<std::mutex> hold(lock_);
  clipboard_ = text;
  return true;
}

std::optional<std::wstring> ScriptedService::clipboard_text() {
  record("clipboard_text", {});
  std::lock_guard<std::mutex> hold(lock_);
  // Empty until a text has been set; this backend does not answer nullopt.
  return clipboard_;
}

bool ScriptedService::tray_add(const TrayIcon &icon) {
  record("tray_add", {handle(icon.owner), num(icon.id), num(icon.callback_message), icon.tip, icon.icon_name});
  const auto a = next();
  bool added = false;
  if (a) {
    const bool *ok = std::get_if<bool>(&*a);
    // wrong_answer does not return, so the dereference below is reached only with a bool.
    if (ok == nullptr) wrong_answer("tray_add");
    added = *ok;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Only an accepted icon enters the set that tray_modify and tray_delete consult. Adding the same
  // owner and id again leaves one entry.
  if (added) icons_.insert({icon.owner, icon.id});
  return added;
}

bool ScriptedService::tray_modify(const TrayIcon &icon) {
  record("tray_modify", {handle(icon.owner), num(icon.id), num(icon.callback_message), icon.tip, icon.icon_name});
  std::lock_guard<std::mutex> hold(lock_);
  return icons_.count({icon.owner, icon.id}) != 0;
}

bool ScriptedService::tray_delete(HWND owner, UINT id) {
  record("tray_delete", {handle(owner), num(id)});
  std::lock_guard<std::mutex> hold(lock_);
  // erase counts what it removed, so a second delete of the same icon answers false.
  return icons_.erase({owner, id}) != 0;
}

bool ScriptedService::window_place(HWND window, const RECT &r) {
  record("window_place", {handle(window), num(r.left), num(r.top), num(r.right), num(r.bottom)});
  return true;
}

bool ScriptedService::window_show(HWND window, bool visible) {
  record("window_show", {handle(window), flag(visible)});
  return true;
}

bool ScriptedService::window_redraw(HWND window) {
  record("window_redraw", {handle(window)});
  return true;
}

bool ScriptedService::window_keep_above(HWND window, bool above) {
  record("window_keep_above", {handle(window), flag(above)});
  return true;
}

bool ScriptedService::widget_update(HWND window, const WidgetContent &c) {
  std::wstring rows;
  for (const auto &row : c.rows) {
    // The depth must not be negative: the cast would turn -1 into an enormous length. A selected
    // row at depth 1 with cells a and b becomes ".a|b *".
    rows += std::wstring(static_cast<std::size_t>(row.depth), L'.');
    for (std::size_t i = 0; i < row.cells.size(); ++i) rows += (i ? L"|" : L"") + row.cells[i];
    rows += row.selected ? L" *\n" : L"\n";
  }
  // The kind is recorded by its position in the enum (list is 2), so reordering Kind changes what
  // tests see.
  record("widget_update", {handle(window), num(static_cast<int>(c.kind)), handle(c.parent), flag(c.visible), c.text,
                           c.image, rows});
  return true;
}

void ScriptedService::widget_destroy(HWND window) { record("widget_destroy", {handle(window)}); }

UINT ScriptedService::popup_menu(HWND owner, const std::vector<MenuItem> &items, POINT where) {
  std::wstring listing;
  list_items(items, 0, listing);
  record("popup_menu", {handle(owner), num(where.x), num(where.y), listing});
  const auto a = next();
  if (!a) return 0;
  // The id is returned as queued, without a check that the menu contains it.
  if (const int *id = std::get_if<int>(&*a)) return static_cast<UINT>(*id);
  wrong_answer("popup_menu");
}

POINT ScriptedService::cursor_position() {
  record("cursor_position", {});
  std::lock_guard<std::mutex> hold(lock_);
  return cursor_;
}

}  // namespace hostkit::platform::ui
