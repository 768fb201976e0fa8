// The autostart value and entry, the UAC check, and the quoting of unit files and desktop entries.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/registry.h>
#include <hostkit/system.h>

#include "platform/autostart/entry.h"
#include "platform/compat/utf.h"
#include "platform/process/command_line.h"
#include "platform/scm/quoting.h"
#include "support/temp_dir.h"
#include "system/autostart.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t *kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value "Tarvek" under the Run key of `root`; nullopt when it is not there.
std::optional<std::vector<std::uint8_t>> run_value(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kRun, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // The query gets room for 4096 bytes and sets size to the number it stored. A longer value makes
  // the query fail, so it would read as absent here.
  std::vector<std::uint8_t> data(4096);
  DWORD size = static_cast<DWORD>(data.size()), type = 0;
  const LSTATUS rc = RegQueryValueExW(key, L"Tarvek", nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  // A value of another type also counts as absent, so a caller that gets bytes knows they came
  // from a REG_SZ.
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  data.resize(size);
  return data;
}

// The length passed on is in bytes, two for each UTF-16 unit, not in characters.
std::wstring text_of(const std::vector<std::uint8_t> &data) {
  return hostkit::compat::from_utf16le(data.data(), data.size(), true);
}

// The quotes are dropped when they enclose the whole line, apart from spaces after it. Once
// arguments follow, the line comes back unchanged, since without the quotes "/opt/My App/app"
// would split at its space.
TEST(AutostartText, QuotesAndSpaces) {
  const struct {
    const wchar_t *line, *want;
  } cases[] = {
      {L"\"/usr/bin/app\"", L"/usr/bin/app"},
      {L"\"/opt/My App/app\"  ", L"/opt/My App/app"},
      {L"/usr/bin/app", L"/usr/bin/app"},
      {L"\"/opt/My App/app\" -x \"a b\"", L"\"/opt/My App/app\" -x \"a b\""},  // arguments keep the quotes
      {L"\"\"", L""},
      {L"", L""},
  };
  for (const auto &c : cases) EXPECT_EQ(hostkit::system::autostart_text(c.line), c.want);
}

// The same arguments go through two quoting schemes that must not be mixed up. A desktop entry
// escapes twice: quoting turns $HOME into \$HOME, then the rule for string values doubles the
// backslash, giving \\$HOME in the file. In the same way the one backslash of back\slash becomes
// two and then four. The percent sign is doubled because a single one starts a field code.
TEST(EntryQuoting, DesktopExecAndUnitExecWords) {
  const std::vector<std::string> argv{"/opt/My App/run", "--name=a b", "100%", "$HOME", "back\\slash", "q\"uote", ""};
  EXPECT_EQ(hostkit::platform::autostart::entry_text("run", argv, false),
            "[Desktop Entry]\nType=Application\nName=run\n"
            "Exec=\"/opt/My App/run\" \"--name=a b\" 100%% \"\\\\$HOME\" \"back\\\\\\\\slash\" \"q\\\\\"uote\" \"\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Unit files need a single level of escaping, so back\slash gets two backslashes here, not four.
  // A dollar sign is doubled instead of escaped with a backslash, which keeps systemd from
  // expanding $HOME as a variable.
  EXPECT_EQ(hostkit::platform::scm::exec_line(argv),
            "\"/opt/My App/run\" \"--name=a b\" \"100%%\" \"$$HOME\" \"back\\\\slash\" \"q\\\"uote\" \"\"");
  // A semicolon standing alone separates commands in a systemd Exec line, so as an argument it has
  // to be escaped.
  EXPECT_EQ(hostkit::platform::scm::exec_word(";"), "\\;");
  // A line break would end the Exec or Name line and turn the rest into a line of its own: the
  // name below would add a second Name key. Such input gives an empty text instead of an entry.
  EXPECT_EQ(hostkit::platform::autostart::entry_text("run", {"/bin/x", "a\nb"}, false), "");
  EXPECT_EQ(hostkit::platform::autostart::entry_text("line\nName=x", {"/bin/x"}, false), "");
}

// The order of the members matters. state_ points XDG_CONFIG_HOME into its temporary folder, and
// user_ reads that variable while it is being initialised, so state_ has to come first. machine_
// likewise comes before the setting that takes its text.
class Autostart : public testing::Test {
 protected:
  hostkit::test::IsolatedState state_;
  fs::path machine_ = state_.root() / "xdg-autostart";
  hostkit::test::ScopedEnv machine_dir_{"HOSTKIT_AUTOSTART_DIR", machine_.string()};
  fs::path user_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";

  // What the value must say: this test program by its absolute path, with its own arguments.
  static void expect_this_program(const std::wstring &value) {
    const auto items = hostkit::platform::process::split_command_line(value);
    // A fatal assertion ends just this helper, not the calling test, but it does keep items[0]
    // below from being read out of an empty list.
    ASSERT_FALSE(items.empty()) << hostkit::compat::to_utf8(value);
    // Compared with the exe link and not with argv[0], which may be relative or a bare name,
    // depending on how the test was started.
    EXPECT_EQ(fs::path(items[0]), fs::read_symlink("/proc/self/exe"));
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    // The kernel ends each argument in cmdline with a NUL, so splitting there keeps empty
    // arguments and adds no extra one at the end.
    for (std::string a; std::getline(cmdline, a, '\0');) argv.push_back(a);
    ASSERT_EQ(items.size(), argv.size());
    // Starts at 1 because the program path was checked above against the exe link.
    for (std::size_t i = 1; i < argv.size(); ++i) EXPECT_EQ(hostkit::compat::to_utf8(items[i]), argv[i]);
  }
};

TEST_F(Autostart, MachineEntryAndItsRemoval) {
  ASSERT_EQ(CPubFuncWin::SetAutoLoginEx(), 1);
  const auto value = run_value(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(value);
  // UTF-16 text takes two bytes a unit, so an odd size would mean a cut unit.
  EXPECT_EQ(value->size() % 2, 0u);
  EXPECT_EQ(value->back(), 0);  // stored with its terminating NUL
  expect_this_program(text_of(*value));
  // Success for the whole machine must not leave a second value for the user, which would register
  // the program twice.
  EXPECT_FALSE(run_value(HKEY_CURRENT_USER));

  const std::string entry = read_file(machine_ / "Tarvek.desktop");
  EXPECT_NE(entry.find("Exec=" + fs::read_symlink("/proc/self/exe").string()), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Hidden=true"), std::string::npos);
  EXPECT_FALSE(fs::exists(user_ / "Tarvek.desktop"));

  CPubFuncWin::OnDeleteAutoLogin();
  const auto emptied = run_value(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(emptied);  // the value stays, empty
  // Two zero bytes are one UTF-16 NUL, the stored form of an empty string.
  EXPECT_EQ(*emptied, (std::vector<std::uint8_t>{0, 0}));
  const std::string hidden = read_file(machine_ / "Tarvek.desktop");
  // The line breaks on both sides make this match a complete line, not part of a longer one.
  EXPECT_NE(hidden.find("\nHidden=true\n"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("\nExec="), std::string::npos);  // the entry stays
  CPubFuncWin::OnDeleteAutoLogin();
  const std::string again = read_file(machine_ / "Tarvek.desktop");
  EXPECT_EQ(again.find("Hidden=true"), again.rfind("Hidden=true"));  // marked once
}

TEST_F(Autostart, FallsBackToTheUserWhenTheMachineFolderCannotBeWritten) {
  // A plain file in the place of the parent folder makes creating the folder fail even for root,
  // whom permission bits would not stop.
  std::ofstream(state_.root() / "not-a-folder") << "x";
  // Overrides the fixture's setting for this test. Being a local, it is destroyed before the
  // fixture and so puts the fixture's value back first.
  hostkit::test::ScopedEnv blocked("HOSTKIT_AUTOSTART_DIR", (state_.root() / "not-a-folder" / "autostart").string());
  ASSERT_EQ(CPubFuncWin::SetAutoLoginEx(), 1);
  const auto value = run_value(HKEY_CURRENT_USER);
  ASSERT_TRUE(value);
  expect_this_program(text_of(*value));
  // The fallback moves both parts together: the registry value goes to the user's key as well,
  // although the machine's key could have been written.
  EXPECT_FALSE(run_value(HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(fs::exists(user_ / "Tarvek.desktop"));

  // The machine's store can be written here (only its autostart folder cannot), and yet the
  // user's value, the one this program set, is emptied too.
  CPubFuncWin::OnDeleteAutoLogin();
  const auto emptied = run_value(HKEY_CURRENT_USER);
  ASSERT_TRUE(emptied);
  EXPECT_EQ(*emptied, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_NE(read_file(user_ / "Tarvek.desktop").find("Hidden=true"), std::string::npos);
}

TEST_F(Autostart, UacCheckReadsEnableLua) {
  EXPECT_EQ(CPubFuncSys::WinVistaUACCheck(), 0);  // no key
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(CPubFuncSys::WinVistaUACCheck(), 0);  // no value
  // Going back to 0 after 1 shows that the value is read again on each call and an earlier answer
  // is not kept.
  for (DWORD v : {0u, 1u, 0u}) {
    ASSERT_EQ(RegSetValueExW(key, L"EnableLUA", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v), ERROR_SUCCESS);
    EXPECT_EQ(CPubFuncSys::WinVistaUACCheck(), v == 0 ? 0 : 1);
  }
  RegCloseKey(key);
}

}  // namespace

namespace {

// Hiding keeps every other line and section as it was, replaces an earlier Hidden= of the main
// section, and ends a last line that had no line end.
TEST(AutostartEntry, HidingRewritesOnlyTheMainSectionsHiddenKey) {
  // The marker goes at the end of the main section: before the next section header if there is
  // one, otherwise at the end of the file, after any blank lines. In the second case the main
  // section's Hidden=false disappears while the one under the action stays.
  const struct {
    const char *before, *after;
  } cases[] = {
      {"[Desktop Entry]\nName=a\nExec=a", "[Desktop Entry]\nName=a\nExec=a\nHidden=true\n"},
      {"[Desktop Entry]\nHidden=false\nName=a\n[Desktop Action x]\nHidden=false\n",
       "[Desktop Entry]\nName=a\nHidden=true\n[Desktop Action x]\nHidden=false\n"},
      {"# note\n\n[Desktop Entry]\nName=a\n\n", "# note\n\n[Desktop Entry]\nName=a\n\nHidden=true\n"},
  };
  for (const auto &c : cases) {
    // A fresh folder for each case, so no entry from the case before is left in it.
    hostkit::test::TempDir dir;
    std::ofstream(dir / "e.desktop", std::ios::binary) << c.before;
    ASSERT_TRUE(hostkit::platform::autostart::hide_entry(dir.str(), "e.desktop")) << c.before;
    EXPECT_EQ(read_file(dir / "e.desktop"), c.after) << c.before;
  }
}

TEST(AutostartEntry, AnOversizedOrMissingFileIsLeftAlone) {
  hostkit::test::TempDir dir;
  // The name alone is 1,048,576 + 10 characters, which puts the file just over 1 MiB.
  const std::string big = "[Desktop Entry]\nName=" + std::string((1 << 20) + 10, 'x') + "\n";
  std::ofstream(dir / "big.desktop", std::ios::binary) << big;
  EXPECT_FALSE(hostkit::platform::autostart::hide_entry(dir.str(), "big.desktop"));
  // The refusal must come before any writing: a file that was read in part and written back would
  // lose its end.
  EXPECT_EQ(read_file(dir / "big.desktop"), big);
  EXPECT_FALSE(hostkit::platform::autostart::hide_entry(dir.str(), "none.desktop"));
  // Hiding must not create an entry where there was none.
  EXPECT_FALSE(fs::exists(dir / "none.desktop"));
}

// Without XDG_CONFIG_HOME (or with a relative one) the folder is under the home folder; without
// HOME that is the account's, never a folder at the root.
TEST(AutostartEntry, UserFolderFollowsTheHomeFolder) {
  hostkit::test::TempDir home;
  {
    // The desktop base directory rules say a relative path here is to be ignored, so the result
    // has to come from HOME.
    hostkit::test::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    hostkit::test::ScopedEnv h("HOME", home.str());
    EXPECT_EQ(hostkit::platform::autostart::user_dir(), home.str() + "/.config/autostart");
  }
  hostkit::test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  hostkit::test::ScopedEnv h("HOME", std::nullopt);
  // The expected folder comes from the account database for the effective user, so the test holds
  // for whichever account runs it.
  const struct passwd *account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(hostkit::platform::autostart::user_dir(), std::string(account->pw_dir) + "/.config/autostart");
}

}  // namespace
