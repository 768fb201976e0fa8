#pragma once
// User-interface helpers: window and control models with the MFC members that ported dialogs use
// (CWnd, CDialog, CListCtrl, CTreeCtrl, CComboBox, CListBox, CStatic), the resources that Windows
// keeps in the module (menus, bitmaps, icons, dialog templates) in a table the host fills, and the
// utility classes CPubFuncCtl, CPubFuncWinDlg, CClipboard, MyTray, CSubFormCollection,
// VerisonInfo and CXMLParse.
//
// The models keep every item, state and position in memory, so the logic works and can be tested
// without a display. With a display (the GTK backend), a created window is also shown as a real
// widget and kept in step with its model. Everything here runs on the host's user-interface
// thread; message boxes and choosers are modal, as on Windows.
#include <map>
#include <memory>
#include <vector>

#include <hostkit/ado.h>
#include <hostkit/compat.h>

namespace hostkit::platform::ui {
struct WidgetContent;
}

// ---------------------------------------------------------------------------------------------
// Resources, handles and constants
// ---------------------------------------------------------------------------------------------

struct HBITMAP__ {
  int unused;
};
using HBITMAP = HBITMAP__ *;
struct HMENU__ {
  int unused;
};
using HMENU = HMENU__ *;

// A resource number in a name argument, as the Windows headers make it.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// The system's predefined bitmaps (LoadBitmapW with no module), with the Windows numbers.
constexpr UINT OBM_CLOSE = 32754, OBM_UPARROW = 32753, OBM_DNARROW = 32752, OBM_RGARROW = 32751,
               OBM_LFARROW = 32750, OBM_REDUCE = 32749, OBM_ZOOM = 32748, OBM_RESTORE = 32747,
               OBM_COMBO = 32738, OBM_MNARROW = 32739, OBM_CHECK = 32760;

// Window messages and styles used here, with the Windows values.
constexpr UINT WM_CLOSE = 0x0010, WM_COMMAND = 0x0111, WM_NOTIFY = 0x004E, WM_USER = 0x0400, WM_LBUTTONUP = 0x0202,
               WM_RBUTTONUP = 0x0205, WM_LBUTTONDBLCLK = 0x0203, WM_CONTEXTMENU = 0x007B;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5;
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10,
               SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
constexpr UINT RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_UPDATENOW = 0x100;
constexpr DWORD WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_EX_TOPMOST = 0x8;
constexpr int GWL_EXSTYLE = -20;

// Tree, list, combo and list box values.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_SELECTEDIMAGE = 0x20;
constexpr UINT TVGN_CARET = 0x9;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
constexpr int LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
constexpr int LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2;
constexpr DWORD LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, CBS_SORT = 0x100, LBS_SORT = 0x2;
constexpr int CB_ERR = -1, LB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1, LBN_SELCHANGE = 1, LVN_ITEMCHANGED = static_cast<UINT>(-101);

using POSITION = struct __POSITION *;

// The header of a WM_NOTIFY message (lparam points to it).
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// What Windows keeps in the module's resources: the host fills this table at start-up (or a test
// does), and the functions that load a resource by number look there.
namespace hostkit::ui {

struct MenuEntry {
  UINT id = 0;                      // command id; 0 with an empty text is a separator
  CString text;
  std::vector<MenuEntry> popup;     // a sub-menu when not empty
};

// A menu resource: its top-level entries (PopMenu tracks the first one's sub-menu).
HOSTKIT_API void SetMenuResource(UINT id, std::vector<MenuEntry> top_level);
// A bitmap or icon resource: an icon-theme name ("document-save") or an image file's path.
HOSTKIT_API void SetBitmapResource(UINT id, const CString &image);
HOSTKIT_API void SetIconResource(UINT id, const CString &image);
// A dialog template: its caption and client size in pixels.
HOSTKIT_API void SetDialogResource(UINT id, const CString &caption, int width, int height);
// Forgets every resource.
HOSTKIT_API void ClearResources();

// The image (icon-theme name or file) behind an icon or bitmap handle; empty for an unknown or
// destroyed handle.
HOSTKIT_API CString ImageOfIcon(HICON icon);
HOSTKIT_API CString ImageOfBitmap(HBITMAP bitmap);
// An icon for an icon-theme name or image file, destroyed with DestroyIcon.
HOSTKIT_API HICON CreateIconFromImage(const CString &image);

// The UI service in force: "gtk" (real windows), "headless" (no display: nothing is shown, boxes
// go to standard error) or "scripted" (tests). The setting `ui_backend` (HOSTKIT_UI_BACKEND)
// forces "gtk" or "headless"; by default GTK is used when $DISPLAY or $WAYLAND_DISPLAY is set.
HOSTKIT_API const char *UiBackendName();
// Why the process's own backend is the headless one ("" when it is GTK), for example "no display
// is set" or why the GTK module could not be loaded; such a reason also goes once to standard
// error when a display was there.
HOSTKIT_API const char *UiHeadlessReason();
// True while the text this process put on the clipboard (CClipboard::SetText) is pasteable by other
// programs only as long as this process runs and serves its message waits (Delay, DoEvents): on X
// the clipboard is a selection that its owner hands out. False once another program's text
// replaced it, and where the clipboard needs no serving (headless: it never leaves the process).
HOSTKIT_API bool ClipboardServedByThisProcess();

}  // namespace hostkit::ui

// The Win32 resource calls, on the table above. A null module means the system's own resources:
// LoadBitmapW then knows only the predefined OBM_* numbers (as icon-theme images), LoadIconW
// only a theme name. Handles answer null when nothing is found.
HOSTKIT_API HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
HOSTKIT_API HICON LoadIconW(HINSTANCE module, LPCWSTR name);
HOSTKIT_API BOOL DestroyIcon(HICON icon);
// The module handle of the host program (the table above is its resources).
HOSTKIT_API HINSTANCE AfxGetResourceHandle();

// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------

class HOSTKIT_API CWnd : public CObject {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd &) = delete;
  CWnd &operator=(const CWnd &) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }
  // The model window with this handle, or null.
  static CWnd *FromHandle(HWND window);

  // Makes the window: a child of `parent` (rectangle in the parent's client coordinates) or a
  // top-level window (screen coordinates). Hidden until shown. FALSE when it exists already.
  BOOL CreateWnd(CWnd *parent, const RECT &rect, LPCWSTR text = L"", UINT id = 0, DWORD style = 0);
  virtual BOOL DestroyWindow();

  CWnd *GetParent() const { return parent_; }
  UINT GetDlgCtrlID() const { return id_; }
  DWORD GetStyle() const { return style_; }
  DWORD GetExStyle() const { return ex_style_; }
  // TOPMOST in the extended style keeps the shown window above the others.
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void SetWindowText(LPCWSTR text);
  void GetWindowText(CString &text) const { text = text_; }
  CString GetWindowTextValue() const { return text_; }

  // Screen rectangle; the client area starts at the window's top-left corner (the models have
  // no frame).
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd *insert_after, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  BOOL RedrawWindow(LPCRECT update = nullptr, void *region = nullptr, UINT flags = RDW_INVALIDATE | RDW_ERASE);
  // How often the window was repainted (UpdateWindow, RedrawWindow with RDW_UPDATENOW) while
  // something was invalid; for tests and hosts that check.
  int PaintCount() const { return paint_count_; }

  // Messages go through the thread's message queue (PostMessage) or straight to WindowProc.
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // A host's window class handles its messages here.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

  // Brings the real widget in step with the model (the models call it after each change); false
  // when no widget shows it (no window, or a backend without widgets).
  bool SyncWidget();

 protected:
  // What the real widget shows: the control models fill in their content.
  virtual void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const;
  void ChildAttached(CWnd *child);
  void ChildDetached(CWnd *child);

 private:
  void place(const RECT &rect);
  HWND__ handle_storage_{};
  CWnd *parent_ = nullptr;
  std::vector<CWnd *> children_;
  CRect rect_;
  bool visible_ = false;
  bool invalid_ = false;
  int paint_count_ = 0;
  UINT id_ = 0;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  CString text_;
};

class HOSTKIT_API CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT template_id, CWnd *parent = nullptr);
  ~CDialog() override;

  // Makes the dialog modeless from its template (SetDialogResource), as a child of `parent`
  // standing at its client origin, or top-level at the screen's origin. FALSE for an unknown
  // template or an existing window. OnInitDialog runs once it exists.
  virtual BOOL Create(UINT template_id, CWnd *parent = nullptr);
  // Shows the dialog modally and handles messages until EndDialog; answers EndDialog's value,
  // or -1 when the dialog cannot be shown (unknown template, or no display).
  virtual INT_PTR DoModal();
  void EndDialog(int result);
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(1); }
  virtual void OnCancel() { EndDialog(2); }
  // WM_CLOSE and the OK/Cancel commands end the dialog through OnCancel/OnOK.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  UINT template_id_ = 0;
  CWnd *parent_for_modal_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
};

// The column header of a report list: only its count is asked for.
class HOSTKIT_API CHeaderCtrl {
 public:
  explicit CHeaderCtrl(const class CListCtrl &owner) : owner_(owner) {}
  int GetItemCount() const;

 private:
  const CListCtrl &owner_;
};

// A report-view list: rows of cells, item data, image, selected and focused states.
class HOSTKIT_API CListCtrl : public CWnd {
 public:
  CListCtrl();
  ~CListCtrl() override;
  BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);

  int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int sub_item = -1);
  BOOL DeleteColumn(int column);
  CHeaderCtrl *GetHeaderCtrl() { return &header_; }
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }

  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  // Inserts at `item` (clamped to the end); answers the new row's index, -1 on failure.
  int InsertItem(int item, LPCWSTR text);
  int InsertItem(int item, LPCWSTR text, int image);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  BOOL SetItemText(int item, int sub_item, LPCWSTR text);
  CString GetItemText(int item, int sub_item) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  int GetItemImage(int item) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  // The next item after `start` (-1: from the first) with all of the LVNI_* flags' states.
  int GetNextItem(int start, int flags) const;
  UINT GetSelectedCount() const;
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION &position) const;
  // Scrolls so the item is in view (wholly, or at least partly with `partial_ok`); FALSE for an
  // index out of range.
  BOOL EnsureVisible(int item, BOOL partial_ok);
  int GetTopIndex() const { return top_; }
  // Whole rows that fit (17 pixels a row under a 24-pixel header); every row while the list
  // has no window.
  int GetCountPerPage() const;
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const { return extended_style_; }

  // The widget's selection (kWmWidgetSelect) updates the model and tells the parent.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  struct Row {
    std::vector<CString> cells;
    DWORD_PTR data = 0;
    int image = 0;
    UINT state = 0;
  };
  bool valid(int item) const { return item >= 0 && item < GetItemCount(); }
  CHeaderCtrl header_;
  std::vector<CString> columns_;
  std::vector<Row> rows_;
  int top_ = 0;
  DWORD extended_style_ = 0;
};

class HOSTKIT_API CTreeCtrl : public CWnd {
 public:
  CTreeCtrl();
  ~CTreeCtrl() override;
  BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);

  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCWSTR text, int image, int selected_image, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selected_image, UINT state, UINT state_mask,
                       LPARAM data, HTREEITEM parent, HTREEITEM after);
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  UINT GetCount() const { return static_cast<UINT>(nodes_.size()); }
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCWSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int &image, int &selected_image) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selected_image);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  // Expanding marks the item expanded, also before it has children (they show when added).
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);
  BOOL SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const { return selected_; }
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  BOOL ItemHasChildren(HTREEITEM item) const;

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  struct Node {
    CString text;
    int image = 0;
    int selected_image = 0;
    DWORD_PTR data = 0;
    UINT state = 0;
    HTREEITEM parent = nullptr;  // null at the root
    std::vector<HTREEITEM> children;
  };
  const Node *find(HTREEITEM item) const;
  Node *find(HTREEITEM item);
  std::vector<HTREEITEM> &siblings(HTREEITEM parent);
  const std::vector<HTREEITEM> *siblings_of(HTREEITEM parent) const;
  void erase(HTREEITEM item);
  void describe(hostkit::platform::ui::WidgetContent &content, HTREEITEM item, int depth) const;
  std::map<HTREEITEM, Node> nodes_;
  std::vector<HTREEITEM> roots_;
  HTREEITEM selected_ = nullptr;
  ULONG_PTR next_handle_ = 1;
};

namespace hostkit::ui {
// The entries of a combo or list box: texts with item data, and the selected index (-1: none).
class TextItems {
 public:
  int count() const { return static_cast<int>(items_.size()); }
  bool valid(int index) const { return index >= 0 && index < count(); }
  // At the end, or after every text that does not sort after it (without regard to case).
  int add(LPCWSTR text, bool sorted);
  // At `index` (-1: the end); -1 when the index is beyond the end.
  int insert(int index, LPCWSTR text);
  // The entries left, or -1 for an index beyond the last.
  int remove(UINT index);
  void reset();
  // Selects `index`, or clears the selection for -1 and an index out of range (answering -1).
  int select(int index);
  int selected() const { return selected_; }
  bool set_data(int index, DWORD_PTR data);
  DWORD_PTR data(int index) const { return items_[static_cast<std::size_t>(index)].data; }
  const CString &text(int index) const { return items_[static_cast<std::size_t>(index)].text; }
  void describe(hostkit::platform::ui::WidgetContent &content) const;

 private:
  struct Item {
    CString text;
    DWORD_PTR data = 0;
  };
  std::vector<Item> items_;
  int selected_ = -1;
};
}  // namespace hostkit::ui

class HOSTKIT_API CComboBox : public CWnd {
 public:
  CComboBox();
  ~CComboBox() override;
  BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);

  int AddString(LPCWSTR text);
  int InsertString(int index, LPCWSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const { return items_.count(); }
  int GetCurSel() const { return items_.selected(); }
  // -1 clears the selection; an index out of range clears it too and answers CB_ERR.
  int SetCurSel(int index);
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  void GetLBText(int index, CString &text) const;
  int GetLBTextLen(int index) const;
  int FindStringExact(int start, LPCWSTR text) const;

  // The widget's selection (kWmWidgetSelect) updates the model and tells the parent.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  hostkit::ui::TextItems items_;
};

class HOSTKIT_API CListBox : public CWnd {
 public:
  CListBox();
  ~CListBox() override;
  BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);

  int AddString(LPCWSTR text);
  int InsertString(int index, LPCWSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const { return items_.count(); }
  void GetText(int index, CString &text) const;
  int GetTextLen(int index) const;
  int GetCurSel() const { return items_.selected(); }
  int SetCurSel(int index);
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;

  // The widget's selection (kWmWidgetSelect) updates the model and tells the parent.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  hostkit::ui::TextItems items_;
};

class HOSTKIT_API CStatic : public CWnd {
 public:
  CStatic();
  ~CStatic() override;
  BOOL Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id = 0xFFFF);
  // Answers the previous image.
  HBITMAP SetBitmap(HBITMAP bitmap);
  HBITMAP GetBitmap() const { return bitmap_; }
  HICON SetIcon(HICON icon);
  HICON GetIcon() const { return icon_; }

 protected:
  void DescribeWidget(hostkit::platform::ui::WidgetContent &content) const override;

 private:
  HBITMAP bitmap_ = nullptr;
  HICON icon_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Control and dialog utilities
// ---------------------------------------------------------------------------------------------

class HOSTKIT_API CPubFuncCtl {
 public:
  CPubFuncCtl() {}
  ~CPubFuncCtl() {}

  // A new last child of `parent` with the text; `unused` is ignored, then the item data, the
  // normal and selected image; a non-zero `expand` expands the new item. Answers its handle.
  static _TREEITEM *AddItem(CTreeCtrl &tree, _TREEITEM *&parent, CString text, int unused, int data, int image,
                            int selected_image, int expand);
  // Tracks the first sub-menu of the menu resource at the pointer; the chosen command goes to
  // the owner as WM_COMMAND. Nothing happens for an unknown menu.
  static void PopMenu(UINT menu_id, CWnd *owner);
  // Destroys the first `count` icons of the array.
  static void DestroyIconList(HICON__ **const icons, int count);
  // Moves the selection to `item`, focuses it and scrolls it wholly into view.
  static void SetListCtrlFoucs(CListCtrl *list, int item);
  // The text of `column` of the first selected row; empty when none is selected.
  static CString GetListCtlItemTxt(CListCtrl &list, int column);
  static int EnsureListCtrlVisible(CListCtrl &list, int item, int partial_ok);
  // Sets a system bitmap (OBM_*) as the control's image; an unknown number changes nothing.
  static void SetBitmap(CStatic &control, UINT bitmap_id);
  // Selects the first entry whose item data is `value`; nothing when none matches.
  static void SelectCboByValue(CComboBox &combo, int value);
};

class HOSTKIT_API CPubFuncWinDlg {
 public:
  CPubFuncWinDlg() {}
  ~CPubFuncWinDlg() {}

  // Kinds: 0 OK (information), 1 Yes/No (question, No default), 2 Yes/No/Cancel (question,
  // Cancel default), 3 Yes/No (question), 4 OK/Cancel (information). Any other kind shows nothing
  // and answers the kind. Answers the button (1 OK, 2 Cancel, 6 Yes, 7 No), or 0 when no box can
  // be shown (no display): never a consent.
  static int MsgBox(CString text, CString caption, int kind, HWND__ *owner);
  // The open (open != 0) or save chooser. "NULL" in an argument means none. Answers the chosen
  // path, the chosen paths joined by ";" (open, several files allowed when `multiple` is set and
  // there is no default extension), or "NULL" when cancelled. Filter patterns match without
  // regard to case, as on Windows.
  static CString DlgFile(int open, CString default_extension, CString filter, CString folder, CString title,
                         CString file_name, int multiple);
  // The folder chooser ("请选择目录"), at `initial` (a trailing separator removed); style 1 adds
  // an edit box. On a choice the result holds its path with one trailing "/" and 1 is answered;
  // 0 when cancelled or `result` is null.
  static int SelectFolderDlg(CString *result, CString initial, int style);
  // The run dialog: the typed command line is split by the Windows rules and started (no shell)
  // in `folder`. Empty texts take "运行" and "请输入程序名称".
  static void RunDialog(CString title, CString prompt, CString folder, HICON__ *const icon, HWND__ *const owner);
};

class HOSTKIT_API CClipboard {
 public:
  CClipboard() {}
  ~CClipboard() {}
  // Puts the text on the clipboard (CLIPBOARD, as UTF-8 text for other programs); 1 when it was
  // placed, 0 when not.
  static int SetText(CString text);
  // The clipboard's text; empty when it holds none or cannot be read.
  static CString GetText(void);
};

// ---------------------------------------------------------------------------------------------
// Tray icon, sub-forms and version box
// ---------------------------------------------------------------------------------------------

// The notification-icon record handed to the notification area.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
};
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;

class HOSTKIT_API MyTray {
 public:
  MyTray(void);
  explicit MyTray(UINT tray_icon_resource);

  void SetTrayIcon(HICON__ *icon) { m_hIcon = icon; }
  void ParentWnd(CWnd *parent) { m_pParent = parent; }
  CWnd *ParentWnd() const { return m_pParent; }
  void TrayIco(UINT resource) { m_uTrayIco = resource; }
  UINT TrayIco() const { return m_uTrayIco; }
  void SetTrayCallBackFunc(long value) { m_lCallBackFunc = static_cast<LONG>(value); }
  // Icon id within the parent, then the message posted to the parent on a click (wparam: the
  // icon id, lparam: the mouse message).
  void SetTrayInfo(UINT icon_id, UINT callback_message) { m_uID = icon_id, m_uCallbackMessage = callback_message; }
  // Keeps at most 259 characters.
  void SetToolTipTxt(LPCWSTR tip);
  const wchar_t *ToolTipTxt() const { return m_szTip; }
  BOOL IsAdded() const { return m_bAdded; }
  const NOTIFYICONDATAW &NotifyData() const { return m_nid; }

  // Adds the icon (tip cut to 127 characters). 1 on success; 0, with the message box
  // "托盘图标创建失败！", when there is no notification area.
  int Init(void);
  void Free(void);
  int ShowBalloon(LPCWSTR text, LPCWSTR title, unsigned long timeout, UINT flags);

 private:
  NOTIFYICONDATAW m_nid;
  BOOL m_bAdded;
  CWnd *m_pParent;
  UINT m_uID;
  UINT m_uCallbackMessage;
  WCHAR m_szTip[260];
  HICON m_hIcon;
  UINT m_uTrayIco;
  LONG m_lCallBackFunc;
};

class HOSTKIT_API CSubFormCollection {
 public:
  CSubFormCollection();
  virtual ~CSubFormCollection();
  CSubFormCollection(const CSubFormCollection &) = delete;
  CSubFormCollection &operator=(const CSubFormCollection &) = delete;

  // The area (screen coordinates) where sub-forms stand: at its top-left corner, or centred.
  void SetRelPos(const CRect &area);
  void SetCenterPos(const CRect &area);
  // Appends the form (owned from now on), creates it from the template as a child of `parent`
  // and places it in the area. False for a null form or a template that cannot be created.
  bool CreateSubForm(CDialog *form, UINT template_id, CWnd *parent);
  // Records the active form without showing anything; false past the last form.
  bool SetActive(int index);
  // Hides the active form and shows form `index` (-1: the active one, form 0 when none is).
  // False past the last form, or when a form has no window. An index below -1, or an active
  // index that names no form, throws CInvalidArgException.
  bool ShowSubForm(int index);
  int GetActive() const { return m_nActive; }
  INT_PTR GetCount() const { return m_Forms.GetSize(); }
  CDialog *GetForm(int index) const { return m_Forms.GetAt(index); }

 protected:
  int AddForm(CDialog *form);

 private:
  CArray<CDialog *, CDialog *> m_Forms;
  int m_nActive;
  CRect m_rcArea;
  bool m_bCenter;
};

class HOSTKIT_API VerisonInfo {
 public:
  VerisonInfo();
  // Keeps at most 40 and 16 characters.
  void SetVerisonInfo(LPCWSTR version, LPCWSTR build_date);
  CString GetVerison(void);
  CString GetBuidDate(void);
  // Empties the list box and lists "Verison  : <version>" and "BuildDate: <date>".
  void BindListBox(CListBox *list);

 private:
  WCHAR m_szVersion[41];
  WCHAR m_szBuildDate[17];
};

// ---------------------------------------------------------------------------------------------
// XML report
// ---------------------------------------------------------------------------------------------

// Saves the rows of a report list as an XML file the user names, and lets the user pick a report
// to open. The file: the declaration, <LogInfoTable> with one <LogInfo> per row holding columns
// 1 to 4 as elements named by entries 1 to 4 of the name array; CR LF line ends, no indent,
// UTF-8 without a byte-order mark.
class HOSTKIT_API CXMLParse {
 public:
  CXMLParse(void);
  CXMLParse(int kind, CString source);
  CXMLParse(const CXMLParse &other);
  CXMLParse &operator=(const CXMLParse &other);
  virtual ~CXMLParse();

  // The open chooser ("打开上报文件"); the chosen path (or "NULL") goes to the path field.
  // Always 1; no file is read.
  int LoadXML(void);
  // The save chooser ("保存上报文件", "Report.XML"); ".XML" is added when the name lacks it (and
  // the replace question is asked when that name exists), then the report is written. 1 when
  // written; 0 when cancelled, refused, an element name is not an XML name, or the file cannot
  // be written (an earlier file of that name is then left as it was). Fewer than five names throw
  // CInvalidArgException when the first missing one is needed.
  int SaveXML(CListCtrl &list, CStringArray &names);
  // Writes the report to `path` as it is, with no chooser and no question; 1 when written.
  int SaveXMLAs(const CString &path, CListCtrl &list, CStringArray &names);

  CString GetPath() const { return m_strPath; }
  CString GetSource() const { return m_strSource; }
  int GetKind() const { return m_nKind; }
  // A recordset kept for the host. Copies share it (each holds its own reference); the object
  // releases its reference when destroyed, and the recordset closes with its last reference.
  void SetRecordset(const _RecordsetPtr &recordset) { m_pRecordset = recordset; }
  _RecordsetPtr GetRecordset() const { return m_pRecordset; }

 private:
  CString GetFilePath(int open);
  CString m_strPath;
  CString m_strSource;
  _RecordsetPtr m_pRecordset;
  int m_nKind;
};
