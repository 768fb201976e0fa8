// OS identity from os-release fixtures, the host name, shutdown requests to a fake login manager,
// keeping a window on top.
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/system.h>

#include "platform/net/recorded_backend.h"
#include "platform/osinfo/os_release.h"
#include "platform/ui/scripted.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

// Each member uses the one before it: the folder gives the file's path, and the path goes into the
// setting. The file itself does not exist until a test calls write, which replaces any earlier
// text.
class OsRelease : public testing::Test {
 protected:
  void write(const std::string &text) { std::ofstream(file_) << text; }
  hostkit::test::TempDir dir_;
  std::string file_ = (dir_ / "os-release").string();
  hostkit::test::ScopedEnv setting_{"HOSTKIT_OS_RELEASE", file_};
};

TEST_F(OsRelease, NameThenVariantEachFollowedByOneSpace) {
  // NAME is not used even when it is present, as the first two rows show. Inside double quotes a
  // backslash before a quote, dollar sign, backslash or backtick is removed, and a carriage return
  // at the line's end is not part of the value.
  const struct {
    const char *text;
    const wchar_t *want;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
       L"Debian GNU/Linux 12 (bookworm) "},
      {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\nVARIANT=\"Workstation Edition\"\n",
       L"Fedora Linux 39 (Workstation Edition) Workstation Edition "},
      {"# comment\n\nPRETTY_NAME=\"Say \\\"hi\\\" \\$x \\\\ \\`y\\`\"\n", L"Say \"hi\" $x \\ `y` "},
      {"PRETTY_NAME=Plain\\ Name\r\n", L"Plain Name "},
      {"ID=unknown\n", L"Linux "},  // os-release's default name
      {"PRETTY_NAME=\"open\nVARIANT=Server\n", L"Linux Server "},  // an unclosed quote is no value
      {"PRETTY_NAME=\"\u00c9dition \u00fcber\"\n", L"\u00c9dition \u00fcber "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    wchar_t buffer[260] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CPubFuncWin::GetOSVer(buffer), 1);
    // The capture ends before the overload that returns a string is called, so the pattern below
    // is matched against the output of the first call alone.
    const std::string build = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buffer, c.want);
    EXPECT_EQ(CPubFuncWin::GetOSVer(), c.want);
    // The build line goes to standard output: the kernel release and its build count.
    EXPECT_TRUE(std::regex_match(build, std::regex(R"(\S+ \(Build [0-9]+\) )"))) << build;
  }
}

TEST_F(OsRelease, LongNameIsCutAndMissingFileGivesZero) {
  write("PRETTY_NAME=\"" + std::string(300, 'n') + "\"\n");
  // One element more than the 260 the function may fill. The extra one keeps its mark unless the
  // function writes too far.
  wchar_t buffer[261];
  std::wmemset(buffer, L'#', 261);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CPubFuncWin::GetOSVer(buffer), 1);
  // The 300 letters are cut to 259, which with the terminating NUL fill 260 elements. The space
  // that normally follows the name is cut off too.
  EXPECT_EQ(std::wstring(buffer), std::wstring(259, L'n'));
  EXPECT_EQ(buffer[260], L'#');

  std::remove(file_.c_str());
  // A known short text, so that the failing call can be shown to leave the buffer as it was.
  buffer[0] = L'k';
  buffer[1] = 0;
  EXPECT_EQ(CPubFuncWin::GetOSVer(buffer), 0);
  EXPECT_STREQ(buffer, L"k");  // nothing written
  EXPECT_EQ(CPubFuncWin::GetOSVer(), L"");
  // Only the call that read the file printed a build line.
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(printed, std::regex(R"(\S+ \(Build [0-9]+\) )"))) << printed;
}

// Imitates a Windows computer name, whose NetBIOS form holds at most 15 characters. The domain is
// dropped, then a-very-long-host-name is cut after "hos". An empty name and no name at all both
// give an empty text.
TEST(HostName, UpperCaseFirstLabelCutTo15) {
  const struct {
    std::optional<std::string> name;
    const wchar_t *want;
  } cases[] = {{"build-agent-07", L"BUILD-AGENT-07"},
               {"a-very-long-host-name.example.org", L"A-VERY-LONG-HOS"},
               {"db1.example.org", L"DB1"},
               {"", L""},
               {std::nullopt, L""}};
  for (const auto &c : cases) {
    hostkit::platform::net::RecordedBackend r;
    r.name = c.name;
    hostkit::platform::net::ScopedBackend use(r);
    EXPECT_EQ(CPubFuncSys::GetHostName(), c.want);
  }
}

TEST(Shutdown, RequestsReachTheLoginManagerWithTheRightCall) {
  hostkit::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  EXPECT_EQ(CPubFuncSys::RestartWindow_OS(1), 0);  // no login manager on this bus: refused
  ASSERT_TRUE(bus.start_mock("logind", "org.freedesktop.login1"));
  // The argument picks the request: 1 reboots and 0 powers off.
  EXPECT_NE(CPubFuncSys::RestartWindow_OS(1), 0);
  EXPECT_NE(CPubFuncSys::RestartWindow_OS(0), 0);
  // The list is compared as a whole, so the refused first request must not turn up later. False is
  // the login manager's interactive argument: it is not to ask the user for authorization.
  EXPECT_EQ(bus.calls("org.freedesktop.login1"), (std::vector<std::string>{"Reboot False", "PowerOff False"}));
}

TEST(TopMost, AsksTheUiServiceToKeepTheWindowAbove) {
  hostkit::platform::ui::ScriptedService script;
  hostkit::platform::ui::ScopedService use(script);
  HWND__ window{};
  CPubFuncWin::SetTopMost(&window);
  CPubFuncWin::SetTopMost(nullptr);
  const auto calls = script.calls("window_keep_above");
  // Two calls were made but one request is expected: the null window must be dropped before it
  // reaches the service.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[1], L"1");
}

}  // namespace
