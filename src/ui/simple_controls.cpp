// CComboBox, CListBox and CStatic models.
#include <algorithm>

#include <hostkit/ui.h>

#include "platform/ui/service.h"

namespace pui = hostkit::platform::ui;

namespace {

// Where a sorted box puts a new text: after every text that does not sort after it (Windows
// compares without regard to case).
template <class Items>
int sorted_position(const Items &items, LPCWSTR text) {
  const CString t(text != nullptr ? text : L"");
  int i = 0;
  while (i < static_cast<int>(items.size()) && items[static_cast<std::size_t>(i)].text.CompareNoCase(t) <= 0) ++i;
  return i;
}

// The list part shared by the combo and the list box.
template <class Items>
int insert_at(Items &items, int &selected, int index, LPCWSTR text) {
  if (index == -1) index = static_cast<int>(items.size());
  if (index < 0 || index > static_cast<int>(items.size())) return -1;
  items.insert(items.begin() + index, {CString(text != nullptr ? text : L""), 0});
  if (selected >= index) ++selected;
  return index;
}

template <class Items>
int delete_at(Items &items, int &selected, UINT index) {
  if (index >= items.size()) return -1;
  items.erase(items.begin() + index);
  const int i = static_cast<int>(index);
  if (selected == i) {
    selected = -1;
  } else if (selected > i) {
    --selected;
  }
  return static_cast<int>(items.size());
}

void describe_items(const auto &items, int selected, pui::WidgetContent &content) {
  for (const auto &item : items) {
    pui::WidgetContent::Row row;
    row.cells.push_back(item.text.GetString());
    content.rows.push_back(std::move(row));
  }
  content.current = selected;
}

}  // namespace

// --- CComboBox ---

CComboBox::CComboBox() = default;
CComboBox::~CComboBox() { DestroyWindow(); }

BOOL CComboBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

int CComboBox::AddString(LPCWSTR text) {
  const int at = (GetStyle() & CBS_SORT) ? sorted_position(items_, text) : GetCount();
  const int index = insert_at(items_, selected_, at, text);
  SyncWidget();
  return index;
}

int CComboBox::InsertString(int index, LPCWSTR text) {
  const int at = insert_at(items_, selected_, index, text);
  SyncWidget();
  return at < 0 ? CB_ERR : at;
}

int CComboBox::DeleteString(UINT index) {
  const int left = delete_at(items_, selected_, index);
  SyncWidget();
  return left < 0 ? CB_ERR : left;
}

void CComboBox::ResetContent() {
  items_.clear();
  selected_ = -1;
  SyncWidget();
}

int CComboBox::SetCurSel(int index) {
  const bool valid = index >= 0 && index < GetCount();
  selected_ = valid ? index : -1;
  SyncWidget();
  return valid ? index : CB_ERR;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount()) return CB_ERR;
  items_[static_cast<std::size_t>(index)].data = data;
  return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return static_cast<DWORD_PTR>(CB_ERR);
  return items_[static_cast<std::size_t>(index)].data;
}

void CComboBox::GetLBText(int index, CString &text) const {
  text = index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].text : CString();
}

int CComboBox::GetLBTextLen(int index) const {
  return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].text.GetLength() : CB_ERR;
}

int CComboBox::FindStringExact(int start, LPCWSTR text) const {
  const CString wanted(text != nullptr ? text : L"");
  const int n = GetCount();
  for (int k = 1; k <= n; ++k) {  // after `start`, wrapping round to it
    const int i = (std::max(start, -1) + k) % n;
    if (items_[static_cast<std::size_t>(i)].text.CompareNoCase(wanted) == 0) return i;
  }
  return CB_ERR;
}

LRESULT CComboBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == pui::kWmWidgetSelect) {
    const int index = static_cast<int>(wparam);
    selected_ = index >= 0 && index < GetCount() ? index : -1;
    if (GetParent() != nullptr) {
      GetParent()->SendMessage(WM_COMMAND, (static_cast<WPARAM>(CBN_SELCHANGE) << 16) | GetDlgCtrlID(),
                               reinterpret_cast<LPARAM>(m_hWnd));
    }
    return 0;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

void CComboBox::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::combo;
  describe_items(items_, selected_, content);
}

// --- CListBox ---

CListBox::CListBox() = default;
CListBox::~CListBox() { DestroyWindow(); }

BOOL CListBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

int CListBox::AddString(LPCWSTR text) {
  const int at = (GetStyle() & LBS_SORT) ? sorted_position(items_, text) : GetCount();
  const int index = insert_at(items_, selected_, at, text);
  SyncWidget();
  return index;
}

int CListBox::InsertString(int index, LPCWSTR text) {
  const int at = insert_at(items_, selected_, index, text);
  SyncWidget();
  return at < 0 ? LB_ERR : at;
}

int CListBox::DeleteString(UINT index) {
  const int left = delete_at(items_, selected_, index);
  SyncWidget();
  return left < 0 ? LB_ERR : left;
}

void CListBox::ResetContent() {
  items_.clear();
  selected_ = -1;
  SyncWidget();
}

void CListBox::GetText(int index, CString &text) const {
  text = index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].text : CString();
}

int CListBox::GetTextLen(int index) const {
  return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].text.GetLength() : LB_ERR;
}

int CListBox::SetCurSel(int index) {
  const bool valid = index >= 0 && index < GetCount();
  selected_ = valid ? index : -1;
  SyncWidget();
  return valid ? index : LB_ERR;
}

int CListBox::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  items_[static_cast<std::size_t>(index)].data = data;
  return 0;
}

DWORD_PTR CListBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return static_cast<DWORD_PTR>(LB_ERR);
  return items_[static_cast<std::size_t>(index)].data;
}

LRESULT CListBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == pui::kWmWidgetSelect) {
    const int index = static_cast<int>(wparam);
    selected_ = index >= 0 && index < GetCount() ? index : -1;
    if (GetParent() != nullptr) {
      GetParent()->SendMessage(WM_COMMAND, (static_cast<WPARAM>(LBN_SELCHANGE) << 16) | GetDlgCtrlID(),
                               reinterpret_cast<LPARAM>(m_hWnd));
    }
    return 0;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

void CListBox::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::list_box;
  describe_items(items_, selected_, content);
}

// --- CStatic ---

CStatic::CStatic() = default;
CStatic::~CStatic() { DestroyWindow(); }

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, text, id, style);
}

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
  CString image = bitmap_ != nullptr ? hostkit::ui::ImageOfBitmap(bitmap_) : hostkit::ui::ImageOfIcon(icon_);
  content.kind = image.IsEmpty() ? pui::WidgetContent::Kind::label : pui::WidgetContent::Kind::image;
  content.image = image.GetString();
}
