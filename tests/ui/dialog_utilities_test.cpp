// CPubFuncWinDlg and CClipboard on the scripted UI service.
#include <filesystem>

#include <gtest/gtest.h>
#include <hostkit/ui.h>

#include "platform/ui/service.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"
#include "ui/dialog_args.h"
#include "ui_fixture.h"

namespace ui = hostkit::platform::ui;
using DialogUtilities = hostkit::test::ScriptedUi;

// Drives message boxes, file and folder choosers, the run dialog and the clipboard without a
// screen. For a dialog, a test queues the user's answer with script.answer, calls the utility, and
// compares the result and the request recorded in script.calls. The answer has to be queued before
// the call, because an empty queue acts like a dialog that was cancelled or could not be shown.
// Loops that use the script clear it at the start of a round, so that each round sees its own
// calls.
TEST_F(DialogUtilities, MsgBoxKindsChooseButtonsIconAndDefault) {
  // type is the Win32 style word, which combines buttons, icon and default button. Kind 1 is
  // 0x124: 0x100 for the second button as default, 0x20 for the question icon and 4 for Yes/No.
  // Kind 2 is 0x223: third button as default, question icon, Yes/No/Cancel.
  struct Case {
    int kind;
    UINT type;
  } cases[] = {
      {0, 0x40}, {1, 0x124}, {2, 0x223}, {3, 0x24}, {4, 0x41},
  };
  for (const auto &c : cases) {
    script.clear();
    script.answer(ui::kIdYes);
    // Only its address matters, as a non-null owner handle; no window stands behind it.
    HWND__ owner{};
    EXPECT_EQ(CPubFuncWinDlg::MsgBox(L"text", L"系统提示", c.kind, &owner), ui::kIdYes) << c.kind;
    const auto boxes = script.calls("message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].args[3], std::to_wstring(c.type)) << c.kind;
  }
}

TEST_F(DialogUtilities, MsgBoxOfAnotherKindShowsNothingAndAnswersTheKind) {
  for (int kind : {7, 5, -1, 0x21}) EXPECT_EQ(CPubFuncWinDlg::MsgBox(L"t", L"c", kind, nullptr), kind);
  EXPECT_TRUE(script.calls().empty());
}

TEST_F(DialogUtilities, MsgBoxThatCannotBeShownNeverConsents) {
  // Nothing is queued, so the box fails. 0 is not the id of any button, so a caller that tests for
  // Yes does not go ahead.
  for (int kind = 0; kind <= 4; ++kind) EXPECT_EQ(CPubFuncWinDlg::MsgBox(L"t", L"c", kind, nullptr), 0) << kind;
}

TEST_F(DialogUtilities, DlgFileCancelledAnswersNull) {
  script.answer(ui::Cancel{});
  // Cancelling answers the literal text "NULL" and not an empty string, so callers have to compare
  // with that text.
  EXPECT_EQ(CPubFuncWinDlg::DlgFile(1, L"NULL", L"All|*.*||", L"/tmp", L"NULL", L"NULL", 0), L"NULL");
  EXPECT_EQ(CPubFuncWinDlg::DlgFile(0, L"txt", L"", L"NULL", L"Save", L"a.txt", 0), L"NULL");  // nothing queued
}

TEST_F(DialogUtilities, DlgFileMultipleSelectionJoinsEveryPath) {
  script.answer(std::vector<std::wstring>{L"/d/a.log", L"/d/b.log", L"/d/c.log"});
  // Opening (first argument), the multiple switch (last argument) and "NULL" as the extension are
  // all needed for several files. The paths are joined by semicolons, with none at the end.
  EXPECT_EQ(CPubFuncWinDlg::DlgFile(1, L"NULL", L"Logs|*.log", L"/d", L"Pick", L"NULL", 1),
            L"/d/a.log;/d/b.log;/d/c.log");
  const auto call = script.calls("choose_file").at(0);
  EXPECT_EQ(call.args[0], L"open");
  EXPECT_EQ(call.args[1], L"1");  // multiple
  EXPECT_EQ(call.args[3], L"Pick");
  EXPECT_EQ(call.args[4], L"/d");
  EXPECT_EQ(call.args[5], L"");  // "NULL": no initial name
}

TEST_F(DialogUtilities, DlgFileArgumentsBecomeTheRequest) {
  struct Case {
    int open, multiple;
    const wchar_t *extension;
    bool want_multiple;
    const wchar_t *want_extension;
  } cases[] = {
      {1, 1, L"NULL", true, L""},     // open + multiple + no extension: several files
      {1, 1, L"xml", false, L"xml"},  // a default extension: one file
      {0, 1, L"NULL", false, L""},    // save: one file
      {1, 0, L".txt", false, L"txt"},
  };
  for (const auto &c : cases) {
    // Builds the request without showing a chooser. "NULL" means no value for the extension and
    // the title, and a leading dot is dropped, so ".txt" becomes "txt".
    const auto r = hostkit::ui::file_request(c.open, c.extension, L"", L"NULL", L"NULL", L"Report.XML", c.multiple);
    EXPECT_EQ(r.multiple, c.want_multiple) << c.open << c.multiple << c.extension;
    EXPECT_EQ(r.default_extension, c.want_extension);
    EXPECT_TRUE(r.confirm_overwrite);
    EXPECT_EQ(r.folder, L"NULL");  // the initial folder is passed as given, "NULL" too
    EXPECT_EQ(r.title, L"");
    EXPECT_EQ(r.file_name, L"Report.XML");
  }
  // A single choice answers its path even when the answer lists several.
  script.answer(std::vector<std::wstring>{L"/x/1", L"/x/2"});
  EXPECT_EQ(CPubFuncWinDlg::DlgFile(0, L"NULL", L"", L"", L"", L"", 1), L"/x/1");
}

TEST_F(DialogUtilities, FilterTextSplitsIntoNamedPatternLists) {
  // Names and patterns alternate between bars. A pattern list splits at semicolons and loses the
  // blank after them, so "*.txt; *.log" gives two patterns.
  const auto filters = hostkit::ui::parse_filter(L"XML文件(*.XML)|*.XML|Text|*.txt; *.log|All files|*.*||");
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, L"XML文件(*.XML)");
  EXPECT_EQ(filters[0].patterns, std::vector<std::wstring>{L"*.XML"});
  EXPECT_EQ(filters[1].patterns, (std::vector<std::wstring>{L"*.txt", L"*.log"}));
  EXPECT_EQ(filters[2].patterns, std::vector<std::wstring>{L"*.*"});
  EXPECT_TRUE(hostkit::ui::parse_filter(L"").empty());
  // A name without a pattern after it makes no pair, so no filter comes out.
  EXPECT_TRUE(hostkit::ui::parse_filter(L"no pattern").empty());
}

TEST_F(DialogUtilities, SelectFolderSeparatorRules) {
  // A final slash or backslash is cut from the initial folder before the chooser opens, except for
  // the root. The result ends in one separator: "/home" becomes "/home/", while "/srv/other/"
  // stays as it is.
  struct Case {
    const wchar_t *initial;
    const wchar_t *asked;  // what the chooser is opened at
    const wchar_t *chosen;
    const wchar_t *result;
  } cases[] = {
      {L"/srv/data/", L"/srv/data", L"/srv/data", L"/srv/data/"},
      {L"/srv/data", L"/srv/data", L"/srv/other/", L"/srv/other/"},
      {L"C:\\work\\", L"C:\\work", L"/", L"/"},  // the root keeps exactly one separator
      {L"", L"", L"/home", L"/home/"},
      {L"/", L"/", L"/boot", L"/boot/"},  // the root is opened at, not emptied
  };
  for (const auto &c : cases) {
    script.clear();
    script.answer(c.chosen);
    CString result = L"unchanged";
    EXPECT_EQ(CPubFuncWinDlg::SelectFolderDlg(&result, c.initial, 1), 1);
    EXPECT_EQ(result, c.result);
    const auto call = script.calls("choose_folder").at(0);
    EXPECT_EQ(call.args[0], L"请选择目录");
    EXPECT_EQ(call.args[1], c.asked);
    EXPECT_EQ(call.args[2], L"1");
  }
  script.clear();
  script.answer(ui::Cancel{});
  CString kept = L"kept";
  // Cancelling returns 0 and leaves the caller's string untouched.
  EXPECT_EQ(CPubFuncWinDlg::SelectFolderDlg(&kept, L"/x", 0), 0);
  EXPECT_EQ(kept, L"kept");
  EXPECT_EQ(CPubFuncWinDlg::SelectFolderDlg(nullptr, L"/x", 0), 0);
  EXPECT_EQ(script.calls("choose_folder").size(), 1u);  // a null result asks nothing
}

TEST_F(DialogUtilities, RunDialogDefaultsAndStartsTheTypedCommand) {
  hostkit::test::TempDir dir;
  CPubFuncWinDlg::RunDialog(L"", L"", L"", nullptr, nullptr);  // cancelled
  auto call = script.calls("run_dialog").at(0);
  // Title and prompt were passed empty, so these are the default texts.
  EXPECT_EQ(call.args[0], L"运行");
  EXPECT_EQ(call.args[1], L"请输入程序名称");

  // The typed line is split by the Windows rules and started without a shell, in the folder.
  script.answer(L"touch \"made by run\" second");
  // The quotes keep three words together, so touch makes two files, "made by run" and "second".
  // The names are relative, so finding them in dir shows that the given folder was the working
  // directory.
  CPubFuncWinDlg::RunDialog(L"Start", L"Program:", dir.wstr().c_str(), nullptr, nullptr);
  // The started program may still be running when RunDialog returns, so the files are polled for.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] {
    return std::filesystem::exists(dir / "made by run") && std::filesystem::exists(dir / "second");
  }));
  EXPECT_TRUE(script.calls("message_box").empty());

  // A program that cannot be found is said so in a box.
  script.answer(L"hostkit-no-such-program-here --x");
  CPubFuncWinDlg::RunDialog(L"Start", L"", L"", nullptr, nullptr);
  const auto boxes = script.calls("message_box");
  ASSERT_EQ(boxes.size(), 1u);
  // The message has to contain the program's name, and the box takes the title given to RunDialog.
  EXPECT_NE(boxes[0].args[1].find(L"hostkit-no-such-program-here"), std::wstring::npos);
  EXPECT_EQ(boxes[0].args[2], L"Start");
}

TEST_F(DialogUtilities, ClipboardRoundTrip) {
  EXPECT_EQ(CClipboard::GetText(), L"");
  EXPECT_EQ(CClipboard::SetText(L"第一行\r\nline two"), 1);
  EXPECT_EQ(CClipboard::GetText(), L"第一行\r\nline two");
  // Setting an empty text succeeds and replaces the earlier one.
  EXPECT_EQ(CClipboard::SetText(L""), 1);
  EXPECT_EQ(CClipboard::GetText(), L"");
}
