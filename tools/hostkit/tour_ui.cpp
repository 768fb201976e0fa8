// Tour step: control models and their helpers, message boxes, the clipboard, sub-forms, the
// version box and the XML report; with a display, a small dialog shows them for a moment.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <hostkit/sync.h>
#include <hostkit/system.h>
#include <hostkit/ui.h>

#include "command.h"
#include "text_io.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

constexpr UINT kDialog = 900, kSubForm = 901;
constexpr UINT kRows = 1, kSwitcher = 2, kVersionBox = 3;

// Four texts a row; the lists put the row number in a column before them. The angle brackets and
// the ampersand are characters XML has to escape, so the report exercises that too.
const wchar_t *const kReport[][4] = {
    {L"2026-12-23 09:14", L"operator", L"login", L"console <tty1>"},
    {L"2026-12-23 09:20", L"operator", L"export", L"rows & columns"},
    {L"2026-12-23 10:02", L"service", L"backup", L"ok"},
};

// The tour's dialog: the report rows, a switcher for two sub-forms, the version box in one.
struct TourDialog : CDialog {
  CListCtrl rows;
  CComboBox switcher;
  CListBox version_box;
  CStatic notes;
  CSubFormCollection forms;
  // Plain pointers to forms that the collection holds; they are kept to serve as parents for the
  // box and the note.
  CDialog *version_form = nullptr;
  CDialog *notes_form = nullptr;

  // The order matters: the area is set before the sub-forms are created, and the sub-forms exist
  // before the controls that name them as parent.
  BOOL OnInitDialog() override {
    rows.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 470, 130), this, kRows);
    const wchar_t *headings[] = {L"#", L"Time", L"User", L"Event", L"Detail"};
    for (int c = 0; c < 5; ++c) rows.InsertColumn(c, headings[c]);
    for (int r = 0; r < 3; ++r) {
      rows.InsertItem(r, std::to_wstring(r + 1).c_str());
      // Shifted by one because column 0 holds the row number: kReport[0][0], the time, lands in
      // column 1.
      for (int c = 0; c < 4; ++c) rows.SetItemText(r, c + 1, kReport[r][c]);
    }
    switcher.Create(WS_CHILD | WS_VISIBLE, CRect(10, 140, 220, 170), this, kSwitcher);
    switcher.AddString(L"Version");
    switcher.AddString(L"Notes");
    CRect area(10, 180, 470, 270);
    // SetRelPos is given screen coordinates. With the client corner at (100, 50), the area's
    // corner (10, 180) becomes (110, 230).
    ClientToScreen(&area);
    forms.SetRelPos(area);
    version_form = new CDialog;
    notes_form = new CDialog;
    forms.CreateSubForm(version_form, kSubForm, this);
    forms.CreateSubForm(notes_form, kSubForm, this);
    version_box.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 460, 80), version_form, kVersionBox);
    VerisonInfo info;
    info.SetVerisonInfo(L"1.0.0.1", L"2026-12-23");
    info.BindListBox(&version_box);
    notes.Create(L"These rows are the XML report printed above.", WS_CHILD | WS_VISIBLE,
                 CRect(0, 0, 460, 40), notes_form);
    switcher.SetCurSel(0);
    // Shown explicitly, without relying on SetCurSel to raise CBN_SELCHANGE. Switcher entries and
    // sub-forms share their indexes, so both must be added in the same order.
    forms.ShowSubForm(0);
    return TRUE;
  }
  // The high half of wparam is the notification and the low half the control's id. Every message
  // still goes on to CDialog, including the one handled here.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND && (wparam >> 16) == CBN_SELCHANGE && (wparam & 0xFFFF) == kSwitcher) {
      forms.ShowSubForm(switcher.GetCurSel());
    }
    return CDialog::WindowProc(message, wparam, lparam);
  }
  // Members are destroyed in reverse order of declaration, so forms would go before notes and
  // version_box, whose parents it holds. This body runs ahead of that and takes the two controls
  // down first.
  ~TourDialog() override {
    version_box.DestroyWindow();  // before its sub-form goes with the collection
    notes.DestroyWindow();
  }
};

void print_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the LF, so the CR of a CR LF line end is dropped here. A file that
    // cannot be opened prints nothing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("     %s\n", line.c_str());
  }
}

// The headless part: the models and helpers, without a window on screen.
bool tour_models(CXMLParse &report, const std::string &folder) {
  bool ok = true;
  CListCtrl list;
  // The headings stay empty because the report takes its column names from a separate array.
  for (int c = 0; c < 5; ++c) list.InsertColumn(c, L"");
  for (int r = 0; r < 3; ++r) {
    list.InsertItem(r, std::to_wstring(r + 1).c_str());
    for (int c = 0; c < 4; ++c) list.SetItemText(r, c + 1, kReport[r][c]);
  }
  CPubFuncCtl::SetListCtrlFoucs(&list, 1);
  // No row is passed, so the helper has to find the one selected just above. Index 1 is the second
  // row, and column 3 is kReport[1][2], "export".
  const CString event = CPubFuncCtl::GetListCtlItemTxt(list, 3);
  std::printf("   list: 3 rows; row 2 selected and focused, its event column reads \"%s\"\n", narrow_text(event).c_str());
  ok = event == L"export" && ok;

  CComboBox combo;
  const wchar_t *levels[] = {L"debug", L"info", L"error"};
  for (int i = 0; i < 3; ++i) {
    combo.AddString(levels[i]);
    // The entries carry 0, 10 and 20, so selecting by 20 picks index 2, "error".
    combo.SetItemData(i, static_cast<DWORD_PTR>(i * 10));
  }
  CPubFuncCtl::SelectCboByValue(combo, 20);
  CPubFuncCtl::SelectCboByValue(combo, 99);  // no match: stays
  CString level;
  combo.GetLBText(combo.GetCurSel(), level);
  std::printf("   combo: the entry with item data 20 is \"%s\" (a value nobody has leaves it)\n", narrow_text(level).c_str());
  ok = level == L"error" && ok;

  CTreeCtrl tree;
  HTREEITEM root = TVI_ROOT;
  HTREEITEM logs = CPubFuncCtl::AddItem(tree, root, L"logs", 0, 1, 0, 1, 1);
  CPubFuncCtl::AddItem(tree, logs, L"2026-12-23.log", 0, 2, 2, 3, 0);
  std::printf("   tree: \"%s\" (expanded: %s) holds \"%s\"\n", narrow_text(tree.GetItemText(logs)).c_str(),
              tree.GetItemState(logs, TVIS_EXPANDED) ? "yes" : "no",
              narrow_text(tree.GetItemText(tree.GetChildItem(logs))).c_str());

  // Sizes are registered before a dialog with that id is created. tour_dialog registers none
  // itself and depends on this having run.
  ui::SetDialogResource(kDialog, L"hostkit tour", 480, 280);
  ui::SetDialogResource(kSubForm, L"", 460, 90);
  CDialog parent;
  parent.Create(kDialog);
  CSubFormCollection forms;
  // The area is 480 by 180 and a sub-form 460 by 90, so centring leaves 10 at the left and 45
  // above: corner (10, 145) in the area's coordinates.
  forms.SetCenterPos(CRect(0, 100, 480, 280));
  forms.CreateSubForm(new CDialog, kSubForm, &parent);
  forms.CreateSubForm(new CDialog, kSubForm, &parent);
  // With two forms the valid indexes are 0 and 1. This call and the later ShowSubForm(2) try one
  // index on either side of them.
  forms.ShowSubForm(-1);
  forms.ShowSubForm(1);
  CRect where;
  forms.GetForm(1)->GetWindowRect(&where);
  std::printf("   sub-forms: form 1 shown (form 0 %s), centred at (%ld, %ld); ShowSubForm(2) answers %s\n",
              forms.GetForm(0)->IsWindowVisible() ? "shown" : "hidden", static_cast<long>(where.left),
              static_cast<long>(where.top), forms.ShowSubForm(2) ? "true" : "false");

  VerisonInfo info;
  info.SetVerisonInfo(L"1.0.0.1", L"2026-12-23");
  CListBox box;
  info.BindListBox(&box);
  for (int i = 0; i < box.GetCount(); ++i) {
    CString line;
    box.GetText(i, line);
    std::printf("   version box: %s\n", narrow_text(line).c_str());
  }

  std::printf("   MsgBox of kind 7 shows nothing and answers %d\n", CPubFuncWinDlg::MsgBox(L"", L"", 7, nullptr));
  // The text goes beyond ASCII to test the conversion as well. GetText is reached only when
  // SetText has answered 1.
  const bool clipboard = CClipboard::SetText(L"hostkit 剪贴板") == 1 && CClipboard::GetText() == L"hostkit 剪贴板";
  std::printf("   clipboard round trip: %s\n", clipboard ? "same text back" : "FAILED");
  ok = clipboard && ok;

  CStringArray names;
  // One name for each list column, in column order; the first is empty because that column holds
  // the row number.
  for (const wchar_t *n : {L"", L"Time", L"User", L"Event", L"Detail"}) names.Add(n);
  const std::string path = folder + "/Report.XML";
  ok = report.SaveXMLAs(compat::from_utf8(path).c_str(), list, names) == 1 && ok;
  std::printf("   XML report of the list (%s):\n", path.c_str());
  print_file(path);
  return ok;
}

// With a display: the tour dialog for a moment ($HOSTKIT_TOUR_DIALOG_MS, 3000 by default), or
// until it is closed; the sub-form switches half-way.
bool tour_dialog() {
  const char *ms = std::getenv("HOSTKIT_TOUR_DIALOG_MS");
  // Unset or empty means 3000. Text that is not a number gives 0, and the loop below then ends
  // without a pass.
  const DWORD shown_for = ms != nullptr && *ms != '\0' ? static_cast<DWORD>(std::strtoul(ms, nullptr, 10)) : 3000;
  TourDialog dialog;
  if (!dialog.Create(kDialog)) return false;
  dialog.MoveWindow(60, 60, 480, 280);
  dialog.ShowWindow(SW_SHOW);
  std::printf("   a dialog \"hostkit tour\" shows the rows, a sub-form switcher and the version box\n");
  std::fflush(stdout);
  const DWORD start = GetTickCount();
  bool switched = false;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  // A dialog closed by the user ends the loop early.
  while (dialog.IsWindowVisible() && GetTickCount() - start < shown_for) {
    CPubFuncSys::Delay(20);
    // At the default this happens after 1500 ms. The flag limits it to one switch, so a choice the
    // user makes later is not overridden.
    if (!switched && GetTickCount() - start >= shown_for / 2) {
      dialog.switcher.SetCurSel(1);
      dialog.forms.ShowSubForm(1);
      switched = true;
    }
  }
  dialog.DestroyWindow();
  return true;
}

bool tour_ui() {
  TourFolder folder;
  if (!folder.made()) return false;
  std::printf("   UI service: %s\n", ui::UiBackendName());
  CXMLParse report;
  // Has to come before tour_dialog, which needs the dialog sizes registered there. The folder
  // stays in scope throughout because the report is written into it.
  bool ok = tour_models(report, folder.path().string());
  if (std::string(ui::UiBackendName()) == "gtk") {
    ok = tour_dialog() && ok;
  } else {
    // A missing display is reported but leaves ok alone, so the step can still pass on the models.
    std::printf("   (no dialog: %s; the dialog part of this step needs a display)\n", ui::UiHeadlessReason());
  }
  return ok;
}

HOSTKIT_TOUR_STEP(130, "Dialogs, controls, clipboard and the XML report", tour_ui);

}  // namespace
}  // namespace hostkit::cli
