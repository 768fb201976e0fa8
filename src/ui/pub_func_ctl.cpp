// CPubFuncCtl: the tree, list, combo, static and pop-up menu helpers.
#include <hostkit/ui.h>

#include "platform/ui/service.h"
#include "ui/resources.h"

namespace pui = hostkit::platform::ui;

namespace {

// Wraps common control operations into single calls that keep no state between them. Pop-up menus
// are looked up by resource id, converted level by level into the UI service's items, and the
// choice goes back to the owner window as a posted WM_COMMAND. The list helpers rely on the range
// checks of CListCtrl itself.
std::vector<pui::MenuItem> menu_items(const std::vector<hostkit::ui::MenuEntry> &entries) {
  std::vector<pui::MenuItem> items;
  for (const auto &e : entries) {
    pui::MenuItem item;
    item.id = e.id;
    item.text = e.text.GetString();
    // An entry with id 0 is a separator only if it has neither text nor children, so a submenu
    // title with id 0 stays a normal entry.
    item.separator = e.id == 0 && e.text.IsEmpty() && e.popup.empty();
    item.children = menu_items(e.popup);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

_TREEITEM *CPubFuncCtl::AddItem(CTreeCtrl &tree, _TREEITEM *&parent, CString text, int, int data, int image,
                                int selected_image, int expand) {
  HTREEITEM item = tree.InsertItem(text, image, selected_image, parent, TVI_LAST);
  if (item == nullptr) return nullptr;
  // Going through LONG_PTR keeps the sign: -1 is stored with all bits set.
  tree.SetItemData(item, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(data)));
  if (expand != 0) tree.Expand(item, TVE_EXPAND);
  return item;
}

void CPubFuncCtl::PopMenu(UINT menu_id, CWnd *owner) {
  // A menu is tracked for a window that receives its command.
  if (owner == nullptr || owner->m_hWnd == nullptr) return;
  const auto menu = hostkit::ui::find_menu(menu_id);
  // Only the popup of the first top-level entry is shown; that entry's own text is not used.
  if (!menu || menu->empty() || menu->front().popup.empty()) return;
  pui::Service &ui = pui::service();
  const UINT chosen = ui.popup_menu(owner->m_hWnd, menu_items(menu->front().popup), ui.cursor_position());
  // 0 means nothing was chosen. The command is posted, so it is handled after this method has
  // returned. CDialog::WindowProc takes ids 1 and 2 as OK and Cancel, so menu entries for a dialog
  // need other ids.
  if (chosen != 0) owner->PostMessage(WM_COMMAND, chosen, 0);
}

void CPubFuncCtl::DestroyIconList(HICON__ **const icons, int count) {
  if (icons == nullptr) return;
  for (int i = 0; i < count; ++i) DestroyIcon(icons[i]);
}

void CPubFuncCtl::SetListCtrlFoucs(CListCtrl *list, int item) {
  if (list == nullptr || list->GetItemCount() == 0) return;
  const int selected = list->GetNextItem(-1, LVNI_SELECTED);
  // Clearing comes before setting, so the result is right even when both are the same row. An
  // index past the end leaves the old row deselected and selects nothing new.
  if (selected >= 0) list->SetItemState(selected, 0, LVIS_SELECTED);
  list->SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
  list->SetItemState(item, LVIS_FOCUSED, LVIS_FOCUSED);
  list->EnsureVisible(item, FALSE);
}

CString CPubFuncCtl::GetListCtlItemTxt(CListCtrl &list, int column) {
  if (list.GetItemCount() == 0) return CString();
  POSITION position = list.GetFirstSelectedItemPosition();
  if (position == nullptr) return CString();
  return list.GetItemText(list.GetNextSelectedItem(position), column);
}

int CPubFuncCtl::EnsureListCtrlVisible(CListCtrl &list, int item, int partial_ok) {
  return list.EnsureVisible(item, partial_ok);
}

void CPubFuncCtl::SetBitmap(CStatic &control, UINT bitmap_id) {
  HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(bitmap_id));
  if (bitmap != nullptr) control.SetBitmap(bitmap);
}

void CPubFuncCtl::SelectCboByValue(CComboBox &combo, int value) {
  for (int i = 0; i < combo.GetCount(); ++i) {
    // Widened with its sign as in AddItem, so -1 matches data stored that way. The first match
    // wins; without one the current selection stays.
    if (combo.GetItemData(i) == static_cast<DWORD_PTR>(static_cast<LONG_PTR>(value))) {
      combo.SetCurSel(i);
      return;
    }
  }
}
