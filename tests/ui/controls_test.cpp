// The control models and CPubFuncCtl, on the scripted UI service.
#include <gtest/gtest.h>
#include <hostkit/ui.h>

#include "platform/ui/message_queue.h"
#include "ui_fixture.h"

namespace ui = hostkit::platform::ui;
using Controls = hostkit::test::ScriptedUi;

namespace {

// Exercises tree, list, combo and list box models, pictures, icons and menus, together with the
// CPubFuncCtl helpers that act on them. Many tests fill a control that has no window; where size,
// style or message delivery matters, a dialog is first created from a registered resource. The
// list tests share two helpers, one that fills cells with texts naming their row and column, and
// one that turns the selection into a vector of indices. The menu test scripts the pointer and the
// user's choice, then takes the posted message from the queue and dispatches it by hand.
void FillList(CListCtrl &list, int rows, int columns = 5) {
  // Columns come first, because SetItemText refuses a column that does not exist. Column 0 holds
  // the text given to InsertItem, so the cell loop below starts at 1.
  for (int c = 0; c < columns; ++c) list.InsertColumn(c, (L"col" + std::to_wstring(c)).c_str());
  for (int r = 0; r < rows; ++r) {
    list.InsertItem(r, (L"row" + std::to_wstring(r)).c_str());
    for (int c = 1; c < columns; ++c) list.SetItemText(r, c, (L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c)).c_str());
  }
}

// Starting from -1 includes row 0, and each found index is the next starting point. The result is
// in ascending order, and it is empty when nothing is selected.
std::vector<int> Selected(const CListCtrl &list) {
  std::vector<int> out;
  for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED)) out.push_back(i);
  return out;
}

}  // namespace

TEST_F(Controls, AddItemAppendsUnderTheParentWithDataImagesAndExpansion) {
  CTreeCtrl tree;
  HTREEITEM root = TVI_ROOT;
  // The last four arguments are the item data, the normal image, the selected image and the
  // expansion switch: for b below they are 8, 3, 4 and 1.
  HTREEITEM a = CPubFuncCtl::AddItem(tree, root, L"a", 99, 7, 1, 2, 0);
  HTREEITEM b = CPubFuncCtl::AddItem(tree, root, L"b", 99, 8, 3, 4, 1);
  HTREEITEM a1 = CPubFuncCtl::AddItem(tree, a, L"a1", 0, -5, 0, 0, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tree.GetRootItem(), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), b);  // last child
  EXPECT_EQ(tree.GetChildItem(a), a1);
  EXPECT_EQ(tree.GetParentItem(a1), a);
  EXPECT_EQ(tree.GetItemData(b), 8u);
  // Item data is an unsigned pointer-sized value, so -5 is read back as a huge number; the cast to
  // int restores it.
  EXPECT_EQ(static_cast<int>(tree.GetItemData(a1)), -5);
  int image = 0, selected = 0;
  ASSERT_TRUE(tree.GetItemImage(b, image, selected));
  EXPECT_EQ(image, 3);
  EXPECT_EQ(selected, 4);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), 0u);
  EXPECT_EQ(tree.GetItemState(b, TVIS_EXPANDED), TVIS_EXPANDED);
  EXPECT_EQ(tree.GetItemText(a1), L"a1");
  EXPECT_EQ(tree.GetCount(), 3u);

  // A deleted item takes its children; its handle is refused afterwards.
  EXPECT_TRUE(tree.DeleteItem(a));
  // Three items less a and its child a1 leave only b.
  EXPECT_EQ(tree.GetCount(), 1u);
  // A stale handle is harmless here: it reads as an empty text, and as a parent it makes AddItem
  // return null.
  EXPECT_EQ(tree.GetItemText(a1), L"");
  EXPECT_EQ(CPubFuncCtl::AddItem(tree, a, L"orphan", 0, 0, 0, 0, 0), nullptr);
}

TEST_F(Controls, SetListCtrlFoucsMovesSelectionAndFocusAndScrollsWhole) {
  CDialog parent;
  // Scrolling depends on the control's height, so this list gets a window and a parent. The
  // template has to be registered under 100 before Create looks it up.
  hostkit::ui::SetDialogResource(100, L"parent", 300, 200);
  ASSERT_TRUE(parent.Create(100));
  CListCtrl list;
  // The height is 24 for the header, 5 * 17 = 85 for five rows and 8 left over, in which a sixth
  // row shows in part.
  ASSERT_TRUE(list.Create(LVS_REPORT, CRect(0, 0, 200, 24 + 17 * 5 + 8), &parent, 1001));  // 5 whole rows and a part
  FillList(list, 20);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);

  CPubFuncCtl::SetListCtrlFoucs(&list, 12);
  EXPECT_EQ(Selected(list), (std::vector<int>{4, 12}));  // only the first selected one is cleared
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 12);
  // Five whole rows that end with 12 begin at 12 - 5 + 1 = 8.
  EXPECT_EQ(list.GetTopIndex(), 8);  // 12 is the last whole row

  CPubFuncCtl::SetListCtrlFoucs(&list, 0);
  // The first selected row was 4 this time, so 4 is cleared and 12 stays, although 12 was the
  // target of the previous call.
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 12}));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 0);  // the focus moved
  EXPECT_EQ(list.GetTopIndex(), 0);

  // Partial visibility: the half row below the last whole one counts only when accepted.
  EXPECT_EQ(CPubFuncCtl::EnsureListCtrlVisible(list, 5, TRUE), TRUE);
  // With row 0 on top, rows 0 to 4 are whole and row 5 is cut off. Accepting a partial row leaves
  // the list where it is; asking for the whole row scrolls by one, as 5 - 5 + 1 = 1.
  EXPECT_EQ(list.GetTopIndex(), 0);
  EXPECT_EQ(CPubFuncCtl::EnsureListCtrlVisible(list, 5, FALSE), TRUE);
  EXPECT_EQ(list.GetTopIndex(), 1);
  // The rows run from 0 to 19, so 20 is the first index out of range.
  EXPECT_EQ(CPubFuncCtl::EnsureListCtrlVisible(list, 20, FALSE), FALSE);

  CListCtrl empty;
  CPubFuncCtl::SetListCtrlFoucs(&empty, 0);
  CPubFuncCtl::SetListCtrlFoucs(nullptr, 0);
  EXPECT_EQ(empty.GetSelectedCount(), 0u);
}

TEST_F(Controls, GetListCtlItemTxtReadsTheFirstSelectedRow) {
  CListCtrl list;
  EXPECT_EQ(CPubFuncCtl::GetListCtlItemTxt(list, 0), L"");
  FillList(list, 4);
  EXPECT_EQ(CPubFuncCtl::GetListCtlItemTxt(list, 2), L"");  // none selected
  // Row 3 is selected before row 1 on purpose: the answer comes from row 1, so the first selected
  // row is the one with the lowest index, not the earliest chosen.
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(CPubFuncCtl::GetListCtlItemTxt(list, 2), L"r1c2");
  EXPECT_EQ(CPubFuncCtl::GetListCtlItemTxt(list, 0), L"row1");
  EXPECT_EQ(CPubFuncCtl::GetListCtlItemTxt(list, 9), L"");  // no such column
}

TEST_F(Controls, ListColumnsCellsAndStates) {
  CListCtrl list;
  FillList(list, 3, 3);
  EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 3);
  EXPECT_FALSE(list.SetItemText(0, 3, L"no column"));
  EXPECT_EQ(list.InsertItem(99, L"end"), 3);  // clamped to the end
  EXPECT_EQ(list.InsertItem(0, L"first"), 0);
  EXPECT_EQ(list.GetItemText(1, 0), L"row0");
  EXPECT_EQ(list.GetItemText(0, 2), L"");
  // The data belongs to the item and not to the index: set on row 2, it is found on row 1 once row
  // 0 is deleted.
  ASSERT_TRUE(list.SetItemData(2, 0xABCD));
  EXPECT_EQ(list.GetItemData(2), 0xABCDu);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemData(1), 0xABCDu);
  list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);  // every item
  // Three filled rows plus two inserted, less one deleted, make four.
  EXPECT_EQ(list.GetSelectedCount(), 4u);
  // GetNextSelectedItem returns the row at pos and moves pos on; after the last selected row pos
  // becomes null, which ends the walk.
  POSITION pos = list.GetFirstSelectedItemPosition();
  std::vector<int> walked;
  while (pos != nullptr) walked.push_back(list.GetNextSelectedItem(pos));
  EXPECT_EQ(walked, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetFirstSelectedItemPosition(), nullptr);
}

TEST_F(Controls, SelectCboByValue) {
  CComboBox combo;
  CPubFuncCtl::SelectCboByValue(combo, 3);  // empty: nothing
  EXPECT_EQ(combo.GetCurSel(), -1);
  // The entries carry 0, 10, 20 and 30. The last is then changed to 20, so that 20 matches at both
  // index 2 and index 3.
  for (int i = 0; i < 4; ++i) {
    combo.AddString((L"item" + std::to_wstring(i)).c_str());
    combo.SetItemData(i, static_cast<DWORD_PTR>(i * 10));
  }
  combo.SetItemData(3, 20);  // a second entry with 20
  combo.SetCurSel(1);
  CPubFuncCtl::SelectCboByValue(combo, 99);
  EXPECT_EQ(combo.GetCurSel(), 1);  // no match: unchanged
  CPubFuncCtl::SelectCboByValue(combo, 20);
  EXPECT_EQ(combo.GetCurSel(), 2);  // the first match
  CPubFuncCtl::SelectCboByValue(combo, -1);
  EXPECT_EQ(combo.GetCurSel(), 2);
  // An index past the end fails and also clears the selection, whereas a value that is not found
  // leaves it alone.
  EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST_F(Controls, SortedBoxesAndDeletionKeepTheSelectionRight) {
  CDialog parent;
  hostkit::ui::SetDialogResource(100, L"p", 100, 100);
  ASSERT_TRUE(parent.Create(100));
  CComboBox combo;
  ASSERT_TRUE(combo.Create(CBS_SORT, CRect(0, 0, 50, 20), &parent, 5));
  combo.AddString(L"pear");
  combo.AddString(L"Apple");
  // The result is the sorted position, not the end: banana falls between Apple and pear.
  EXPECT_EQ(combo.AddString(L"banana"), 1);
  CString text;
  combo.GetLBText(0, text);
  EXPECT_EQ(text, L"Apple");
  combo.SetCurSel(2);
  // DeleteString answers how many strings remain. The selected pear moves from 2 to 1, and the
  // selection has to follow it or it would point past the end.
  EXPECT_EQ(combo.DeleteString(0), 2);
  EXPECT_EQ(combo.GetCurSel(), 1);  // still "pear"
  // The search ignores case, and -1 makes it start at the top.
  EXPECT_EQ(combo.FindStringExact(-1, L"PEAR"), 1);
  EXPECT_EQ(combo.FindStringExact(-1, L"fig"), CB_ERR);

  CListBox box;
  box.AddString(L"b");
  box.AddString(L"a");  // not sorted without LBS_SORT
  box.GetText(1, text);
  EXPECT_EQ(text, L"a");
  // With two entries the last valid position is 2. A list box refuses 5, while InsertItem of the
  // list control clamps such an index.
  EXPECT_EQ(box.InsertString(5, L"x"), LB_ERR);
}

TEST_F(Controls, SetBitmapTakesOnlySystemBitmaps) {
  CStatic picture;
  CPubFuncCtl::SetBitmap(picture, OBM_CLOSE);
  ASSERT_NE(picture.GetBitmap(), nullptr);
  EXPECT_EQ(hostkit::ui::ImageOfBitmap(picture.GetBitmap()), L"window-close");
  // Kept to show that a bitmap that is not found leaves the earlier picture in place instead of
  // clearing it.
  const HBITMAP before = picture.GetBitmap();
  hostkit::ui::SetBitmapResource(200, L"/usr/share/pixmaps/host.png");
  CPubFuncCtl::SetBitmap(picture, 200);  // a module bitmap: not found without a module
  CPubFuncCtl::SetBitmap(picture, 12345);
  EXPECT_EQ(picture.GetBitmap(), before);
  // Given the resource handle, bitmap 200 does load, so the miss above comes from the lookup
  // without a module and not from a missing resource.
  EXPECT_NE(LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(200)), nullptr);
}

TEST_F(Controls, DestroyIconListDestroysTheFirstCount) {
  HICON icons[3] = {hostkit::ui::CreateIconFromImage(L"a"), hostkit::ui::CreateIconFromImage(L"b"),
                    hostkit::ui::CreateIconFromImage(L"c")};
  CPubFuncCtl::DestroyIconList(icons, 0);
  CPubFuncCtl::DestroyIconList(icons, -3);
  EXPECT_EQ(hostkit::ui::ImageOfIcon(icons[0]), L"a");
  // A count of 2 covers indices 0 and 1. The third icon still belongs to the test, which destroys
  // it at the end.
  CPubFuncCtl::DestroyIconList(icons, 2);
  EXPECT_EQ(hostkit::ui::ImageOfIcon(icons[0]), L"");
  EXPECT_EQ(hostkit::ui::ImageOfIcon(icons[1]), L"");
  EXPECT_EQ(hostkit::ui::ImageOfIcon(icons[2]), L"c");
  EXPECT_FALSE(DestroyIcon(icons[0]));  // already gone
  EXPECT_TRUE(DestroyIcon(icons[2]));
}

namespace {
// Notes the wParam of each WM_COMMAND, which holds the chosen id for a menu command, and still
// passes every message on to CDialog.
struct CommandWindow : CDialog {
  std::vector<WPARAM> commands;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND) commands.push_back(wparam);
    return CDialog::WindowProc(message, wparam, lparam);
  }
};
}  // namespace

TEST_F(Controls, PopMenuTracksTheFirstSubMenuAtThePointerAndPostsTheCommand) {
  using hostkit::ui::MenuEntry;
  // The top entries are the pop-ups of a menu bar. The empty MenuEntry is a separator, recorded as
  // "-", and the second pop-up is there to show that it is not offered.
  hostkit::ui::SetMenuResource(300, {MenuEntry{0, L"Tray", {MenuEntry{41, L"Open", {}}, MenuEntry{}, MenuEntry{42, L"Quit", {}}}},
                                     MenuEntry{0, L"Other", {MenuEntry{50, L"Never", {}}}}});
  hostkit::ui::SetDialogResource(100, L"owner", 100, 100);
  CommandWindow owner;
  ASSERT_TRUE(owner.Create(100));
  script.set_cursor(POINT{120, 340});
  // Queued ahead as the user's choice. It is used up by the first PopMenu, so the same call
  // further down finds no answer and counts as nothing chosen.
  script.answer(42);
  CPubFuncCtl::PopMenu(300, &owner);
  const auto call = script.calls("popup_menu").at(0);
  EXPECT_EQ(call.args[1], L"120");
  EXPECT_EQ(call.args[2], L"340");
  EXPECT_EQ(call.args[3], L"41 Open\n-\n42 Quit\n");
  // The command is posted, not sent, so owner sees nothing until the message is taken from the
  // queue and dispatched.
  ui::Message m{};
  ASSERT_TRUE(ui::peek_message(m, true));
  ui::dispatch_message(m);
  EXPECT_EQ(owner.commands, std::vector<WPARAM>{42});

  // Nothing chosen, an unknown menu, or no owner window: no command.
  CPubFuncCtl::PopMenu(300, &owner);
  CPubFuncCtl::PopMenu(301, &owner);
  CPubFuncCtl::PopMenu(300, nullptr);
  EXPECT_FALSE(ui::peek_message(m, true));
  // The two are the answered menu and the one with nothing chosen; an unknown menu or a null owner
  // ends the call before a menu is shown.
  EXPECT_EQ(script.calls("popup_menu").size(), 2u);
}
