// The UI service's headless and scripted backends and the box-type helpers.
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "platform/ui/scripted.h"
#include "platform/ui/service.h"
#include "support/temp_dir.h"

namespace ui = hostkit::platform::ui;

namespace {

// Runs f with standard error sent to a file and answers what was written there.
template <class F>
std::string CaptureStderr(F f) {
  hostkit::test::TempDir dir;
  const std::string path = (dir / "stderr").string();
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Keeps a second descriptor on the real standard error, so that the dup2 after f can put it
  // back. The swap is made on the descriptor itself, so it catches output whichever way f writes
  // it.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  f();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out(4096, '\0');
  // After dup2 the file and standard error share one offset, which now stands after the last byte
  // written. A plain read would start there and find nothing, so pread names offset 0. One call is
  // made, so an answer holds at most 4096 bytes.
  const ssize_t n = ::pread(file, out.data(), out.size(), 0);
  ::close(file);
  // A failed read (-1) and an empty file both give an empty string.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace

TEST(UiBoxTypes, ButtonsAndDefaultFollowTheTypeBits) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int default_index;
  } cases[] = {
      {ui::kMbOk | ui::kMbIconInformation, {ui::kIdOk}, 0},
      {ui::kMbOkCancel | ui::kMbIconQuestion, {ui::kIdOk, ui::kIdCancel}, 0},
      {ui::kMbYesNo | ui::kMbDefButton2, {ui::kIdYes, ui::kIdNo}, 1},
      {ui::kMbYesNoCancel | ui::kMbDefButton3, {ui::kIdYes, ui::kIdNo, ui::kIdCancel}, 2},
      {ui::kMbRetryCancel | ui::kMbDefButton3, {ui::kIdRetry, ui::kIdCancel}, 0},  // beyond the last: first
      {ui::kMbAbortRetryIgnore, {ui::kIdAbort, ui::kIdRetry, ui::kIdIgnore}, 0},
  };
  // Buttons are compared in order, since the default is an index into that same list. With
  // kMbDefButton3, Yes/No/Cancel gives index 2, while Retry/Cancel has no third button and falls
  // back to 0.
  for (const auto &c : cases) {
    EXPECT_EQ(ui::message_box_buttons(c.type), c.buttons) << c.type;
    EXPECT_EQ(ui::message_box_default_index(c.type), c.default_index) << c.type;
  }
}

TEST(UiHeadless, MessageBoxWritesToStandardErrorAndNeverConsents) {
  ui::HeadlessService headless;
  for (UINT type : {0x40u, 0x21u, 0x24u, 0x23u, 0x124u}) {
    // Starts at -1 so that the 0 expected below can only have come from message_box.
    int answer = -1;
    const std::string written = CaptureStderr([&] { answer = headless.message_box(nullptr, L"数据库已恢复", L"系统提示", type); });
    EXPECT_EQ(answer, 0) << type;
    EXPECT_EQ(written, "系统提示: 数据库已恢复\n") << type;
  }
  // With an empty caption the ": " separator is left out too, not just the caption.
  EXPECT_EQ(CaptureStderr([&] { headless.message_box(nullptr, L"no caption", L"", 0); }), "no caption\n");
}

TEST(UiHeadless, NothingIsChosenAndTheClipboardStaysInProcess) {
  ui::HeadlessService headless;
  EXPECT_FALSE(headless.choose_file(ui::FileRequest{}));
  EXPECT_FALSE(headless.choose_folder(ui::FolderRequest{}));
  EXPECT_FALSE(headless.run_dialog(ui::RunRequest{}));
  // The menu does hold an item, with id 7, so 0 here means that nothing was chosen and not that
  // there was nothing to choose.
  EXPECT_EQ(headless.popup_menu(nullptr, {ui::MenuItem{7, L"Open", false, false, false, {}}}, POINT{1, 2}), 0u);
  EXPECT_FALSE(headless.tray_add(ui::TrayIcon{}));
  HWND__ window{};
  EXPECT_FALSE(headless.window_keep_above(&window, true));

  // The text is kept by the service object: empty at first, then given back unchanged, tab and
  // non-ASCII characters included.
  EXPECT_EQ(headless.clipboard_text(), std::wstring());
  ASSERT_TRUE(headless.set_clipboard_text(L"剪贴板 text\twith tab"));
  EXPECT_EQ(headless.clipboard_text(), L"剪贴板 text\twith tab");
}

TEST(UiScripted, RecordsCallsAndAnswersInOrder) {
  ui::ScriptedService script;
  // Answers are taken from the front of one queue shared by all kinds of call, so they must be
  // queued in the order of the calls below: message box, two file choosers, folder chooser,
  // tray_add.
  script.answer(ui::kIdNo);
  script.answer(std::vector<std::wstring>{L"/a/1.txt", L"/a/2.txt"});
  script.answer(ui::Cancel{});
  script.answer(L"/srv/data");
  script.answer(true);

  HWND__ owner{};
  EXPECT_EQ(script.message_box(&owner, L"Delete?", L"系统提示", 0x124), ui::kIdNo);
  ui::FileRequest files;
  files.multiple = true;
  files.title = L"Pick";
  files.filters = {{L"Text", {L"*.txt", L"*.log"}}, {L"All", {L"*"}}};
  EXPECT_EQ(script.choose_file(files), (std::vector<std::wstring>{L"/a/1.txt", L"/a/2.txt"}));
  EXPECT_FALSE(script.choose_file(ui::FileRequest{}));  // Cancel
  EXPECT_EQ(script.choose_folder(ui::FolderRequest{L"请选择目录", L"/srv", true, nullptr}), L"/srv/data");
  ui::TrayIcon icon{&owner, 3, 0x401, L"tip", L""};
  EXPECT_TRUE(script.tray_add(icon));
  // Modify and delete take no answer from the queue: the five queued ones are already used up by
  // tray_add. Their result follows from whether the icon with this owner and id is present, which
  // is why the second delete fails.
  EXPECT_TRUE(script.tray_modify(icon));
  EXPECT_TRUE(script.tray_delete(&owner, 3));
  EXPECT_FALSE(script.tray_delete(&owner, 3));  // already gone
  EXPECT_EQ(script.answers_left(), 0u);

  // Nothing queued: the headless answers.
  EXPECT_EQ(script.message_box(nullptr, L"x", L"y", 0x21), 0);
  EXPECT_FALSE(script.run_dialog(ui::RunRequest{}));
  EXPECT_FALSE(script.tray_add(icon));

  // calls(name) picks out one operation in call order. The count of 2 shows that a call made with
  // nothing queued is recorded as well.
  const auto boxes = script.calls("message_box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].args[1], L"Delete?");
  EXPECT_EQ(boxes[0].args[2], L"系统提示");
  // Numbers are recorded in decimal: 0x124 is 256 + 32 + 4 = 292.
  EXPECT_EQ(boxes[0].args[3], L"292");
  const auto chosen = script.calls("choose_file");
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].args[0], L"open");
  EXPECT_EQ(chosen[0].args[1], L"1");
  EXPECT_EQ(chosen[0].args[3], L"Pick");
  // Filters are flattened to one string: patterns joined by ';', a name and its patterns by '|',
  // and one filter per line.
  EXPECT_EQ(chosen[0].args[7], L"Text|*.txt;*.log\nAll|*");
  const auto folder = script.calls("choose_folder").at(0).args;
  EXPECT_EQ(std::vector<std::wstring>(folder.begin(), folder.begin() + 3), (std::vector<std::wstring>{L"请选择目录", L"/srv", L"1"}));
  EXPECT_EQ(script.calls().front().op, "message_box");
}

TEST(UiScripted, AWrongKindOfAnswerFailsLoudly) {
  ui::ScriptedService script;
  script.answer(L"text");
  EXPECT_THROW(script.message_box(nullptr, L"", L"", 0), std::logic_error);
  script.answer(3);
  // This also shows that the failed call before it used up its answer: were L"text" still at the
  // front, it would be taken as a folder and nothing would be thrown.
  EXPECT_THROW(script.choose_folder(ui::FolderRequest{}), std::logic_error);
  // An int is not taken as a bool, so 1 does not stand for true.
  script.answer(1);
  EXPECT_THROW(script.tray_add(ui::TrayIcon{}), std::logic_error);
}

TEST(UiScripted, PopupMenuListsItsItemsAndCursorIsSettable) {
  ui::ScriptedService script;
  script.set_cursor(POINT{40, 50});
  EXPECT_EQ(script.cursor_position().x, 40);
  // 12 is the id of the nested item, so the answer reaches into the submenu.
  script.answer(12);
  ui::MenuItem sub{0, L"More", false, false, false, {}};
  sub.children = {ui::MenuItem{12, L"Deep", false, false, false, {}}};
  ui::MenuItem separator;
  separator.separator = true;
  EXPECT_EQ(script.popup_menu(nullptr, {ui::MenuItem{11, L"Open", false, false, false, {}}, separator, sub}, POINT{40, 50}), 12u);
  const auto call = script.calls("popup_menu").at(0);
  EXPECT_EQ(call.args[1], L"40");
  // One line per item with its id and text, "-" for a separator, and a leading "." for an item one
  // level down.
  EXPECT_EQ(call.args[3], L"11 Open\n-\n0 More\n.12 Deep\n");
}

TEST(UiService, ScopedServiceInstallsAndRestores) {
  ui::Service &before = ui::service();
  {
    ui::ScriptedService outer;
    ui::ScopedService use_outer(outer);
    EXPECT_EQ(&ui::service(), &outer);
    {
      ui::ScriptedService inner;
      // Declared after the service it installs, so it is destroyed first and the earlier service
      // is back in force before inner goes away.
      ui::ScopedService use_inner(inner);
      EXPECT_EQ(&ui::service(), &inner);
    }
    EXPECT_EQ(&ui::service(), &outer);
  }
  EXPECT_EQ(&ui::service(), &before);
}
