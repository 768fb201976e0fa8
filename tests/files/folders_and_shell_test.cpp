// Special folders, removals at the next restart and the shell's "open".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <hostkit/compat/utf.h>
#include <hostkit/files.h>

#include "platform/files/pending_removals.h"
#include "platform/files/user_dirs.h"
#include "support/bounded_wait.h"
#include "support/system_root.h"
#include "support/temp_dir.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;
using FileOp::FileOpJet;
using hostkit::test::ScopedEnv;
using hostkit::test::Tree;

namespace {

TEST(SpecialFolders, ProcessFolders) {
  EXPECT_EQ(CPubFuncFile::GetCurPath(), CString(fs::current_path().wstring().c_str()));
  EXPECT_EQ(CPubFuncFile::GetSysPath(), CString(L"/usr/bin"));
  EXPECT_EQ(CPubFuncFile::GetAppPath(), CString(fs::read_symlink("/proc/self/exe").parent_path().wstring().c_str()));
  // The checks above use the real system and must come before this object, which stands in for
  // system paths. The executable set next has no folder part, and GetAppPath then returns the text
  // "NULL".
  hostkit::test::SystemRoot root;
  root.executable("no-folder");
  EXPECT_EQ(CPubFuncFile::GetAppPath(), CString(L"NULL"));
}

TEST(SpecialFolders, UserDirectoriesFile) {
  struct Case {
    const char *text;
    std::optional<std::string> desktop;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
      {"# comment\n  XDG_DESKTOP_DIR = \"/srv/desk top\"  \r\n", "/srv/desk top"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/home/u/b"},  // the last wins
      {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
      {"XDG_DESKTOP_DIR=\"$HOMEX/a\"", std::nullopt},  // neither form
      {"XDG_DESKTOP_DIR=\"relative\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"/a\\\"b\\\\c\"", "/a\"b\\c"},
      {"XDG_DESKTOP_DIR=\"/open", std::nullopt},
      {"XDG_DESKTOP_DIR=/bare", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hostkit::platform::files::user_dir_from(c.text, "XDG_DESKTOP_DIR", "/home/u"), c.desktop) << c.text;
}

TEST(SpecialFolders, DesktopDocumentsAndCache) {
  hostkit::test::TempDir home;
  ScopedEnv home_env("HOME", home.str());
  // The conf folder does not exist yet, so the first desktop lookup finds no file and gives
  // "NULL".
  ScopedEnv config("XDG_CONFIG_HOME", (home / "conf").string());
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  EXPECT_EQ(CPubFuncFile::GetDeskptopFolderPath(), CString(L"NULL"));  // no user-dirs.dirs
  EXPECT_EQ(CPubFuncFile::GetIECacheFolderPath(), CString((home.wstr() + L"/.cache").c_str()));

  fs::create_directories(home / "conf");
  std::ofstream(home / "conf/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                              << "XDG_DOCUMENTS_DIR=\"/" << std::string(255, 'd') << "\"\n";
  // The same call gave "NULL" before the file was written, so the file is looked up again and the
  // earlier answer is not kept.
  EXPECT_EQ(CPubFuncFile::GetDeskptopFolderPath(), CString((home.wstr() + L"/Schreibtisch").c_str()));
  EXPECT_EQ(CPubFuncFile::GetPersonalFolderPath(), CString(L"NULL"));  // 256 characters: too long
  // Later settings of the same variable take effect over the earlier one, and they are undone in
  // reverse order when the test ends.
  ScopedEnv cache2("XDG_CACHE_HOME", "/var/cache/u");
  EXPECT_EQ(CPubFuncFile::GetIECacheFolderPath(), CString(L"/var/cache/u"));
  ScopedEnv cache3("XDG_CACHE_HOME", "relative");  // ignored, as the XDG rules say
  EXPECT_EQ(CPubFuncFile::GetIECacheFolderPath(), CString((home.wstr() + L"/.cache").c_str()));
}

TEST(PendingRemovals, DoneByTheFirstLoadOfTheNextBoot) {
  hostkit::test::IsolatedState state;
  hostkit::test::SystemRoot root;
  root.write("/proc/sys/kernel/random/boot_id", "boot-one\n");
  Tree t;
  t.file("stays/f");   // emptied later by hand: removed at the next boot
  t.file("full/f");    // still full then: dropped, as Windows drops it
  t.file("kept/f");
  // Flag 0 leaves each folder with its direct file in place and records it under boot-one. The
  // three folders are then brought into different states before the second boot.
  EXPECT_EQ(FileOpJet::DeleteDir(t.w("stays").c_str(), 0), 0);
  EXPECT_EQ(FileOpJet::DeleteDir(t.w("full").c_str(), 0), 0);
  EXPECT_EQ(FileOpJet::DeleteDir(t.w("kept").c_str(), 0), 0);
  fs::remove(t.path() / "stays/f");
  fs::remove(t.path() / "kept/f");
  Tree elsewhere;
  elsewhere.folder("victim");
  // The folder can be removed here because its file was deleted just above. The link that takes
  // its place leads to a folder holding victim, which shows whether the removal goes through the
  // link.
  fs::remove(t.path() / "kept");
  fs::create_directory_symlink(elsewhere.path(), t.path() / "kept");  // a link planted meanwhile
  const fs::path record = state.root().path() / "state/pending-removals";

  hostkit::platform::files::carry_out_pending_removals();  // the same boot: nothing yet
  EXPECT_TRUE(t.exists("stays"));

  // Changing the boot id is what stands for a restart: entries recorded under boot-one become due
  // once the current id differs.
  root.write("/proc/sys/kernel/random/boot_id", "boot-two\n");
  fs::create_directories(t.path() / "stays");
  hostkit::platform::files::carry_out_pending_removals();
  EXPECT_FALSE(t.exists("stays"));
  EXPECT_TRUE(t.exists("full/f"));
  EXPECT_TRUE(elsewhere.exists("victim"));  // no link followed on the way
  // The record file itself remains, with no entries in it. A dropped request such as the one for
  // full is therefore not tried again at a later boot.
  EXPECT_EQ(fs::file_size(record), 0u);     // every request done or dropped
}

// A program on PATH that records its arguments, one per line.
void recorder(const fs::path &program, const fs::path &output) {
  // The quoted "$@" keeps an argument with spaces on one line. The output is renamed into place
  // when complete, because wait_for checks for existence and then reads at once.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output.string()
                         << ".tmp'\nmv '" << output.string() << ".tmp' '" << output.string() << "'\n";
  ::chmod(program.c_str(), 0755);
}

// Waits for a limited time and then returns the whole file. On a timeout the expectation fails but
// the function carries on and returns an empty string; a fatal assert is not possible in a
// function that returns a value.
std::string wait_for(const fs::path &file) {
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return fs::exists(file); })) << file;
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OpenEditFile, StartsProgramsAndHandsTheRestToXdgOpen) {
  Tree t;
  recorder(t.path() / "tool", t.path() / "tool.out");
  // Double quotes group words, so "two words" stays one argument. Single quotes are ordinary
  // characters, so 'x;rm -rf' splits at the space into two arguments, and $HOME is passed on
  // unexpanded.
  CPubFuncFile::OpenEditFile(t.w("tool").c_str(), L"--name \"two words\" 'x;rm -rf' $HOME");
  EXPECT_EQ(wait_for(t.path() / "tool.out"), "--name\ntwo words\n'x;rm\n-rf'\n$HOME\n");  // no shell

  // The opener is the one the settings name (or the system's), never one found on PATH.
  t.folder("bin");
  t.folder("planted");
  recorder(t.path() / "bin/xdg-open", t.path() / "opened.out");
  recorder(t.path() / "planted/xdg-open", t.path() / "planted.out");
  t.file("report.pdf");
  // The planted opener comes first on PATH. If it were started instead of the configured one,
  // opened.out would never appear and the wait below would fail.
  ScopedEnv path("PATH", (t.path() / "planted").string() + ":/usr/bin:/bin");
  ScopedEnv opener("HOSTKIT_OPEN_PROGRAM", (t.path() / "bin/xdg-open").string());
  CPubFuncFile::OpenEditFile(t.windows("report.pdf").c_str(), L"ignored");
  // The opener receives one argument, the file's path in its Linux form; the parameter text given
  // to OpenEditFile is not passed on.
  EXPECT_EQ(wait_for(t.path() / "opened.out"), (t.path() / "report.pdf").string() + "\n");
}

}  // namespace
