// The path helper: Windows-style paths as ported code writes them, and the Linux paths used for them.
#include "platform/files/path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include <hostkit/compat/utf.h>

#include "support/system_root.h"
#include "support/temp_dir.h"

namespace {

using hostkit::platform::files::drive_letter;
using hostkit::platform::files::is_root;
using hostkit::platform::files::join;
using hostkit::platform::files::split;
using hostkit::platform::files::to_linux;

// Checks the path helpers: recognising roots and drive letters, splitting and joining, turning
// Windows-style paths into Linux ones, and matching wildcards. Most expectations stand in tables,
// so a further rule is one more row. The conversion test isolates its state and sets a drive map
// first, because the result for a letter depends on that map. There a path that leads nowhere
// gives no value and sets errno to ENOENT, while the public conversion turns the same case into an
// empty string.
TEST(FilesPath, RootsAreALoneFirstCharacterOrALetterWithColon) {
  struct Case {
    const wchar_t *path;
    bool root;
  };
  // The exact form decides, not what the path would lead to: one separator after C: still makes a
  // root, two do not, and an empty path is none.
  const Case cases[] = {
      {L"/", true},     {L"C", true},    {L"C:", true},    {L"C:\\", true}, {L"C:/", true},
      {L"C:\\x", false}, {L"C:x", false}, {L"", false},     {L"/a", false},  {L"ab", false},
      {L"\\", true},    {L"C:\\\\", false},
  };
  for (const Case &c : cases) EXPECT_EQ(is_root(c.path), c.root) << c.path;
}

TEST(FilesPath, DriveLetterOnlyForAnAsciiLetterAndColon) {
  // The letter comes back in upper case, and 0 means that there is none.
  EXPECT_EQ(drive_letter(L"c:\\x"), L'C');
  EXPECT_EQ(drive_letter(L"Z:"), L'Z');
  EXPECT_EQ(drive_letter(L"1:\\x"), 0);
  // A locale-aware letter test could accept this character, so the range has to be checked as
  // ASCII.
  EXPECT_EQ(drive_letter(L"\u00e9:\\x"), 0);
  EXPECT_EQ(drive_letter(L"C"), 0);
  EXPECT_EQ(drive_letter(L"/C:"), 0);
}

TEST(FilesPath, SplitAndJoinTreatBothSeparatorsAlike) {
  // Leading, doubled and closing separators yield no empty parts. The result therefore does not
  // tell whether the path was rooted; a caller that needs to know must look at the text.
  const auto parts = split(L"\\a\\\\b/c/");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], L"a");
  EXPECT_EQ(parts[1], L"b");
  EXPECT_EQ(parts[2], L"c");
  EXPECT_TRUE(split(L"\\/").empty());

  // A separator is added only where the folder does not end in one. An empty folder gets none, or
  // the relative x would turn into the rooted /x.
  EXPECT_EQ(join(L"logs", L"app.log"), L"logs/app.log");
  EXPECT_EQ(join(L"C:\\", L"x"), L"C:\\x");
  EXPECT_EQ(join(L"/", L"x"), L"/x");
  EXPECT_EQ(join(L"", L"x"), L"x");
  // A listed name is one part, whatever it holds.
  EXPECT_EQ(join(std::string("/d"), std::string("..\\*")), "/d/..\\*");
}

TEST(FilesPath, LinuxPathsForWindowsStylePaths) {
  hostkit::test::IsolatedState state;
  // The closing slash in the setting must not show up twice: D:\x becomes /media/stick/x and d:
  // becomes /media/stick.
  hostkit::test::ScopedEnv map("HOSTKIT_DRIVE_MAP", "D:=/media/stick/");
  struct Case {
    const wchar_t *path;
    std::optional<std::string> linux_path;
  };
  // Dots are resolved only after a drive letter: D:\..\x drops the .. at the drive's root and
  // gives /media/stick/x. C:x has no separator but is still read from the root of the drive. A
  // closing separator is kept, as in D:\a\.\b\.
  const Case cases[] = {
      {L"logs\\app.log", "logs/app.log"},
      {L"a/b\\c", "a/b/c"},
      {L"a\\\\b\\", "a/b/"},
      {L"\\var\\log", "/var/log"},
      {L".\\x\\..\\y", "./x/../y"},  // relative and rooted paths keep their dots for the kernel
      {L"1:\\x", "1:/x"},            // no drive: a digit
      {L"C:\\x\\y.txt", "/x/y.txt"},
      {L"c:/x", "/x"},
      {L"C:", "/"},
      {L"C:\\", "/"},
      {L"C:x", "/x"},
      {L"C:\\..\\..\\etc", "/etc"},  // never above the drive
      {L"D:\\x", "/media/stick/x"},
      {L"d:", "/media/stick"},
      {L"D:\\..\\x", "/media/stick/x"},
      {L"D:\\a\\.\\b\\", "/media/stick/a/b/"},
      {L"E:\\x", std::nullopt},  // no mapping
      {L"\\\\server\\share\\x", std::nullopt},
      {L"\\\\?\\C:\\x", std::nullopt},
      {L"//server/share", std::nullopt},
      {L"", ""},
      {L"d\u00e9j\u00e0\\x", "d\xc3\xa9j\xc3\xa0/x"},
  };
  for (const Case &c : cases) {
    // Cleared on each turn, so an ENOENT left by an earlier case cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(to_linux(std::wstring_view(c.path)), c.linux_path) << c.path;
    if (!c.linux_path) {
      EXPECT_EQ(errno, ENOENT) << c.path;
    } else {  // whatever was asked, no backslash reaches the file system
      EXPECT_EQ(c.linux_path->find('\\'), std::string::npos) << c.path;
    }
  }
  // Narrow text follows the same rules; the public conversion gives "" for what names nothing.
  EXPECT_EQ(to_linux(std::string_view("C:\\a\\b")), "/a/b");
  EXPECT_EQ(hostkit::compat::to_native_path(L"logs\\a.log"), "logs/a.log");
  EXPECT_EQ(hostkit::compat::to_native_path(L"E:\\a.log"), "");
  EXPECT_EQ(hostkit::compat::to_native_path(nullptr), "");
}

}  // namespace

namespace {

TEST(FilesPath, WildcardsAndDoubledSeparators) {
  using hostkit::platform::files::wildcard_match;
  struct Case {
    const wchar_t *pattern, *name;
    bool match;
  };
  // Unlike in shell patterns, brackets are ordinary characters, a leading dot hides nothing and
  // *.* also matches a name without a dot. For *a*b on xxaxxb each star takes one xx; the x that
  // follows b in the next case is matched by nothing, so it fails.
  const Case cases[] = {
      {L"*", L"anything", true},   {L"*", L".hidden", true},   {L"*.*", L"noext", true},
      {L"*.txt", L"A.TXT", true},  {L"*.txt", L"a.txt.bak", false}, {L"a?c", L"abc", true},
      {L"a?c", L"ac", false},      {L"*a*b", L"xxaxxb", true}, {L"*a*b", L"xxaxxbx", false},
      {L"[ab]", L"a", false},      {L"[ab]", L"[AB]", true},   {L"\u00e9*", L"\u00c9", false},  // only ASCII folds
      {L"", L"", true},            {L"", L"x", false},         {L"**", L"", true},
  };
  for (const Case &c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

  using hostkit::platform::files::single_separators;
  EXPECT_EQ(single_separators(L"a\\\\b//c\\/d"), L"a\\b/c\\d");
  EXPECT_EQ(single_separators(L"\\\\\\"), L"\\\\");  // pairs from the left: three make two
}

}  // namespace
