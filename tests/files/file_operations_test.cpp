// File and folder operations of FileOp::FileOpJet and CPubFuncFile on small trees.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <hostkit/files.h>

#include "support/system_root.h"
#include "support/temp_dir.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;
using FileOp::FileOpJet;
using hostkit::test::Tree;

namespace {

// Returns the permission, set-id and sticky bits without the file type. stat follows links, so for
// a link this is the mode of its target.
mode_t mode_of(const fs::path &p) {
  // Zeroing the structure makes a failed stat come out as mode 0 instead of leftover memory.
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileOps, FindFileAndIsFileExist) {
  Tree t;
  t.file("a.txt", 3);
  t.file("B.LOG");
  t.folder("sub");
  t.link("dangling", t.path() / "none");
  t.link("to-sub", t.path() / "sub");
  // Three of the functions share the find column, which accepts folders as well.
  // CPubFuncFile::IsFileExist has its own column because a folder, or a pattern whose first match
  // is a folder, gives 0 there.
  struct Case {
    std::wstring path;
    int find;      // FileOpJet::FindFile / IsFileExist
    int is_file;   // CPubFuncFile::IsFileExist
  };
  const Case cases[] = {
      {t.w("a.txt"), 1, 1},
      {t.windows("a.txt"), 1, 1},
      {t.w("sub"), 1, 0},
      {t.w("none"), 0, 0},
      {t.w("A.TXT"), 0, 0},  // literal names keep their case
      {t.w("*.txt"), 1, 1},
      {t.w("b.log"), 0, 0},
      {t.w("*.LOG"), 1, 1},
      {t.w("?.txt"), 1, 1},
      {t.w("s*"), 1, 0},
      {t.w("*.zip"), 0, 0},
      {t.w("*"), 1, 0},      // "." is the first match, a folder
      {t.w("dangling"), 1, 1},
      {t.w("to-sub"), 1, 0},  // a link to a folder reads as a folder
      {L"", 0, 0},
      {t.w(std::string(300, 'x')), 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FileOpJet::FindFile(c.path.c_str()), c.find) << c.path;
    EXPECT_EQ(FileOpJet::IsFileExist(c.path.c_str()), c.find) << c.path;
    EXPECT_EQ(CPubFuncFile::FindFile(c.path.c_str()), c.find) << c.path;
    EXPECT_EQ(CPubFuncFile::IsFileExist(c.path.c_str()), c.is_file) << c.path;
  }
  EXPECT_EQ(FileOpJet::FindFile(nullptr), 0);
  // Read-only checks at the root.
  EXPECT_EQ(FileOpJet::FindFile(L"/"), 1);
  EXPECT_EQ(FileOpJet::FindFile(L"C:\\"), 1);
  EXPECT_EQ(FileOpJet::FindFile(L"C:\\*"), 1);
  EXPECT_EQ(CPubFuncFile::IsFileExist(L"/proc"), 0);
}

TEST(FileOps, RootsAndDrives) {
  hostkit::test::IsolatedState state;
  // The map names D: alone. The C: rows hold without an entry in it, while E: has none and so
  // counts as a drive that does not exist.
  hostkit::test::ScopedEnv map("HOSTKIT_DRIVE_MAP", "D:=/tmp");
  struct Case {
    const wchar_t *path;
    int root, drive;
  };
  const Case cases[] = {
      {L"C:", 1, 1},     {L"C:\\", 1, 1},   {L"C", 1, 0},    {L"C:\\x", 0, 1}, {L"C:x", 0, 1},
      {L"/", 1, 1},      {L"/usr", 0, 1},   {L"\\x", 0, 1},  {L"D:\\", 1, 1},  {L"E:\\x", 0, 0},
      {L"a\\b", 0, 0},   {L"\\\\srv\\s", 0, 0}, {L"", 0, 0},
  };
  // The two answers are independent. IsRoot asks whether the whole path is a root, IsDriverExist
  // whether the path starts at an existing one: "C" is a root without a drive, C:\x has a drive
  // but is no root, and a network path is neither.
  for (const Case &c : cases) {
    EXPECT_EQ(FileOpJet::IsRoot(c.path), c.root) << c.path;
    EXPECT_EQ(FileOpJet::IsDriverExist(c.path), c.drive) << c.path;
    EXPECT_EQ(CPubFuncFile::IsDriverExist(c.path), c.drive) << c.path;
  }
}

TEST(FileOps, CreateDirMakesEveryParent) {
  Tree t;
  EXPECT_EQ(FileOpJet::CreateDir(t.windows("a\\b\\c").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(t.path() / "a/b/c"));
  // A folder that is already there counts as success, and neither a trailing separator nor a
  // doubled one, as in the next call, gets in the way.
  EXPECT_EQ(CPubFuncFile::CreateDir(t.w("a/b/c/").c_str()), 1);  // matches already
  EXPECT_EQ(CPubFuncFile::CreateDir(t.w("x//y").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(t.path() / "x/y"));

  EXPECT_EQ(FileOpJet::CreateDir(L"relative\\folder"), 0);  // no valid root
  // A relative path would have been made in the current folder, outside the test tree, so that is
  // where this looks.
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(FileOpJet::CreateDir(L"Q:\\x"), 0);
  EXPECT_EQ(FileOpJet::CreateDir(t.w("p/*/q").c_str()), 0);  // no folder named "*"
  EXPECT_FALSE(fs::exists(t.path() / "p/*"));
  t.file("file");
  // A plain file in the place of a parent folder makes the call fail.
  EXPECT_EQ(FileOpJet::CreateDir(t.w("file/below").c_str()), 0);
  // Linux file systems commonly allow 255 bytes for one name, so a name of 260 characters cannot
  // be made whatever stands before it.
  EXPECT_EQ(FileOpJet::CreateDir(t.w(std::string(260, 'l')).c_str()), 0);
}

TEST(FileOps, DeleteDirFlagRule) {
  // The flag doubles as the expected result: 0 returns 0 and keeps d with its direct file f, 1
  // returns 1 and removes everything. Both rounds lose the sub-folder s.
  for (int flag : {0, 1}) {
    // Each round gets its own state, so the removal recorded with flag 0 cannot show up in the
    // round with flag 1.
    hostkit::test::IsolatedState state;
    hostkit::test::SystemRoot root;
    // The boot id becomes part of the record, so it is fixed here to make the expected bytes
    // known. The trailing newline is not carried over into the record.
    root.write("/proc/sys/kernel/random/boot_id", "11111111-2222-3333-4444-555555555555\n");
    Tree t;
    t.file("d/f");
    t.file("d/s/g");
    t.file("d/s/deeper/h");
    EXPECT_EQ(FileOpJet::DeleteDir(t.w("d").c_str(), flag), flag) << flag;
    EXPECT_FALSE(t.exists("d/s")) << flag;  // sub-folders go whole, whatever the flag
    EXPECT_EQ(t.exists("d/f"), flag == 0);
    EXPECT_EQ(t.exists("d"), flag == 0);
    // The folder that stayed is recorded for the next restart.
    std::ifstream in(state.root().path() / "state/pending-removals", std::ios::binary);
    // The record contains NUL bytes, so it is read byte by byte to the end and not as text. If the
    // file does not exist, the result is an empty string, which is what the round with flag 1
    // expects.
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One entry is the boot id, a NUL, the path and another NUL. The NULs are built with
    // std::string(1, '\0') because appending the literal "\0" would add nothing: it reads as an
    // empty C string.
    const std::string expected = flag == 0 ? "11111111-2222-3333-4444-555555555555" + std::string(1, '\0') +
                                                 (t.path() / "d").string() + std::string(1, '\0')
                                           : "";
    EXPECT_EQ(record, expected) << flag;
  }
  Tree t;
  // The two functions differ on a missing folder: DeleteDir reports 1, DeleteDirectory 0.
  EXPECT_EQ(FileOpJet::DeleteDir(t.w("missing").c_str(), 1), 1);
  EXPECT_EQ(CPubFuncFile::DeleteDirectory(t.w("missing").c_str()), 0);
}

TEST(FileOps, DeletesNeverLeaveTheTree) {
  hostkit::test::IsolatedState state;
  Tree outside, t;
  outside.file("keep/precious");
  t.file("d/plain");
  t.link("d/link-to-outside", outside.path() / "keep");
  t.link("d/link-to-file", outside.path() / "keep/precious");
  // If the backslashes in this name were turned into separators while deleting, the path would
  // climb two levels out of d. The file named "*" is likewise an ordinary name that must not act
  // as a pattern.
  t.file("d/..\\..\\precious");  // one name, not a path
  t.file("d/*");
  t.link("top-link", outside.path() / "keep");
  EXPECT_EQ(FileOpJet::DeleteDir(t.w("d").c_str(), 1), 1);
  EXPECT_FALSE(t.exists("d"));
  EXPECT_TRUE(outside.exists("keep/precious"));
  // A link given as the folder goes as a link.
  EXPECT_EQ(CPubFuncFile::DeleteDirectory(t.w("top-link").c_str()), 1);
  EXPECT_FALSE(t.exists("top-link"));
  EXPECT_TRUE(outside.exists("keep/precious"));
}

TEST(FileOps, ReadOnlyFilesStay) {
  hostkit::test::IsolatedState state;
  Tree t;
  t.file("d/ro");
  t.read_only("d/ro");
  t.file("d/rw");
  // A result of 0 does not mean that nothing happened: rw is gone, while ro and therefore its
  // folder remain.
  EXPECT_EQ(CPubFuncFile::DeleteDirectory(t.w("d").c_str()), 0);
  EXPECT_TRUE(t.exists("d/ro"));
  EXPECT_FALSE(t.exists("d/rw"));
  EXPECT_EQ(FileOpJet::DeleteFileW(t.w("d/ro").c_str()), 0);
  // The error code has to be read straight after the failed delete, before another call can
  // replace it.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileOpJet::DeleteFileW(t.w("d").c_str()), 0);  // a folder is no file
  // A missing file counts as deleted, so 1 means that no such file is left, not that one was
  // removed.
  EXPECT_EQ(FileOpJet::DeleteFileW(t.w("d/none").c_str()), 1);  // nothing matches
  // The read-only mark has to go first; the same file that could not be deleted above can then be
  // deleted by the next call.
  EXPECT_EQ(FileOpJet::RemovFileAttribRH(t.w("d/ro").c_str()), 1);
  EXPECT_EQ(FileOpJet::DeleteFile(t.w("d/ro").c_str()), 1);
  EXPECT_FALSE(t.exists("d/ro"));
}

TEST(FileOps, DeleteFileTakesThePathLiterally) {
  Tree t;
  t.file("a.txt");
  t.file("b.txt");
  // The pattern matches something, so this is not the "nothing matches" case that returns 1; the
  // delete then looks for a file with that exact name and fails with 0.
  EXPECT_EQ(FileOpJet::DeleteFileW(t.w("*.txt").c_str()), 0);  // matches, but no file is named "*.txt"
  EXPECT_TRUE(t.exists("a.txt") && t.exists("b.txt"));
  EXPECT_EQ(FileOpJet::DeleteFileW(t.windows("a.txt").c_str()), 1);
  EXPECT_FALSE(t.exists("a.txt"));
}

TEST(FileOps, AttributeMarks) {
  Tree t;
  const fs::path f = t.file("f");
  ::chmod(f.c_str(), 0640);
  // Not every file system accepts user attributes. The probe skips the test there, since the marks
  // checked below are stored in one.
  if (::setxattr(f.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
  ::removexattr(f.c_str(), "user.probe");

  // Flag 0 sets hidden (2) and system (4), stored together as 0x6, and takes away the write bits,
  // so 0640 becomes 0440. Flag 1 leaves hidden out and stores 0x4.
  EXPECT_EQ(FileOpJet::SetFileAttribRH(t.w("f").c_str(), 0), 1);
  // getxattr adds no terminating NUL. The zeroed buffer supplies one after the three bytes, which
  // the string comparison below depends on.
  char value[16] = {};
  EXPECT_EQ(::getxattr(f.c_str(), "user.DOSATTRIB", value, sizeof value), 3);
  EXPECT_STREQ(value, "0x6");  // hidden and system; read-only is the permission bits
  EXPECT_EQ(mode_of(f), 0440);
  EXPECT_EQ(CPubFuncFile::SetFileAttribRH(t.w("f").c_str(), 1), 1);
  EXPECT_EQ(::getxattr(f.c_str(), "user.DOSATTRIB", value, sizeof value), 3);
  EXPECT_EQ(std::string(value, 3), "0x4");

  EXPECT_EQ(CPubFuncFile::RemovFileAttribRH(t.w("f").c_str()), 1);
  EXPECT_EQ(mode_of(f), 0640);  // the owner's write bit back, no wider
  // The attribute is removed altogether, not rewritten with a value of zero, so reading it fails.
  EXPECT_LT(::getxattr(f.c_str(), "user.DOSATTRIB", value, sizeof value), 0);
  EXPECT_EQ(FileOpJet::RemovFileAttribRH(t.w("f").c_str()), 1);  // normal already

  ::chmod(f.c_str(), 0444);
  // Despite its name this call changes the file: it gives the owner's write bit back, turning 0444
  // into 0644, and then returns 1.
  EXPECT_EQ(FileOpJet::IsFileCanWrite(t.w("f").c_str()), 1);
  EXPECT_EQ(mode_of(f), 0644);
  EXPECT_LT(::getxattr(f.c_str(), "user.DOSATTRIB", value, sizeof value), 0);

  EXPECT_EQ(FileOpJet::SetFileAttribRH(t.w("missing").c_str(), 1), 0);
  EXPECT_EQ(FileOpJet::RemovFileAttribRH(t.w("missing").c_str()), 0);
  EXPECT_EQ(FileOpJet::IsFileCanWrite(t.w("missing").c_str()), 0);

  // A folder keeps its read-only mark in the attribute only: files can still be made in it.
  t.folder("ro-folder");
  EXPECT_EQ(FileOpJet::SetFileAttribRH(t.w("ro-folder").c_str(), 1), 1);
  EXPECT_EQ(mode_of(t.path() / "ro-folder") & 0200, 0200);
  EXPECT_EQ(::getxattr((t.path() / "ro-folder").c_str(), "user.DOSATTRIB", value, sizeof value), 3);
  // For a folder, read-only (1) and system (4) add up to 0x5. On a file the read-only part shows
  // in the mode instead, which is why flag 1 gave 0x4 there.
  EXPECT_EQ(std::string(value, 3), "0x5");
}

TEST(FileOps, PathTexts) {
  struct Case {
    const wchar_t *path, *folder, *name;
  };
  const Case cases[] = {
      {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
      {L"/a/b.txt", L"/a", L"b.txt"},
      {L"/a\\b/c.txt", L"/a\\b", L"c.txt"},
      {L"b.txt", L"NULL", L"NULL"},
      {L"C:\\\\a\\\\b.txt", L"C:\\a\\", L"b.txt"},
      {L"//a//b", L"/a/", L"b"},
      {L"/b.txt", L"/", L"b.txt"},  // the root holds it
      {L"C:\\b.txt", L"C:", L"b.txt"},
      {L"a\\", L"a", L""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CPubFuncFile::GetFolderPath(c.path), CString(c.folder)) << c.path;
    EXPECT_EQ(FileOpJet::GetFolderPath(c.path), CString(c.folder)) << c.path;
    EXPECT_EQ(FileOpJet::GetFileName(c.path), CString(c.name)) << c.path;
  }
  EXPECT_EQ(FileOpJet::GetFileName(nullptr), CString(L"NULL"));
}

TEST(FileOps, FileSizes) {
  Tree t;
  t.file("f", 5000);
  t.folder("dir");
  // Opening a FIFO for reading normally blocks until a writer appears, so a size function that
  // opened it would hang the test.
  ASSERT_EQ(::mkfifo((t.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(CPubFuncFile::GetFileOfSize(t.w("f").c_str()), 5000u);
  EXPECT_EQ(FileOpJet::GetFileSize(t.windows("f").c_str()), 5000u);
  // Folders, FIFOs and missing files all give 0, so a caller cannot tell them from an empty file
  // by the size.
  EXPECT_EQ(FileOpJet::GetFileSize(t.w("dir").c_str()), 0u);
  EXPECT_EQ(FileOpJet::GetFileSize(t.w("fifo").c_str()), 0u);  // not opened: no hang
  EXPECT_EQ(FileOpJet::GetFileSize(t.w("missing").c_str()), 0u);
}

}  // namespace
