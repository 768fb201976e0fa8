// CComboBox, CListBox and CStatic models.
#include <algorithm>

#include <hostkit/ui.h>

#include "platform/ui/service.h"

namespace pui = hostkit::platform::ui;

namespace hostkit::ui {

// Keeps the entries and selection of combo and list boxes in a TextItems model, and wraps it,
// along with a label that can show an image, in window classes. Calls that change what is
// displayed update the model first and then run SyncWidget, which collects the new content through
// DescribeWidget. In the other direction, a choice made in the real widget arrives at WindowProc
// as kWmWidgetSelect, updates the model and is reported to the parent. The model signals failure
// with -1, which the controls turn into CB_ERR or LB_ERR.
int TextItems::add(LPCWSTR text, bool sorted) {
  const CString t(text != nullptr ? text : L"");
  int at = count();
  if (sorted) {
    // The scan passes entries that compare equal without case, so equal texts keep their order of
    // arrival: adding "b" to "A", "B", "c" gives index 2. It relies on the entries being sorted
    // already.
    at = 0;
    while (at < count() && items_[static_cast<std::size_t>(at)].text.CompareNoCase(t) <= 0) ++at;
  }
  return insert(at, text);
}

// An index of -1 appends, and an index equal to the count is also valid. Anything else outside the
// list returns -1 and changes nothing.
int TextItems::insert(int index, LPCWSTR text) {
  if (index == -1) index = count();
  if (index < 0 || index > count()) return -1;
  items_.insert(items_.begin() + index, Item{CString(text != nullptr ? text : L""), 0});
  // The selection stays with its entry, not its position: with entry 1 selected, inserting at 1
  // moves it to 2, while inserting at 2 leaves it. With nothing selected, -1 is below every valid
  // index and stays.
  if (selected_ >= index) ++selected_;
  return index;
}

// The index is unsigned, so a negative number passed by a caller becomes huge and fails the same
// range check. Success returns how many entries remain, so 0 means the list is now empty.
int TextItems::remove(UINT index) {
  if (index >= items_.size()) return -1;
  items_.erase(items_.begin() + index);
  const int i = static_cast<int>(index);
  // Removing the selected entry leaves nothing selected. Removing one before it shifts the
  // selection down: 3 becomes 2 when entry 1 goes.
  if (selected_ == i) {
    selected_ = -1;
  } else if (selected_ > i) {
    --selected_;
  }
  return count();
}

void TextItems::reset() {
  items_.clear();
  selected_ = -1;
}

// An invalid index clears the selection, so -1 is the way to deselect, and the controls then
// return their error value for it.
int TextItems::select(int index) {
  selected_ = valid(index) ? index : -1;
  return selected_;
}

bool TextItems::set_data(int index, DWORD_PTR data) {
  if (!valid(index)) return false;
  items_[static_cast<std::size_t>(index)].data = data;
  return true;
}

void TextItems::describe(pui::WidgetContent &content) const {
  for (const auto &item : items_) {
    pui::WidgetContent::Row row;
    row.cells.push_back(item.text.GetString());
    content.rows.push_back(std::move(row));
  }
  content.current = selected_;
}

}  // namespace hostkit::ui

namespace {

// The user chose an entry in the real widget: the model follows, and the parent hears of it as
// Windows tells it (WM_COMMAND with the control's id and the notification).
LRESULT selected_in_widget(CWnd &box, hostkit::ui::TextItems &items, WPARAM index, UINT notification) {
  // The model changes before the parent is told, so a handler that asks for the current selection
  // gets the new one. SyncWidget is not called, because the choice came from the widget itself.
  items.select(static_cast<int>(index));
  if (box.GetParent() != nullptr) {
    // The notification goes in the high word and the control id in the low word: notification 1
    // from control 5 arrives as 0x10005.
    box.GetParent()->SendMessage(WM_COMMAND, (static_cast<WPARAM>(notification) << 16) | box.GetDlgCtrlID(),
                                 reinterpret_cast<LPARAM>(box.m_hWnd));
  }
  return 0;
}

}  // namespace

// --- CComboBox ---

CComboBox::CComboBox() = default;
// The window ends while items_ still exists. The base destructor then finds no handle and does
// nothing more.
CComboBox::~CComboBox() { DestroyWindow(); }

BOOL CComboBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

int CComboBox::AddString(LPCWSTR text) {
  // The style is read on each call, and only adding honours it; InsertString puts the text at the
  // given index even in a sorted box.
  const int index = items_.add(text, (GetStyle() & CBS_SORT) != 0);
  SyncWidget();
  return index;
}

int CComboBox::InsertString(int index, LPCWSTR text) {
  const int at = items_.insert(index, text);
  SyncWidget();
  return at < 0 ? CB_ERR : at;
}

int CComboBox::DeleteString(UINT index) {
  const int left = items_.remove(index);
  SyncWidget();
  return left < 0 ? CB_ERR : left;
}

void CComboBox::ResetContent() {
  items_.reset();
  SyncWidget();
}

int CComboBox::SetCurSel(int index) {
  const int selected = items_.select(index);
  SyncWidget();
  return selected < 0 ? CB_ERR : selected;
}

// The data is not part of what DescribeWidget reports, so no SyncWidget is needed.
int CComboBox::SetItemData(int index, DWORD_PTR data) { return items_.set_data(index, data) ? 0 : CB_ERR; }

DWORD_PTR CComboBox::GetItemData(int index) const {
  return items_.valid(index) ? items_.data(index) : static_cast<DWORD_PTR>(CB_ERR);
}

void CComboBox::GetLBText(int index, CString &text) const { text = items_.valid(index) ? items_.text(index) : CString(); }

int CComboBox::GetLBTextLen(int index) const { return items_.valid(index) ? items_.text(index).GetLength() : CB_ERR; }

// The search ignores case and covers each entry once. With three entries and start 1 it visits 2,
// 0, 1; with -1 it visits 0, 1, 2. An empty list never enters the loop, so there is no division by
// zero.
int CComboBox::FindStringExact(int start, LPCWSTR text) const {
  const CString wanted(text != nullptr ? text : L"");
  const int n = GetCount();
  for (int k = 1; k <= n; ++k) {  // after `start`, wrapping round to it
    const int i = (std::max(start, -1) + k) % n;
    if (items_.text(i).CompareNoCase(wanted) == 0) return i;
  }
  return CB_ERR;
}

LRESULT CComboBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == pui::kWmWidgetSelect) return selected_in_widget(*this, items_, wparam, CBN_SELCHANGE);
  return CWnd::WindowProc(message, wparam, lparam);
}

void CComboBox::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::combo;
  items_.describe(content);
}

// --- CListBox ---

CListBox::CListBox() = default;
CListBox::~CListBox() { DestroyWindow(); }

BOOL CListBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

int CListBox::AddString(LPCWSTR text) {
  const int index = items_.add(text, (GetStyle() & LBS_SORT) != 0);
  SyncWidget();
  return index;
}

int CListBox::InsertString(int index, LPCWSTR text) {
  const int at = items_.insert(index, text);
  SyncWidget();
  return at < 0 ? LB_ERR : at;
}

int CListBox::DeleteString(UINT index) {
  const int left = items_.remove(index);
  SyncWidget();
  return left < 0 ? LB_ERR : left;
}

void CListBox::ResetContent() {
  items_.reset();
  SyncWidget();
}

void CListBox::GetText(int index, CString &text) const { text = items_.valid(index) ? items_.text(index) : CString(); }

int CListBox::GetTextLen(int index) const { return items_.valid(index) ? items_.text(index).GetLength() : LB_ERR; }

int CListBox::SetCurSel(int index) {
  const int selected = items_.select(index);
  SyncWidget();
  return selected < 0 ? LB_ERR : selected;
}

int CListBox::SetItemData(int index, DWORD_PTR data) { return items_.set_data(index, data) ? 0 : LB_ERR; }

// An invalid index gives LB_ERR widened to DWORD_PTR, the same value as stored data with all bits
// set.
DWORD_PTR CListBox::GetItemData(int index) const {
  return items_.valid(index) ? items_.data(index) : static_cast<DWORD_PTR>(LB_ERR);
}

LRESULT CListBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == pui::kWmWidgetSelect) return selected_in_widget(*this, items_, wparam, LBN_SELCHANGE);
  return CWnd::WindowProc(message, wparam, lparam);
}

void CListBox::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::list_box;
  items_.describe(content);
}

// --- CStatic ---

CStatic::CStatic() = default;
CStatic::~CStatic() { DestroyWindow(); }

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, text, id, style);
}

// The control only stores the handle and gives back the previous one, so the caller decides what
// becomes of it.
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  const HBITMAP before = bitmap_;
  bitmap_ = bitmap;
  SyncWidget();
  return before;
}

HICON CStatic::SetIcon(HICON icon) {
  const HICON before = icon_;
  icon_ = icon;
  SyncWidget();
  return before;
}

void CStatic::DescribeWidget(pui::WidgetContent &content) const {
  // A bitmap takes precedence, and the icon is not tried even if the bitmap handle is unknown.
  // When no image name is found, the control is described as a text label.
  CString image = bitmap_ != nullptr ? hostkit::ui::ImageOfBitmap(bitmap_) : hostkit::ui::ImageOfIcon(icon_);
  content.kind = image.IsEmpty() ? pui::WidgetContent::Kind::label : pui::WidgetContent::Kind::image;
  content.image = image.GetString();
}
