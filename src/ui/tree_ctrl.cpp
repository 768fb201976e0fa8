// CTreeCtrl: the tree model. Item handles are numbers from a counter, so a deleted item's handle
// is never taken for another item.
#include <algorithm>

#include <hostkit/ui.h>

#include "platform/ui/service.h"

namespace pui = hostkit::platform::ui;

// Holds a tree of text items and mirrors it in a real widget. nodes_ maps each handle to its node,
// while the order of items lives in roots_ and in each node's children. Changes to the displayed
// tree end in SyncWidget, which has DescribeWidget flatten the tree into rows. Every handle in a
// sibling list must also be in nodes_, because the walks dereference the result of find. Null
// stands for the invisible root inside the model, and InsertItem and GetChildItem translate
// TVI_ROOT into it.
CTreeCtrl::CTreeCtrl() = default;
CTreeCtrl::~CTreeCtrl() { DestroyWindow(); }

BOOL CTreeCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
  return CreateWnd(parent, rect, L"", id, style);
}

const CTreeCtrl::Node *CTreeCtrl::find(HTREEITEM item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

CTreeCtrl::Node *CTreeCtrl::find(HTREEITEM item) {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

// The parent must be null or a live item, since the result of find is dereferenced. InsertItem
// checks this first; siblings_of is the variant that accepts an unknown handle and returns null.
std::vector<HTREEITEM> &CTreeCtrl::siblings(HTREEITEM parent) {
  return parent == nullptr ? roots_ : find(parent)->children;
}

const std::vector<HTREEITEM> *CTreeCtrl::siblings_of(HTREEITEM parent) const {
  if (parent == nullptr) return &roots_;
  const Node *p = find(parent);
  return p == nullptr ? nullptr : &p->children;
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  // The mask names only the text, so the zeros are ignored and the other fields keep the defaults
  // of Node.
  return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selected_image, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selected_image, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selected_image, UINT state, UINT state_mask,
                                LPARAM data, HTREEITEM parent, HTREEITEM after) {
  if (parent == TVI_ROOT) parent = nullptr;
  // An unknown parent is refused before siblings would dereference it.
  if (parent != nullptr && find(parent) == nullptr) return nullptr;
  Node node;
  if (mask & TVIF_TEXT) node.text = text != nullptr ? text : L"";
  if (mask & TVIF_IMAGE) node.image = image;
  if (mask & TVIF_SELECTEDIMAGE) node.selected_image = selected_image;
  // Only bits named in state_mask are taken: TVIS_EXPANDED in state has no effect if the mask
  // lacks it.
  if (mask & TVIF_STATE) node.state = state & state_mask;
  if (mask & TVIF_PARAM) node.data = static_cast<DWORD_PTR>(data);
  node.parent = parent;
  auto &list = siblings(parent);
  // The end is the default position, used for TVI_LAST and when no sibling matches.
  auto at = list.end();
  if (after == TVI_FIRST) {
    at = list.begin();
  } else if (after == TVI_SORT) {
    // The new item goes before the first sibling with a greater text, ignoring case, so "b" lands
    // between "B" and "c". This gives a sorted list only if the siblings were sorted before.
    at = std::find_if(list.begin(), list.end(), [&](HTREEITEM h) { return find(h)->text.CompareNoCase(node.text) > 0; });
  } else if (after != TVI_LAST) {
    auto it = std::find(list.begin(), list.end(), after);
    if (it != list.end()) at = it + 1;  // an item that is not a sibling: last, as Windows does
  }
  const HTREEITEM handle = reinterpret_cast<HTREEITEM>(next_handle_++);
  // The handle must be in the list and its node in nodes_ before SyncWidget runs, because describe
  // follows the list and dereferences each node.
  list.insert(at, handle);
  nodes_.emplace(handle, std::move(node));
  SyncWidget();
  return handle;
}

// Removes an item and everything below it from nodes_, children first. It leaves the parent's list
// alone, so DeleteItem must unlink the item there beforehand.
void CTreeCtrl::erase(HTREEITEM item) {
  Node *node = find(item);
  if (node == nullptr) return;
  // The loop runs over a copy, so it does not depend on storage inside nodes_ while the recursion
  // erases from that map.
  const std::vector<HTREEITEM> children = node->children;
  for (HTREEITEM child : children) erase(child);
  // This runs for each item of the subtree, so the selection is also cleared when it lies deep
  // below the deleted item.
  if (selected_ == item) selected_ = nullptr;
  nodes_.erase(item);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (item == TVI_ROOT) return DeleteAllItems();
  Node *node = find(item);
  if (node == nullptr) return FALSE;
  auto &list = siblings(node->parent);
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
  erase(item);
  SyncWidget();
  return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
  nodes_.clear();
  roots_.clear();
  selected_ = nullptr;
  SyncWidget();
  return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  const Node *n = find(item);
  return n == nullptr ? CString() : n->text;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  Node *n = find(item);
  if (n == nullptr) return FALSE;
  n->text = text != nullptr ? text : L"";
  SyncWidget();
  return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  const Node *n = find(item);
  return n == nullptr ? 0 : n->data;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  Node *n = find(item);
  if (n == nullptr) return FALSE;
  // The rows do not carry the data, so the widget needs no update.
  n->data = data;
  return TRUE;
}

// For an unknown item, both output arguments are left untouched.
BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int &image, int &selected_image) const {
  const Node *n = find(item);
  if (n == nullptr) return FALSE;
  image = n->image;
  selected_image = n->selected_image;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selected_image) {
  Node *n = find(item);
  if (n == nullptr) return FALSE;
  n->image = image;
  n->selected_image = selected_image;
  SyncWidget();
  return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  const Node *n = find(item);
  if (n == nullptr) return 0;
  UINT state = n->state;
  // The selection is kept in selected_, not in the node, so its bit is added when the state is
  // read.
  if (item == selected_) state |= TVIS_SELECTED;
  return state & mask;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  Node *n = find(item);
  if (n == nullptr) return FALSE;
  // Only the two low bits choose the action, so extra flags such as TVE_COLLAPSERESET are ignored
  // and the item simply collapses.
  switch (code & 0x3) {
    case TVE_EXPAND: n->state |= TVIS_EXPANDED; break;
    case TVE_COLLAPSE: n->state &= ~TVIS_EXPANDED; break;
    case TVE_TOGGLE: n->state ^= TVIS_EXPANDED; break;
    default: return FALSE;
  }
  SyncWidget();
  return TRUE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  // The item itself is not expanded; only the chain above it is.
  if (find(item) == nullptr) return FALSE;
  // Every ancestor opens, as Windows does to bring an item into view.
  for (HTREEITEM p = find(item)->parent; p != nullptr; p = find(p)->parent) find(p)->state |= TVIS_EXPANDED;
  SyncWidget();
  return TRUE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  // Null is accepted and clears the selection. An unknown handle fails and keeps the old one.
  if (item != nullptr && find(item) == nullptr) return FALSE;
  selected_ = item;
  SyncWidget();
  return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const { return roots_.empty() ? nullptr : roots_.front(); }

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  const std::vector<HTREEITEM> *list = siblings_of(item == TVI_ROOT ? nullptr : item);
  return list == nullptr || list->empty() ? nullptr : list->front();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  const Node *n = find(item);
  if (n == nullptr) return nullptr;
  const auto &list = *siblings_of(n->parent);
  auto it = std::find(list.begin(), list.end(), item);
  // A live item is always in its parent's list, so the search succeeds and stepping one past it is
  // valid.
  return it + 1 == list.end() ? nullptr : *(it + 1);
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  const Node *n = find(item);
  if (n == nullptr) return nullptr;
  const auto &list = *siblings_of(n->parent);
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.begin() ? nullptr : *(it - 1);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  const Node *n = find(item);
  return n == nullptr ? nullptr : n->parent;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  const Node *n = find(item);
  return n != nullptr && !n->children.empty() ? TRUE : FALSE;
}

// Rows come out parent first, then each child's subtree. A root A with child B, followed by a root
// C, gives depths 0, 1, 0. Children of a collapsed item are listed too; the expanded flag tells
// the widget what to show.
void CTreeCtrl::describe(pui::WidgetContent &content, HTREEITEM item, int depth) const {
  const Node &n = *find(item);
  pui::WidgetContent::Row row;
  row.cells.push_back(n.text.GetString());
  row.depth = depth;
  row.expanded = (n.state & TVIS_EXPANDED) != 0;
  row.selected = item == selected_;
  content.rows.push_back(std::move(row));
  for (HTREEITEM child : n.children) describe(content, child, depth + 1);
}

void CTreeCtrl::DescribeWidget(pui::WidgetContent &content) const {
  content.kind = pui::WidgetContent::Kind::tree;
  for (HTREEITEM root : roots_) describe(content, root, 0);
}
