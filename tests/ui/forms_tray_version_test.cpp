// CSubFormCollection, MyTray and VerisonInfo on the scripted UI service.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/ui.h>

#include "support/throws.h"
#include "ui_fixture.h"

namespace ui = hostkit::platform::ui;
using SubForms = hostkit::test::ScriptedUi;
using Tray = hostkit::test::ScriptedUi;
using VersionBox = hostkit::test::ScriptedUi;

namespace {

// Checks how sub-forms are placed, owned and switched, how a tray icon is added and removed, and
// how version fields are shortened and listed. The sub-form tests start from Parent, which
// registers the dialog templates and moves the parent to a known position, so that screen
// rectangles can be compared as plain numbers. The script records the window, tray and message box
// calls, and tests that compare a sequence clear it after their set-up. H prints a window handle
// in the text form those records use.
constexpr UINT kParent = 100, kForm = 101, kMissing = 999;

// Shared by every CountedForm, so a test has to reset it before it creates its first one.
int g_destroyed = 0;
struct CountedForm : CDialog {
  ~CountedForm() override { ++g_destroyed; }
};

// A parent at (50, 40) on the screen with sub-forms of 100 x 60.
struct Parent {
  CDialog dialog;
  // The templates have to be registered before Create or CreateSubForm looks them up; kMissing is
  // left out on purpose. The move gives the origin that the client coordinates below are worked
  // out from.
  Parent() {
    hostkit::ui::SetDialogResource(kParent, L"parent", 400, 300);
    hostkit::ui::SetDialogResource(kForm, L"form", 100, 60);
    EXPECT_TRUE(dialog.Create(kParent));
    dialog.MoveWindow(50, 40, 400, 300);
  }
};

std::wstring H(const CWnd &w) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%p", static_cast<void *>(w.m_hWnd));
  return buffer;
}

}  // namespace

TEST_F(SubForms, PlacementAtTheCornerOrCentredInParentCoordinates) {
  Parent parent;
  CSubFormCollection forms;
  forms.SetRelPos(CRect(70, 90, 370, 290));  // screen
  auto *corner = new CDialog;
  ASSERT_TRUE(forms.CreateSubForm(corner, kForm, &parent.dialog));
  CRect r;
  corner->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(70, 90, 170, 150));  // keeps its size
  forms.SetCenterPos(CRect(70, 90, 371, 291));  // 301 x 201: the halves truncate
  auto *centred = new CDialog;
  ASSERT_TRUE(forms.CreateSubForm(centred, kForm, &parent.dialog));
  centred->GetWindowRect(&r);
  // The free space is 301 - 100 = 201 by 201 - 60 = 141. The halves truncate to 100 and 70 and are
  // added to the corner (70, 90).
  EXPECT_EQ(r, CRect(70 + 100, 90 + 70, 170 + 100, 150 + 70));
  parent.dialog.ScreenToClient(&r);
  // The form's corner is at (170, 160) on the screen; less the parent's (50, 40) that is (120,
  // 120).
  EXPECT_EQ(r.TopLeft(), CPoint(120, 120));
  EXPECT_EQ(forms.GetCount(), 2);
}

TEST_F(SubForms, CreateFailsForNullFormAndUnknownTemplate) {
  Parent parent;
  g_destroyed = 0;
  {
    CSubFormCollection forms;
    EXPECT_FALSE(forms.CreateSubForm(nullptr, kForm, &parent.dialog));
    EXPECT_EQ(forms.GetCount(), 0);
    // A form whose window cannot be created still becomes entry 0 and is deleted by the
    // collection, so the caller must not delete it after this false result. A null form adds
    // nothing.
    EXPECT_FALSE(forms.CreateSubForm(new CountedForm, kMissing, &parent.dialog));
    EXPECT_EQ(forms.GetCount(), 1);  // kept and owned
    EXPECT_FALSE(forms.ShowSubForm(0));  // it has no window
    EXPECT_TRUE(forms.CreateSubForm(new CountedForm, kForm, &parent.dialog));
  }
  EXPECT_EQ(g_destroyed, 2);  // the destructor deletes every form
}

TEST_F(SubForms, ShowSubFormSwitchesForms) {
  Parent parent;
  CSubFormCollection forms;
  auto *first = new CDialog;
  auto *second = new CDialog;
  ASSERT_TRUE(forms.CreateSubForm(first, kForm, &parent.dialog));
  ASSERT_TRUE(forms.CreateSubForm(second, kForm, &parent.dialog));
  // A child window counts as visible only while its parent is, so the parent is shown first.
  parent.dialog.ShowWindow(SW_SHOW);
  script.clear();

  EXPECT_TRUE(forms.ShowSubForm(-1));  // nothing active: form 0
  EXPECT_EQ(forms.GetActive(), 0);
  EXPECT_TRUE(first->IsWindowVisible());
  EXPECT_EQ(first->PaintCount(), 1);  // redrawn at once
  EXPECT_TRUE(forms.ShowSubForm(1));
  EXPECT_FALSE(first->IsWindowVisible());
  EXPECT_TRUE(second->IsWindowVisible());
  // The first show and redraw belong to form 0. The switch then hides form 0, shows form 1 and
  // redraws it, so the second window_show is the hide, with the handle of first and 0 for SW_HIDE.
  EXPECT_EQ(ops(), (std::vector<std::string>{"window_show", "window_redraw", "window_show", "window_show", "window_redraw"}));
  EXPECT_EQ(script.calls("window_show")[1].args, (std::vector<std::wstring>{H(*first), L"0"}));

  script.clear();
  EXPECT_FALSE(forms.ShowSubForm(2));  // past the last: nothing changes
  EXPECT_TRUE(script.calls().empty());
  EXPECT_EQ(forms.GetActive(), 1);
  EXPECT_TRUE(forms.ShowSubForm(-1));  // the active one stays
  EXPECT_EQ(forms.GetActive(), 1);
  // An index below -1 throws, whereas one past the last form only returns false.
  EXPECT_TRUE(throws_invalid_arg([&] { forms.ShowSubForm(-2); }));
}

TEST_F(SubForms, SetActiveRecordsWithoutShowing) {
  Parent parent;
  CSubFormCollection forms;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(forms.CreateSubForm(new CDialog, kForm, &parent.dialog));
  script.clear();
  EXPECT_FALSE(forms.SetActive(5));
  EXPECT_TRUE(forms.SetActive(1));
  EXPECT_EQ(forms.GetActive(), 1);
  EXPECT_TRUE(script.calls().empty());
  EXPECT_FALSE(forms.GetForm(1)->IsWindowVisible());
  EXPECT_TRUE(throws_invalid_arg([&] { forms.SetActive(-7); }));

  // No forms: showing the default form names none.
  CSubFormCollection none;
  // With nothing active, -1 falls back to form 0. There is none here, so the call throws instead
  // of returning false.
  EXPECT_TRUE(throws_invalid_arg([&] { none.ShowSubForm(-1); }));
}

TEST_F(Tray, InitHandsTheRecordToTheNotificationArea) {
  hostkit::ui::SetDialogResource(kParent, L"parent", 10, 10);
  CDialog parent;
  ASSERT_TRUE(parent.Create(kParent));
  MyTray tray(77);
  EXPECT_EQ(tray.TrayIco(), 77u);
  // Window, id, message, icon and tip are set before Init, which hands them over as one record.
  tray.ParentWnd(&parent);
  tray.SetTrayInfo(5, WM_USER + 20);
  tray.SetTrayIcon(hostkit::ui::CreateIconFromImage(L"network-server"));
  tray.SetTrayCallBackFunc(1234);
  // 300 characters exceed both limits: the tray keeps 259, and szTip in the record takes 127 plus
  // the terminator.
  const std::wstring tip(300, L'提');
  tray.SetToolTipTxt(tip.c_str());
  EXPECT_EQ(std::wcslen(tray.ToolTipTxt()), 259u);

  // Stands for the notification area accepting the icon; with nothing queued Init fails, as the
  // next test shows.
  script.answer(true);
  EXPECT_EQ(tray.Init(), 1);
  EXPECT_TRUE(tray.IsAdded());
  const auto &nid = tray.NotifyData();
  EXPECT_EQ(nid.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(nid.hWnd, parent.m_hWnd);
  EXPECT_EQ(nid.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  EXPECT_EQ(std::wcslen(nid.szTip), 127u);
  const auto add = script.calls("tray_add").at(0);
  EXPECT_EQ(add.args, (std::vector<std::wstring>{H(parent), L"5", std::to_wstring(WM_USER + 20), tip.substr(0, 127), L"network-server"}));
  tray.Free();
  // Window and id are enough to name the icon. Once it is removed, ShowBalloon answers 0.
  EXPECT_EQ(script.calls("tray_delete").at(0).args, (std::vector<std::wstring>{H(parent), L"5"}));
  EXPECT_EQ(tray.ShowBalloon(L"t", L"b", 10, 0), 0);
}

TEST_F(Tray, InitFailureShowsTheBoxAndAnswersZero) {
  MyTray tray;
  EXPECT_EQ(tray.ParentWnd(), nullptr);
  EXPECT_EQ(tray.Init(), 0);  // no notification area (nothing queued)
  EXPECT_FALSE(tray.IsAdded());
  const auto box = script.calls("message_box").at(0);
  EXPECT_EQ(box.args[1], L"托盘图标创建失败！");
  EXPECT_EQ(box.args[2], L"系统提示");
  // 64 is MB_ICONINFORMATION with a plain OK button.
  EXPECT_EQ(box.args[3], L"64");
}

TEST_F(VersionBox, KeepsFieldLimitsAndListsTwoLinesVersionFirst) {
  VerisonInfo info;
  EXPECT_EQ(info.GetVerison(), L"");
  // The version is cut to 40 characters and the date to 16, which is just the length of
  // "2026-12-23 16:40", so the seconds and the rest fall away.
  info.SetVerisonInfo(std::wstring(50, L'9').c_str(), L"2026-12-23 16:40:00 extra");
  EXPECT_EQ(info.GetVerison(), CString(std::wstring(40, L'9').c_str()));
  EXPECT_EQ(info.GetBuidDate(), L"2026-12-23 16:40");
  info.SetVerisonInfo(L"1.2.3.4", L"2026-12-23");
  VerisonInfo copy = info;
  // The shorter value replaced the old one whole: none of the 40 nines is left behind it.
  EXPECT_EQ(copy.GetVerison(), L"1.2.3.4");

  CListBox box;
  box.AddString(L"old line");
  // The box is emptied before the two lines are added, so "old line" goes; the null box in the
  // next call is ignored.
  info.BindListBox(&box);
  info.BindListBox(nullptr);
  ASSERT_EQ(box.GetCount(), 2);
  CString line;
  box.GetText(0, line);
  EXPECT_EQ(line, L"Verison  : 1.2.3.4");
  box.GetText(1, line);
  EXPECT_EQ(line, L"BuildDate: 2026-12-23");
}
