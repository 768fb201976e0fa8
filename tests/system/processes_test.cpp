// Starting real children: arguments as the child sees them, waiting and not waiting, PATH.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/system.h>

#include "platform/ui/message_queue.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace ui = hostkit::platform::ui;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Children : public testing::Test {
 protected:
  // A program that writes its arguments, one per line after their count, to `out`.
  fs::path script(const std::string &name, const std::string &body) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path args_script(const std::string &name) {
    return script(name, "out='" + out_.string() + "'\necho \"$#\" > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\nmv \"$out.tmp\" \"$out\"\n");
  }
  static CString wide(const fs::path &p) { return CString(p.wstring()); }

  hostkit::test::TempDir dir_;
  fs::path out_ = dir_ / "args.txt";
};

TEST_F(Children, ArgumentsAsTheChildSeesThem) {
  // The program's folder has a space: the path is the program, never split at it.
  const fs::path program = args_script("My Tools/run");
  const struct {
    const wchar_t *arguments;
    const char *seen;
  } cases[] = {
      {L"NULL", "0\n"},  // no command line at all
      {L"", "0\n"},      // the path and one space
      {L"a \"b c\" d", "3\na\nb c\nd\n"},
      {L"\"\"", "1\n\n"},                      // a quoted empty text is an empty argument
      {L"a\\\\\"b c\" x\\\"y", "2\na\\b c\nx\"y\n"},  // 2n and 2n+1 backslashes before quotes
      {L"\"say \"\"hi\"\"\"", "1\nsay \"hi\"\n"},   // doubled quotes inside quotes
      {L"$HOME;`id`|x", "1\n$HOME;`id`|x\n"},      // no shell
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.seen));
    fs::remove(out_);
    ASSERT_EQ(CPubFuncSys::RunExeFile(wide(program), c.arguments, 1, 0), 1);
    EXPECT_EQ(read_file(out_), c.seen);
  }
}

TEST_F(Children, AQuotedProgramPathIsThatProgram) {
  // Windows callers quote a path with spaces, since their command line is path, space, arguments.
  const fs::path program = args_script("My Tools/run");
  const CString quoted((L"\"" + program.wstring() + L"\"").c_str());
  ASSERT_EQ(CPubFuncSys::RunExeFile(quoted, L"a \"b c\"", 1, 0), 1);
  EXPECT_EQ(read_file(out_), "2\na\nb c\n");
  fs::remove(out_);
  ASSERT_EQ(CPubFuncSys::RegisterService(quoted, L"x", 0), 1);
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return fs::exists(out_); }));
  EXPECT_EQ(read_file(out_), "1\nx\n");
  // An application name is taken as it is, quotes and all, as CreateProcess takes it.
  EXPECT_EQ(CPubFuncSys::RunExeFile(quoted, L"NULL", 1, 0), 0);
}

TEST_F(Children, WithoutWaitReturnsWhileTheChildRuns) {
  const fs::path go = dir_ / "go", done = dir_ / "done";
  // Bounded: the child gives up after about 10 s.
  const fs::path program = script("waiter", "i=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\ntouch \"$2\"\n");
  ASSERT_EQ(CPubFuncSys::RunExeFile(wide(program), CString((L"\"" + go.wstring() + L"\" \"" + done.wstring() + L"\"").c_str()), 0, 1), 1);
  EXPECT_FALSE(fs::exists(done));
  std::ofstream(go).put('x');
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return fs::exists(done); }));
}

// The child ends only when the waiting thread has dispatched a message: the wait keeps handling
// the thread's messages, and returns once the child has ended.
fs::path *g_go = nullptr;
LRESULT make_go(HWND, UINT message, WPARAM, LPARAM) {
  if (message == ui::kWmUser + 1 && g_go != nullptr) std::ofstream(*g_go).put('x');
  return 0;
}

TEST_F(Children, WaitDispatchesMessagesUntilTheChildEnds) {
  fs::path go = dir_ / "go";
  const fs::path done = dir_ / "done";
  const fs::path program = script("waiter", "i=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\ntouch \"$2\"\n");
  static HWND__ window{};
  g_go = &go;
  ASSERT_TRUE(ui::register_window(&window, make_go));
  ASSERT_TRUE(ui::post_message(&window, ui::kWmUser + 1, 0, 0));
  EXPECT_EQ(CPubFuncSys::RunExeFile(wide(program), CString((L"\"" + go.wstring() + L"\" \"" + done.wstring() + L"\"").c_str()), 1, 0), 1);
  EXPECT_TRUE(fs::exists(go));
  EXPECT_TRUE(fs::exists(done));  // it had ended when the call returned
  ui::unregister_window(&window);
  g_go = nullptr;
}

TEST_F(Children, ProgramLookup) {
  args_script("bin/mytool");
  hostkit::test::ScopedEnv path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
  EXPECT_EQ(CPubFuncSys::RunExeFile(L"mytool", L"x", 1, 0), 1);  // a bare name is looked up on PATH
  EXPECT_EQ(read_file(out_), "1\nx\n");
  EXPECT_EQ(CPubFuncSys::RunExeFile(L"mytool", L"NULL", 1, 0), 0);  // an application name is not
  EXPECT_EQ(CPubFuncSys::RunExeFile(wide(dir_ / "missing"), L"", 1, 0), 0);
  EXPECT_EQ(CPubFuncSys::RunExeFile(L"", L"", 0, 0), 0);
}

TEST_F(Children, RegisterServiceStartsAndRefusesLongCommands) {
  const fs::path program = args_script("reg");
  ASSERT_EQ(CPubFuncSys::RegisterService(program.wstring().c_str(), L"--install \"a b\"", 0), 1);
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return fs::exists(out_); }));
  EXPECT_EQ(read_file(out_), "2\n--install\na b\n");
  const std::wstring long_args(259 - program.wstring().size(), L'x');  // path + " " + 259-... = 260
  EXPECT_EQ(CPubFuncSys::RegisterService(program.wstring().c_str(), long_args.c_str(), 0), 0);
  EXPECT_EQ(CPubFuncSys::RegisterService(dir_.wstr().append(L"/missing").c_str(), L"", 0), 0);
}

TEST_F(Children, RunChildExeStartsOnlyAFileThatExists) {
  const fs::path program = args_script("bin/child tool");
  ASSERT_EQ(CPubFuncSys::RunChildExe(wide(program), L"x \"y z\""), 1);
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return fs::exists(out_); }));  // not waited for
  EXPECT_EQ(read_file(out_), "2\nx\ny z\n");

  // A bare name that PATH would find is no file here: nothing is started.
  args_script("bin/mytool");
  hostkit::test::ScopedEnv path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
  EXPECT_EQ(CPubFuncSys::RunChildExe(L"mytool", L""), 0);
  EXPECT_EQ(CPubFuncSys::RunChildExe(wide(dir_ / "missing"), L""), 0);
}

}  // namespace
