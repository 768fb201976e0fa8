// CListCtrl: the report-view list model.
#include <algorithm>

#include <hostkit/ui.h>

#include "platform/ui/service.h"

namespace pui = hostkit::platform::ui;

namespace {
// Keeps a table of columns and rows in memory and hands it over for display. A row carries its
// cells, state bits, image and a caller's value; cell 0 is the item's text, and a row may hold
// fewer cells than there are columns. Changes to texts, rows, states or scrolling are followed by
// SyncWidget, and DescribeWidget turns the model into the content to draw. A selection made in the
// widget comes back as a message to WindowProc, which updates the row states and tells the parent.
// top_ is the first visible row.
constexpr int kHeaderHeight = 24;
constexpr int kRowHeight = 17;
}  // namespace

int CHeaderCtrl::GetItemCount() const { return owner_.GetColumnCount(); }

CListCtrl::CListCtrl() : header_(*this) {}
CListCtrl::~CListCtrl() { DestroyWindow(); }

BOOL CListCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int, int, int) {
  if (column < 0) return -1;
  // A position past the end appends, and the result is the index really used.
  column = std::min(column, GetColumnCount());
  columns_.insert(columns_.begin() + column, CString(heading != nullptr ? heading : L""));
  // Sub-items move right with their columns; the item text stays the item's.
  for (auto &row : rows_) {
    // Rows too short to reach this column stay as they are, since a missing cell reads as empty.
    // Inserting at 1 turns the cells a, b, c into a, empty, b, c.
    if (column > 0 && static_cast<std::size_t>(column) < row.cells.size()) row.cells.insert(row.cells.begin() + column, CString());
  }
  SyncWidget();
  return column;
}

BOOL CListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return FALSE;
  columns_.erase(columns_.begin() + column);
  for (auto &row : rows_) {
    if (column > 0 && static_cast<std::size_t>(column) < row.cells.size()) row.cells.erase(row.cells.begin() + column);
  }
  SyncWidget();
  return TRUE;
}

int CListCtrl::InsertItem(int item, LPCWSTR text) { return InsertItem(item, text, 0); }

int CListCtrl::InsertItem(int item, LPCWSTR text, int image) {
  if (item < 0) return -1;
  // An index past the end appends, so later calls for this row need the returned index, not the
  // one passed in.
  item = std::min(item, GetItemCount());
  Row row;
  row.cells.push_back(CString(text != nullptr ? text : L""));
  row.image = image;
  rows_.insert(rows_.begin() + item, std::move(row));
  SyncWidget();
  return item;
}

BOOL CListCtrl::DeleteItem(int item) {
  if (!valid(item)) return FALSE;
  rows_.erase(rows_.begin() + item);
  // Keeps top_ on an existing row: with five rows and top_ 4, deleting one leaves four and moves
  // top_ to 3.
  if (top_ > 0 && top_ >= GetItemCount()) top_ = std::max(0, GetItemCount() - 1);
  SyncWidget();
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  rows_.clear();
  top_ = 0;
  SyncWidget();
  return TRUE;
}

BOOL CListCtrl::SetItemText(int item, int sub_item, LPCWSTR text) {
  // Sub-item 0 is accepted even without columns, because it is the item's own text.
  if (!valid(item) || sub_item < 0 || (sub_item > 0 && sub_item >= GetColumnCount())) return FALSE;
  auto &cells = rows_[static_cast<std::size_t>(item)].cells;
  // Rows grow on demand: writing sub-item 3 of a one-cell row makes four cells, with 1 and 2 left
  // empty.
  if (static_cast<std::size_t>(sub_item) >= cells.size()) cells.resize(static_cast<std::size_t>(sub_item) + 1);
  cells[static_cast<std::size_t>(sub_item)] = text != nullptr ? text : L"";
  SyncWidget();
  return TRUE;
}

CString CListCtrl::GetItemText(int item, int sub_item) const {
  if (!valid(item) || sub_item < 0) return CString();
  const auto &cells = rows_[static_cast<std::size_t>(item)].cells;
  return static_cast<std::size_t>(sub_item) < cells.size() ? cells[static_cast<std::size_t>(sub_item)] : CString();
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  if (!valid(item)) return FALSE;
  rows_[static_cast<std::size_t>(item)].data = data;
  return TRUE;
}

// A bad index gives 0, the same as a stored 0, so the result alone does not show that the row
// exists.
DWORD_PTR CListCtrl::GetItemData(int item) const { return valid(item) ? rows_[static_cast<std::size_t>(item)].data : 0; }

int CListCtrl::GetItemImage(int item) const { return valid(item) ? rows_[static_cast<std::size_t>(item)].image : -1; }

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  if (item != -1 && !valid(item)) return FALSE;
  for (int i = 0; i < GetItemCount(); ++i) {
    if (item != -1 && i != item) continue;
    UINT &s = rows_[static_cast<std::size_t>(i)].state;
    // Bits outside mask keep their value. With LVIS_FOCUSED as 1 and LVIS_SELECTED as 2, a
    // selected row given state 1 and mask 1 becomes (2 & ~1) | 1 = 3.
    s = (s & ~mask) | (state & mask);
  }
  // One item has the focus; a single-selection list has one selected item.
  if (item != -1) {
    // Only bits being switched on affect the other rows; clearing a bit on one row leaves them
    // alone.
    const UINT set = state & mask;
    for (int i = 0; i < GetItemCount(); ++i) {
      if (i == item) continue;
      UINT &s = rows_[static_cast<std::size_t>(i)].state;
      if (set & LVIS_FOCUSED) s &= ~LVIS_FOCUSED;
      if ((set & LVIS_SELECTED) && (GetStyle() & LVS_SINGLESEL)) s &= ~LVIS_SELECTED;
    }
  }
  SyncWidget();
  return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  return valid(item) ? rows_[static_cast<std::size_t>(item)].state & mask : 0;
}

int CListCtrl::GetNextItem(int start, int flags) const {
  UINT wanted = 0;
  if (flags & LVNI_SELECTED) wanted |= LVIS_SELECTED;
  if (flags & LVNI_FOCUSED) wanted |= LVIS_FOCUSED;
  // start itself is skipped, so -1 begins at row 0. A row needs all the wanted bits; with neither
  // flag given, wanted is 0 and the next row matches whatever its state.
  for (int i = std::max(0, start + 1); i < GetItemCount(); ++i) {
    if ((rows_[static_cast<std::size_t>(i)].state & wanted) == wanted) return i;
  }
  return -1;
}

UINT CListCtrl::GetSelectedCount() const {
  return static_cast<UINT>(std::count_if(rows_.begin(), rows_.end(), [](const Row &r) { return (r.state & LVIS_SELECTED) != 0; }));
}

// A position is the selected item's index + 1, so that the end is null.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  const int first = GetNextItem(-1, LVNI_SELECTED);
  return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<ULONG_PTR>(first) + 1);
}

// Returns the position's row and moves the position to the next selected one. With rows 2 and 5
// selected, the position goes 3, 6, null and the results are 2 and 5. Positions are plain indices,
// so deleting rows during the walk shifts what they refer to.
int CListCtrl::GetNextSelectedItem(POSITION &position) const {
  const int item = static_cast<int>(reinterpret_cast<ULONG_PTR>(position)) - 1;
  const int next = GetNextItem(item, LVNI_SELECTED);
  position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<ULONG_PTR>(next) + 1);
  return item;
}

int CListCtrl::GetCountPerPage() const {
  if (m_hWnd == nullptr) return GetItemCount();
  CRect r;
  GetClientRect(&r);
  // Counts whole rows: a client height of 200 gives (200 - 24) / 17 = 10, with 6 pixels over.
  // Without the minimum of 1, EnsureVisible would scroll past the item in a tiny window.
  return std::max(1, (r.Height() - kHeaderHeight) / kRowHeight);
}

BOOL CListCtrl::EnsureVisible(int item, BOOL partial_ok) {
  if (!valid(item)) return FALSE;
  const int page = GetCountPerPage();
  bool partly_shown = false;
  if (m_hWnd != nullptr) {
    CRect r;
    GetClientRect(&r);
    // True for the row cut off by the lower edge: at height 200 with top_ 0 that is row 10, which
    // gets the 6 pixels left under ten full rows.
    partly_shown = (r.Height() - kHeaderHeight) % kRowHeight != 0 && item == top_ + page;
  }
  if (item < top_) {
    top_ = item;
  } else if (item >= top_ + page && !(partial_ok && partly_shown)) {
    // Scrolls just far enough to make the item the last full row: item 25 with a page of 10 gives
    // top_ 16, showing rows 16 to 25.
    top_ = item - page + 1;
  }
  SyncWidget();
  return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  const DWORD before = extended_style_;
  extended_style_ = style;
  return before;
}

LRESULT CListCtrl::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == pui::kWmWidgetSelect) {
    const int item = static_cast<int>(wparam);
    for (int i = 0; i < GetItemCount(); ++i) {
      UINT &s = rows_[static_cast<std::size_t>(i)].state;
      // The widget's choice is a single one whatever the list style: the other rows lose selection
      // and focus. An index that matches no row clears them all.
      s = i == item ? (s | LVIS_SELECTED | LVIS_FOCUSED) : (s & ~(LVIS_SELECTED | LVIS_FOCUSED));
    }
    if (GetParent() != nullptr) {
      NMHDR header{m_hWnd, GetDlgCtrlID(), LVN_ITEMCHANGED};
      // Sent after the states are updated, so a parent that asks for the selection gets the new
      // one. The header lives on this stack frame and is valid only during the call.
      GetParent()->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&header));
    }
    return 0;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

void CListCtrl::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::list;
  for (const auto &c : columns_) content.columns.push_back(c.GetString());
  // At least one cell, so that a list without columns still shows its item texts.
  const std::size_t width = std::max<std::size_t>(1, columns_.size());
  for (const auto &row : rows_) {
    pui::WidgetContent::Row r;
    // Short rows are padded with empty text and cells beyond the last column are left out, so
    // drawn rows all have the same width.
    for (std::size_t i = 0; i < width; ++i) r.cells.push_back(i < row.cells.size() ? row.cells[i].GetString() : L"");
    r.selected = (row.state & LVIS_SELECTED) != 0;
    content.rows.push_back(std::move(r));
  }
  content.current = top_;
}
