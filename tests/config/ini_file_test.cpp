// CIniFile and the INI functions of FileOp::FileOpJet on real files.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/files.h>
#include <hostkit/ini.h>

#include "platform/profile/ini_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using hostkit::test::TempDir;
using FileOp::FileOpJet;

namespace {

// Binary mode keeps CR LF and NUL bytes as they are on disk, so tests can compare exact bytes. A
// file that cannot be opened gives an empty string.
std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content. The stream closes on return, so the bytes are in the file before the
// code under test opens it.
void spit(const fs::path &p, const std::string &bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

CString wide(const fs::path &p) { return CString(p.wstring().c_str()); }
std::wstring W(const fs::path &p) { return p.wstring(); }

// The mask drops the file type bits, so the result compares directly with a chmod value such as
// 0640.
mode_t mode_of(const fs::path &p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(IniFile, ReadWriteRoundTripKeepsCommentsAndOrder) {
  TempDir dir;
  const fs::path path = dir / "app.ini";
  spit(path, "; settings of the app\r\n[Main]\r\nName = first\r\n# legacy\r\nodd line\r\n\r\n[Other]\r\nx=1\r\n");
  CIniFile ini(wide(path));
  // Section and key are found whatever their case, but the file keeps its own spelling and the
  // spaces around "=": only the value changes.
  EXPECT_EQ(ini.WriteString(L"main", L"name", L"second"), 1);
  EXPECT_EQ(ini.WriteString(L"Main", L"Added", L"yes"), 1);
  EXPECT_EQ(ini.WriteString(L"New", L"k", L"v"), 1);
  // "Added" lands right behind the last key of its section, ahead of the comment and the odd line,
  // and not at the section's end. A new section goes to the end of the file.
  EXPECT_EQ(slurp(path),
            "; settings of the app\r\n[Main]\r\nName = second\r\nAdded=yes\r\n# legacy\r\nodd line\r\n\r\n[Other]\r\nx=1\r\n"
            "[New]\r\nk=v\r\n");
  EXPECT_EQ(ini.ReadString(L"MAIN", L"NAME", L"-"), L"second");

  CStringArray names;
  // The stale entry shows that the list is replaced and not appended to. The comment and the line
  // without "=" must not be listed as keys.
  names.Add(L"stale");
  ini.ReadSection(L"main", names);
  ASSERT_EQ(names.GetSize(), 2);
  EXPECT_EQ(names[0], L"Name");
  EXPECT_EQ(names[1], L"Added");
  ini.ReadSections(names);
  ASSERT_EQ(names.GetSize(), 3);
  EXPECT_EQ(names[0], L"Main");
  EXPECT_EQ(names[2], L"New");
}

TEST(IniFile, MissingFileSectionAndKeyGiveDefaults) {
  TempDir dir;
  CIniFile missing(wide(dir / "none.ini"));
  EXPECT_EQ(missing.ReadString(L"s", L"k", L"dflt"), L"dflt");
  CStringArray names;
  names.Add(L"stale");
  missing.ReadSections(names);
  EXPECT_EQ(names.GetSize(), 0);
  EXPECT_FALSE(missing.SectionExists(L"s"));
  // Erasing what is not there counts as success.
  EXPECT_EQ(missing.EraseSection(L"s"), 1);
  EXPECT_FALSE(fs::exists(dir / "none.ini")) << "a removal creates no file";

  spit(dir / "a.ini", "[s]\nk=\n[empty]\n");
  CIniFile ini(wide(dir / "a.ini"));
  // The two interfaces differ on "k=": ReadString returns the empty value, while ReadInitFile
  // below falls back to its default. For integers both give the default.
  EXPECT_EQ(ini.ReadString(L"s", L"k", L"dflt"), L"") << "an empty value is not the default";
  EXPECT_EQ(ini.ReadString(L"s", L"x", L"dflt"), L"dflt");
  EXPECT_EQ(ini.ReadString(L"t", L"k", L"dflt"), L"dflt");
  EXPECT_FALSE(ini.SectionExists(L"empty")) << "a section without keys counts as absent";
  EXPECT_TRUE(ini.SectionExists(L"S"));
  EXPECT_EQ(ini.ReadInteger(L"s", L"k", 7), 7);
  EXPECT_EQ(FileOpJet::ReadInitFile(W(dir / "a.ini").c_str(), L"s", L"k", L"dflt"), L"dflt");
  EXPECT_EQ(FileOpJet::ReadInitFile(W(dir / "a.ini").c_str(), L"s", L"k", 7), 7);
  // A null default is accepted and comes back as an empty string.
  EXPECT_EQ(FileOpJet::ReadInitFile(W(dir / "a.ini").c_str(), L"s", L"k", nullptr), L"");
}

// A number is read from leading blanks, a sign and digits, and stops at the first other character,
// so "12abc" is 12 and "0x10" is 0. Values out of range stop at the limits of int. The default 77
// equals none of the expected results, so text such as "abc" giving 0 is told apart from a missing
// value.
TEST(IniFile, IntegerRules) {
  TempDir dir;
  CIniFile ini(wide(dir / "n.ini"));
  struct Case {
    const wchar_t *stored;
    int expected;
  } cases[] = {{L"12abc", 12}, {L"abc", 0}, {L"  -34", -34}, {L"+5", 5}, {L"99999999999", INT_MAX},
               {L"-99999999999", INT_MIN}, {L"0x10", 0}};
  for (const auto &c : cases) {
    ASSERT_EQ(ini.WriteString(L"n", L"v", c.stored), 1);
    EXPECT_EQ(ini.ReadInteger(L"n", L"v", 77), c.expected) << CStringA(c.stored).GetString();
    EXPECT_EQ(FileOpJet::ReadInitFile(W(dir / "n.ini").c_str(), L"n", L"v", 77), c.expected);
  }
  EXPECT_EQ(ini.WriteInteger(L"n", L"v", -5), 1);
  EXPECT_EQ(ini.ReadString(L"n", L"v", L""), L"-5");
  EXPECT_EQ(ini.ReadInteger(L"n", L"v", 0), -5);
  // The lowest int has no positive counterpart, so a writer that negates before printing would
  // fail here.
  EXPECT_EQ(FileOpJet::WriteInitFile(W(dir / "n.ini").c_str(), L"n", L"w", INT_MIN), 1);
  EXPECT_EQ(ini.ReadString(L"n", L"w", L""), L"-2147483648");
}

TEST(IniFile, LongValuesWholeOrCutAt2047) {
  TempDir dir;
  const fs::path path = dir / "long.ini";
  CIniFile ini(wide(path));
  std::wstring value;
  // The running alphabet makes a lost or shifted piece show up in the comparison, which a single
  // repeated letter would not.
  for (int i = 0; i < 5000; ++i) value += static_cast<wchar_t>(L'a' + i % 26);
  ASSERT_EQ(ini.WriteString(L"s", L"long", value.c_str()), 1);
  EXPECT_EQ(std::wstring(ini.ReadString(L"s", L"long", L"").GetString()), value);
  // The same stored value is read both ways: CIniFile gives all 5000 characters, ReadInitFile the
  // first 2047.
  const CString cut = FileOpJet::ReadInitFile(W(path).c_str(), L"s", L"long", L"");
  EXPECT_EQ(std::wstring(cut.GetString()), value.substr(0, 2047));
  // The boundary itself: a value of exactly 2047 characters must come back without losing its last
  // one.
  ASSERT_EQ(ini.WriteString(L"s", L"exact", value.substr(0, 2047).c_str()), 1);
  EXPECT_EQ(FileOpJet::ReadInitFile(W(path).c_str(), L"s", L"exact", L"").GetLength(), 2047);
}

TEST(IniFile, Utf16FilesStayUtf16) {
  TempDir dir;
  const fs::path path = dir / "wide.ini";
  // "[Größe]\r\nName=Wert 😀\r\n" as a Windows program writes it: BOM FF FE, then UTF-16LE.
  static const char kFile[] =
      "\xFF\xFE[\0G\0r\0\xF6\0\xDF\0" "e\0]\0\r\0\n\0N\0a\0m\0e\0=\0W\0e\0r\0t\0 \0\x3D\xD8\x00\xDE\r\0\n\0";
  // The length is given because the bytes hold NULs, at which a plain C string would end; the
  // minus 1 drops the terminator of the literal.
  const std::string original(kFile, sizeof kFile - 1);
  // Guards the literal: 2 bytes of mark, 9 units for the section line and 14 for the key line, so
  // 2 + 23 * 2 = 48.
  ASSERT_EQ(original.size(), 48u);
  spit(path, original);
  CIniFile ini(wide(path));
  // Case is ignored beyond ASCII too, as Ö finds ö. The units D83D DE00 in the file must arrive as
  // the one character U+1F600.
  EXPECT_EQ(ini.ReadString(L"GRÖßE", L"name", L""), L"Wert \U0001F600");
  ASSERT_EQ(ini.WriteString(L"Größe", L"k", L"ü"), 1);
  const std::string after = slurp(path);
  // The new line is five units, hence 10 bytes, in the file's own encoding. All earlier bytes
  // stay, and no second mark is added.
  EXPECT_EQ(after, original + std::string("k\0=\0\xFC\0\r\0\n\0", 10));
}

// A line end in a value, or "=", a leading "[" or nothing as a key, or "]" or a line end in a
// section name, would read back as something other than what was written. Each such call must
// return 0, and the comparison at the end shows that none of them touched the file.
TEST(IniFile, RefusesWritesThatWouldAddLines) {
  TempDir dir;
  const fs::path path = dir / "db.ini";
  spit(path, "[DBSetting]\nServer=db1\nPassword=secret\n");
  const std::string before = slurp(path);
  CIniFile ini(wide(path));
  EXPECT_EQ(ini.WriteString(L"DBSetting", L"Server", L"x\r\nPassword=planted"), 0);
  EXPECT_EQ(ini.WriteString(L"DBSetting", L"Server", L"x\n[Other]"), 0);
  EXPECT_EQ(ini.WriteString(L"DBSetting", L"Pass=word", L"x"), 0);
  EXPECT_EQ(ini.WriteString(L"DBSetting", L"[x", L"x"), 0);
  EXPECT_EQ(ini.WriteString(L"DBSetting", L"", L"x"), 0);
  EXPECT_EQ(ini.WriteString(L"DB]Setting", L"k", L"x"), 0);
  EXPECT_EQ(ini.WriteString(L"DB\nSetting", L"k", L"x"), 0);
  EXPECT_EQ(ini.EraseSection(L"a]b"), 0);
  EXPECT_EQ(FileOpJet::WriteInitFile(W(path).c_str(), L"DBSetting", L"Server", L"x\rPassword=y"), 0);
  EXPECT_EQ(slurp(path), before);
}

TEST(IniFile, EraseSectionAndNullKey) {
  TempDir dir;
  const fs::path path = dir / "e.ini";
  spit(path, "[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n");
  CIniFile ini(wide(path));
  EXPECT_EQ(ini.EraseSection(L"B"), 1);
  // A null key removes the whole section, and the value passed with it has no effect.
  EXPECT_EQ(FileOpJet::WriteInitFile(W(path).c_str(), L"c", nullptr, L"ignored"), 1);
  EXPECT_EQ(slurp(path), "[a]\nk=1\n");
  EXPECT_EQ(FileOpJet::WriteInitFile(W(path).c_str(), L"a", L"k", nullptr), 1) << "a null value writes the empty string";
  EXPECT_EQ(slurp(path), "[a]\nk=\n");
}

TEST(IniFile, WritesKeepModeAndRefuseReadOnlyFiles) {
  TempDir dir;
  const fs::path path = dir / "perm.ini";
  spit(path, "[s]\nk=1\n");
  ::chmod(path.c_str(), 0640);
  CIniFile ini(wide(path));
  ASSERT_EQ(ini.WriteString(L"s", L"k", L"2"), 1);
  // The mode must survive however the new content gets into the file.
  EXPECT_EQ(mode_of(path), 0640u);

  // The read-only mark: CIniFile fails, WriteInitFile clears the mark and succeeds.
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(ini.WriteString(L"s", L"k", L"3"), 0);
  EXPECT_EQ(ini.ReadString(L"s", L"k", L""), L"2");
  EXPECT_EQ(FileOpJet::WriteInitFile(W(path).c_str(), L"s", L"k", L"4"), 1);
  EXPECT_EQ(ini.ReadString(L"s", L"k", L""), L"4");
  // Clearing the mark adds write permission for the owner only: 0444 with 0200 is 0644. It is not
  // put back after the write.
  EXPECT_EQ(mode_of(path), 0644u);
}

TEST(IniFile, WriteInitFileClearsHiddenAndSystemMarks) {
  TempDir dir;
  const fs::path path = dir / "marks.ini";
  spit(path, "[s]\n");
  // Not every file system takes user attributes, so the test is skipped there instead of failing.
  if (::setxattr(path.c_str(), "user.DOSATTRIB", "6", 1, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_EQ(FileOpJet::WriteInitFile(W(path).c_str(), L"s", L"k", L"v"), 1);
  char buf[16];
  // A negative result means that the attribute is gone altogether, not merely set to another
  // value.
  EXPECT_LT(::getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf), 0);
  // CIniFile keeps the attributes of the file it rewrites.
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "2", 1, 0), 0);
  ASSERT_EQ(CIniFile(wide(path)).WriteString(L"s", L"k", L"w"), 1);
  // The value is one byte without a terminator, so the length is checked and then only buf[0].
  ASSERT_EQ(::getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '2');
}

TEST(IniFile, SymbolicLinkStaysALinkAndHardLinksStayJoined) {
  TempDir dir;
  spit(dir / "real.ini", "[s]\nk=1\n");
  // The target is relative, so it is resolved from the folder of the link and not from the current
  // one.
  fs::create_symlink("real.ini", dir / "link.ini");
  ASSERT_EQ(CIniFile(wide(dir / "link.ini")).WriteString(L"s", L"k", L"2"), 1);
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(slurp(dir / "real.ini"), "[s]\nk=2\n");

  fs::create_hard_link(dir / "real.ini", dir / "hard.ini");
  ASSERT_EQ(CIniFile(wide(dir / "hard.ini")).WriteString(L"s", L"k", L"3"), 1);
  // Both names must still show the same content. Renaming a new file over hard.ini would split
  // them and leave real.ini at k=2.
  EXPECT_EQ(slurp(dir / "real.ini"), "[s]\nk=3\n");
}

TEST(IniFile, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  TempDir dir;
  spit(dir / "app.ini", "[s]\nk=1\n");
  // The link points to a name that does not exist, so opening it for creation in the usual way
  // would make that file, and the check below would see it.
  fs::create_symlink(dir / "elsewhere", dir / "app.ini.lock");
  CIniFile ini(wide(dir / "app.ini"));
  EXPECT_EQ(ini.WriteString(L"s", L"k", L"2"), 1) << "the write locks the file itself instead";
  EXPECT_EQ(ini.ReadString(L"s", L"k", L""), L"2");
  EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing is made where the link points";
  // The counterpart without a link in the way: a new file can be created here, so the failure that
  // follows comes from the link alone.
  EXPECT_EQ(CIniFile(wide(dir / "new.ini")).WriteString(L"s", L"k", L"v"), 1);
  fs::create_symlink(dir / "elsewhere", dir / "planted.ini.lock");
  EXPECT_EQ(CIniFile(wide(dir / "planted.ini")).WriteString(L"s", L"k", L"v"), 0) << "no lock, no new file";
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(IniFile, RelativeAndBackslashPaths) {
  TempDir dir;
  fs::create_directory(dir / "config");
  const fs::path old = fs::current_path();
  // The current folder belongs to the whole process. The write is checked with EXPECT, which
  // carries on after a failure, so the old folder is restored either way; ASSERT would return
  // before that.
  fs::current_path(dir.path());
  EXPECT_EQ(FileOpJet::WriteInitFile(L"config\\app.ini", L"s", L"k", L"v"), 1);
  fs::current_path(old);
  EXPECT_EQ(slurp(dir / "config" / "app.ini"), "[s]\nk=v\n");
  // On Linux a backslash is a legal character in a file name, so an unconverted path would have
  // made this one file beside the folder.
  EXPECT_FALSE(fs::exists(dir / "config\\app.ini"));
}

TEST(IniFile, WriteIntoAMissingFolderFails) {
  TempDir dir;
  // The missing folder is not created on the way.
  EXPECT_EQ(CIniFile(wide(dir / "no" / "such.ini")).WriteString(L"s", L"k", L"v"), 0);
  EXPECT_EQ(CIniFile(wide(dir.path())).WriteString(L"s", L"k", L"v"), 0) << "a folder is not an INI file";
}

TEST(IniFile, CopiesShareThePath) {
  TempDir dir;
  CIniFile a(wide(dir / "c.ini"));
  // The copies are made before anything is written and read the value afterwards, so they must go
  // to the file and not to content taken at copy time. Assigning to c must also replace the path
  // it had.
  CIniFile b(a);
  CIniFile c(wide(dir / "other.ini"));
  c = a;
  ASSERT_EQ(a.WriteString(L"s", L"k", L"v"), 1);
  EXPECT_EQ(b.ReadString(L"s", L"k", L""), L"v");
  EXPECT_EQ(c.ReadString(L"s", L"k", L""), L"v");
}

}  // namespace
