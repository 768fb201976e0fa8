// Copies: CopyFileW (both forms), CopyDir and CopyDirectory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <hostkit/files.h>

#include "tree_fixture.h"

namespace fs = std::filesystem;
using FileOp::FileOpJet;
using hostkit::test::Tree;

namespace {

struct stat stat_of(const fs::path &p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st;
}

TEST(Copy, CopyFileMakesTheFolderAndKeepsModeAndTime) {
  Tree t;
  const fs::path source = t.text("src/secret", "top secret");
  ::chmod(source.c_str(), 0600);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  EXPECT_EQ(FileOpJet::CopyFileW(t.w("src/secret").c_str(), t.windows("new\\deep\\copy").c_str(), 1), 1);
  EXPECT_EQ(t.read("new/deep/copy"), "top secret");
  EXPECT_EQ(stat_of(t.path() / "new/deep/copy").st_mode & 0777, 0600u);
  EXPECT_EQ(stat_of(t.path() / "new/deep/copy").st_mtim.tv_sec, 1000000000);

  EXPECT_EQ(FileOpJet::CopyFile(t.w("src/secret").c_str(), t.w("new/deep/copy").c_str(), 1), 0);  // exists
  t.text("src/secret", "changed");
  EXPECT_EQ(FileOpJet::CopyFileW(t.w("src/secret").c_str(), t.w("new/deep/copy").c_str(), 0), 1);
  EXPECT_EQ(t.read("new/deep/copy"), "changed");
  EXPECT_EQ(FileOpJet::CopyFileW(t.w("src/secret").c_str(), L"relative-target", 0), 0);  // no folder to make
}

TEST(Copy, FailedCopiesChangeNothing) {
  Tree t;
  t.text("a/file", "original");
  t.text("a/ro-target", "kept");
  t.read_only("a/ro-target");
  t.folder("a/folder");
  ASSERT_EQ(::mkfifo((t.path() / "a/fifo").c_str(), 0600), 0);
  struct Case {
    std::wstring source, target;
  };
  const Case cases[] = {
      {t.w("a/file"), t.w("a/file")},                // onto itself
      {t.w("a/file"), t.w("a/../a/file")},           // itself by another name
      {t.w("a/file"), t.w("a/ro-target")},           // a read-only target stays, as on Windows
      {t.w("a/file"), t.w("a/folder")},              // a folder is no target
      {t.w("a/folder"), t.w("a/x")},                 // a folder is no source
      {t.w("a/fifo"), t.w("a/y")},                   // never read: no hang
      {L"/proc/self/mem", t.w("a/ro-target")},       // a read error
      {L"/proc/self/mem", t.w("a/file")},
      {t.w("a/missing"), t.w("a/z")},
  };
  for (const Case &c : cases) EXPECT_EQ(FileOpJet::CopyFileW(c.source.c_str(), c.target.c_str(), 0), 0) << c.source;
  EXPECT_EQ(t.read("a/file"), "original");
  EXPECT_EQ(t.read("a/ro-target"), "kept");
  EXPECT_FALSE(t.exists("a/x") || t.exists("a/y") || t.exists("a/z"));
  // No temporary copy is left behind.
  int entries = 0;
  for (const auto &e : fs::directory_iterator(t.path() / "a")) entries += e.path().filename().string().rfind(".~", 0) == 0;
  EXPECT_EQ(entries, 0);
}

TEST(Copy, CopyFileBetweenFolders) {
  Tree t;
  t.text("src/name.txt", "one");
  EXPECT_EQ(FileOpJet::CopyFileW(L"name.txt", t.windows("src\\").c_str(), t.windows("dst").c_str()), 1);
  EXPECT_EQ(t.read("dst/name.txt"), "one");
  t.text("src/name.txt", "two");
  EXPECT_EQ(FileOpJet::CopyFile(L"name.txt", t.w("src").c_str(), t.w("dst").c_str()), 1);  // replaces
  EXPECT_EQ(t.read("dst/name.txt"), "two");
  EXPECT_EQ(FileOpJet::CopyFileW(L"name.txt", t.w("src").c_str(), t.w("src").c_str()), 0);  // the source itself
  EXPECT_EQ(t.read("src/name.txt"), "two");
  EXPECT_EQ(FileOpJet::CopyFileW(L"none", t.w("src").c_str(), t.w("other").c_str()), 0);
  EXPECT_FALSE(t.exists("other"));
}

TEST(Copy, CopyDirSkipsDotNamesAndNeverLeavesTheTree) {
  Tree outside, t;
  outside.file("elsewhere/secret");
  t.text("src/a.txt", "a");
  t.text("src/.config", "dot");
  t.text("src/sub/b.txt", "b");
  t.text("src/.hidden/c.txt", "c");
  t.link("src/link-to-folder", outside.path() / "elsewhere");
  t.link("src/link-to-file", t.path() / "src/a.txt");
  ASSERT_EQ(::mkfifo((t.path() / "src/fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileOpJet::CopyDir(t.w("src").c_str(), t.windows("dst\\new").c_str()), 1);
  EXPECT_EQ(t.read("dst/new/a.txt"), "a");
  EXPECT_EQ(t.read("dst/new/sub/b.txt"), "b");
  EXPECT_EQ(t.read("dst/new/link-to-file"), "a");  // a link to a file copies the file
  EXPECT_FALSE(fs::is_symlink(t.path() / "dst/new/link-to-file"));
  EXPECT_FALSE(t.exists("dst/new/.config") || t.exists("dst/new/.hidden") || t.exists("dst/new/fifo"));
  EXPECT_TRUE(fs::is_symlink(t.path() / "dst/new/link-to-folder"));  // copied as a link, not entered
  EXPECT_FALSE(t.exists("dst/new/link-to-folder/../dst"));

  t.text("src/a.txt", "a2");
  EXPECT_EQ(FileOpJet::CopyDir(t.w("src").c_str(), t.w("dst/new").c_str()), 1);  // files are replaced
  EXPECT_EQ(t.read("dst/new/a.txt"), "a2");
  EXPECT_EQ(FileOpJet::CopyDir(t.w("missing").c_str(), t.w("dst2").c_str()), -1);
  // Into its own tree: the target is not copied into itself.
  EXPECT_EQ(FileOpJet::CopyDir(t.w("src").c_str(), t.w("src/sub/inner").c_str()), 1);
  EXPECT_EQ(t.read("src/sub/inner/a.txt"), "a2");
  EXPECT_FALSE(t.exists("src/sub/inner/sub/inner"));
}

TEST(Copy, ShellCopyOfAListKeepsWhatIsThere) {
  Tree t;
  t.text("one.txt", "1");
  t.text("two.log", "2");
  t.text("tree/x", "x");
  t.text("tree/.dot", "d");
  t.text("dst/one.txt", "old");
  // A list of paths ended by an empty one; text after the double NUL is never read.
  const std::wstring list = t.w("one.txt") + L'\0' + t.w("*.log") + L'\0' + t.w("tree") + L'\0' + L'\0' + L"/etc";
  CPubFuncFile::CopyDirectory(list.c_str(), (t.w("dst") + L'\0').c_str());
  EXPECT_EQ(t.read("dst/one.txt"), "old");  // kept, never overwritten without asking
  EXPECT_EQ(t.read("dst/two.log"), "2");
  EXPECT_EQ(t.read("dst/tree/x"), "x");
  EXPECT_EQ(t.read("dst/tree/.dot"), "d");  // the shell copies every name
  EXPECT_FALSE(t.exists("dst/etc"));

  // One source onto a missing name is copied as that name; several make it a folder.
  FileOpJet::CopyDirectory((t.w("tree") + L'\0').c_str(), (t.w("renamed") + L'\0').c_str());
  EXPECT_EQ(t.read("renamed/x"), "x");
  FileOpJet::CopyDirectory((t.w("one.txt") + L'\0').c_str(), (t.w("single.txt") + L'\0').c_str());
  EXPECT_EQ(t.read("single.txt"), "1");
  const std::wstring two = t.w("one.txt") + L'\0' + t.w("two.log") + L'\0';
  CPubFuncFile::CopyDirectory(two.c_str(), (t.w("made") + L'\0').c_str());
  EXPECT_EQ(t.read("made/one.txt"), "1");
  EXPECT_EQ(t.read("made/two.log"), "2");
}

TEST(Copy, ShellCopyWildcardsTakeListedNamesAsNames) {
  Tree outside, t;
  outside.text("secret.log", "outside");
  // A name that would read as "../../secret.log" if it were parsed again as a path.
  const std::string climbing = "..\\..\\" + outside.path().filename().string() + "\\secret.log";
  t.text("src/plain.log", "p");
  t.text("src/" + climbing, "named");
  t.folder("dst");
  CPubFuncFile::CopyDirectory((t.w("src") + L"/*.log" + L'\0').c_str(), (t.w("dst") + L'\0').c_str());
  EXPECT_EQ(t.read("dst/plain.log"), "p");
  EXPECT_FALSE(t.exists("dst/secret.log"));  // nothing from outside the folder
}

}  // namespace
