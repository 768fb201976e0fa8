// Tree listings: FindInAll, FillFilesArray, FreeFilesArray, EnumFiles and GetFileAndFloderNum.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hostkit/files.h>

#include "tree_fixture.h"

using FileOp::FileOpJet;
using hostkit::test::Tree;

namespace {

// A value copy of one _FileInfo record, so that a whole listing can be compared with an expected
// vector by ==.
struct Node {
  int id, parent, type;
  std::wstring name, path, size;
  bool operator==(const Node &) const = default;
};

// Takes over the records: each one is copied into a Node and deleted, then the array is emptied so
// that no dangling pointer stays in it. Afterwards the same array can be passed to FindInAll
// again.
std::vector<Node> nodes_of(CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> &nodes) {
  std::vector<Node> out;
  for (INT_PTR i = 0; i < nodes.GetSize(); ++i) {
    const FileOp::_FileInfo *n = nodes[i];
    out.push_back(Node{n->nId, n->nParentId, n->nType, n->szName, n->szPath, n->szSize});
    EXPECT_EQ(n->nReserved, 0);
    delete n;
  }
  nodes.RemoveAll();
  return out;
}

// GoogleTest finds this by argument-dependent lookup and prints nodes with it when a comparison
// fails. Characters are narrowed one by one, which is readable for the ASCII names used here.
void PrintTo(const Node &n, std::ostream *os) {
  *os << n.id << "," << n.parent << "," << n.type << "," << std::string(n.name.begin(), n.name.end()) << ","
      << std::string(n.path.begin(), n.path.end()) << "," << std::string(n.size.begin(), n.size.end());
}

TEST(Enumeration, FindInAllNumbersNodesDepthFirstWithSizeTexts) {
  Tree t;
  // Sizes are shown in units of 1024 bytes with two decimals: 2048 gives 2.00 K, 1536 gives 1.50
  // K, and a single byte rounds down to 0.00 K.
  t.file("a.txt", 2048);
  t.file("s/b");
  t.file("s/B2.log", 1);
  t.file("s/.profile", 10);
  t.file("C.dat", 1536);
  t.file("%s %d");  // a name is text, never a format
  t.link("link", t.path() / "s");
  const std::wstring d = t.w();
  CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> nodes;
  FileOp::FilesNode context;
  // The counter holds the last id given out and also serves as the parent id of the top level.
  // Starting at 10, the first node gets 11; folder s gets 15, and its two files get 16 and 17 with
  // parent 15. The dot name s/.profile is left out and uses up no id.
  context.nCount = 10;
  ASSERT_EQ(FileOpJet::FindInAll(&nodes, d.c_str(), &context), 1);
  const std::vector<Node> want = {
      {11, 10, 2, L"%s %d", d + L"/%s %d", L"1.00 K"},
      {12, 10, 2, L"a.txt", d + L"/a.txt", L"2.00 K"},
      {13, 10, 2, L"C.dat", d + L"/C.dat", L"1.50 K"},  // letters sort without regard to case
      {14, 10, 2, L"link", d + L"/link", L"1.00 K"},    // a link is a file, never entered; no size
      {15, 10, 1, L"s", d + L"/s", L""},
      {16, 15, 2, L"b", d + L"/s/b", L"1.00 K"},        // empty: 1.00 K
      {17, 15, 2, L"B2.log", d + L"/s/B2.log", L"0.00 K"},
  };
  EXPECT_EQ(nodes_of(nodes), want);
  EXPECT_EQ(context.nCount, 17);

  // A missing folder gives 0, adds no node and leaves the counter at 17.
  EXPECT_EQ(FileOpJet::FindInAll(&nodes, t.w("missing").c_str(), &context), 0);
  EXPECT_EQ(nodes.GetSize(), 0);
  EXPECT_EQ(context.nCount, 17);
}

TEST(Enumeration, FindInAllAndEnumFilesAtTheRoot) {
  // Only reads: the root's own entries, compared with what the system lists.
  CArray<MyFileInfo, MyFileInfo const &> files;
  // The last argument 0 keeps the listing to one level, so the test does not walk the whole
  // system.
  ASSERT_EQ(CPubFuncFile::EnumFiles(L"/", files, 0), 1);
  // Without this flag the test would also pass on an empty list, because the loop would then check
  // nothing.
  bool saw_usr = false;
  for (INT_PTR i = 0; i < files.GetSize(); ++i) {
    const std::wstring path = files[i].szPath;
    EXPECT_EQ(path, L"/" + std::wstring(files[i].szName));  // no doubled separator
    if (path == L"/usr") saw_usr = files[i].bIsDir == 1;
  }
  EXPECT_TRUE(saw_usr);

  // FindInAll's file paths always get the separator; folders follow the root rule.
  Tree t;
  t.file("f");
  t.folder("s");
  // The folder already ends in a separator, so the expected paths contain two slashes in a row
  // before f and s. The comparison is on the text, not on what the path leads to.
  const std::wstring windows_root = t.w() + L"/";
  CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> nodes;
  FileOp::FilesNode context;
  ASSERT_EQ(FileOpJet::FindInAll(&nodes, windows_root.c_str(), &context), 1);
  const std::vector<Node> got = nodes_of(nodes);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, windows_root + L"/f");
  EXPECT_EQ(got[1].path, windows_root + L"/s");
}

TEST(Enumeration, FillFilesArrayFlags) {
  Tree t;
  t.file("f1");
  t.file(".profile");
  t.file("s/f2");
  t.file("s/t/f3");
  // The two flags are independent: with recursive 1 and with_folders 0, the folders s and s/t are
  // entered but get no record of their own.
  struct Case {
    int recursive, with_folders;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {0, 0, {"f1"}},
      {0, 1, {"f1", "s"}},
      {1, 0, {"f1", "s/f2", "s/t/f3"}},
      {1, 1, {"f1", "s", "s/f2", "s/t", "s/t/f3"}},
  };
  for (const Case &c : cases) {
    CArray<FileOp::FileObject *, FileOp::FileObject *> files;
    // This record takes index 0, so expected path i is found at index i + 1 and the size is one
    // larger than the list. It is allocated with new because FreeFilesArray empties the array with
    // this record in it, and the test does not delete it separately.
    auto *earlier = new FileOp::FileObject();  // the caller's own records stay
    files.Add(earlier);
    ASSERT_EQ(FileOpJet::FillFilesArray(&files, t.w().c_str(), c.recursive, c.with_folders), 1);
    ASSERT_EQ(files.GetSize(), static_cast<INT_PTR>(c.paths.size() + 1)) << c.recursive << c.with_folders;
    EXPECT_EQ(files[0], earlier);
    for (std::size_t i = 0; i < c.paths.size(); ++i) EXPECT_EQ(std::wstring(files[static_cast<INT_PTR>(i + 1)]->szPath), t.w(c.paths[i]));
    FileOpJet::FreeFilesArray(&files);
    EXPECT_EQ(files.GetSize(), 0);
  }
  // A folder written with its trailing separator: file paths get no doubled one, folders keep it.
  CArray<FileOp::FileObject *, FileOp::FileObject *> files;
  const std::wstring trailing = t.w() + L"\\";
  ASSERT_EQ(FileOpJet::FillFilesArray(&files, trailing.c_str(), 0, 1), 1);
  ASSERT_EQ(files.GetSize(), 2);
  EXPECT_EQ(std::wstring(files[0]->szPath), trailing + L"f1");
  EXPECT_EQ(std::wstring(files[1]->szPath), trailing + L"/s");
  EXPECT_EQ(std::wstring(files[1]->szName), L"s");
  FileOpJet::FreeFilesArray(&files);
  // Unlike FindInAll and EnumFiles, this call returns 1 for a missing folder, so the return value
  // does not tell a caller that the folder was absent; the array simply stays empty.
  EXPECT_EQ(FileOpJet::FillFilesArray(&files, t.w("missing").c_str(), 1, 1), 1);
  EXPECT_EQ(files.GetSize(), 0);
  // Freeing an array that is already empty is allowed.
  FileOpJet::FreeFilesArray(&files);
  EXPECT_EQ(files.GetSize(), 0);
}

TEST(Enumeration, EnumFilesSkipsWhatCannotBeNamedBack) {
  Tree t;
  t.file("plain");
  t.file(".profile");
  t.file("back\\slash");
  t.file("bad\xff" "utf8");
  t.file("over\xc0\xaflong");       // an overlong "/"
  t.file("surrogate\xed\xa0\x80");  // an encoded surrogate
  t.file("s/inner");
  t.file("s/\xef\xbf\xbd");         // U+FFFD written out is a name like any other
  CArray<MyFileInfo, MyFileInfo const &> files;
  ASSERT_EQ(CPubFuncFile::EnumFiles(t.w().c_str(), files, 1), 1);
  // Of the eight files made, three are listed: plain, s/inner and the U+FFFD name; folder s is the
  // fourth record. The dot name, the name with a backslash and the three names that are not valid
  // UTF-8 are left out.
  ASSERT_EQ(files.GetSize(), 4);
  EXPECT_EQ(std::wstring(files[0].szPath), t.w("plain"));
  EXPECT_EQ(files[0].bIsDir, 0);
  EXPECT_EQ(std::wstring(files[1].szName), L"s");
  EXPECT_EQ(files[1].bIsDir, 1);
  EXPECT_EQ(std::wstring(files[2].szPath), t.w("s/inner"));
  EXPECT_EQ(std::wstring(files[3].szPath), t.w("s") + L"/\xFFFD");
  EXPECT_EQ(std::wstring(files[3].szName), L"\xFFFD");
  EXPECT_EQ(CPubFuncFile::EnumFiles(t.w("missing").c_str(), files, 1), 0);
  CArray<MyFileInfo, MyFileInfo const &> flat;
  ASSERT_EQ(CPubFuncFile::EnumFiles(t.w().c_str(), flat, 0), 1);
  // Without recursion folder s still gets its record beside plain, but its contents do not.
  EXPECT_EQ(flat.GetSize(), 2);
  // A new record starts out with an empty path and the folder mark at 0, before any listing fills
  // it.
  MyFileInfo fresh;
  EXPECT_EQ(fresh.szPath[0], L'\0');
  EXPECT_EQ(fresh.bIsDir, 0);
}

TEST(Enumeration, GetFileAndFloderNumCountsDotNamesAndNeverEntersLinks) {
  Tree t;
  t.file("a");
  t.file(".profile");
  t.file("x/b");
  t.file("x/y/c");
  t.link("x/up", t.path());  // would loop if entered
  // Starting from values other than zero shows that the function adds to the counts instead of
  // setting them.
  int files = 5, folders = 1;  // the counts are added to
  EXPECT_EQ(FileOpJet::GetFileAndFloderNum(t.windows("").c_str(), files, folders), 1);
  // The five files are a, .profile, x/b, x/y/c and the link x/up, which counts as a file although
  // it points to a folder. The two folders are x and x/y; the starting folder is not counted.
  EXPECT_EQ(files, 5 + 5);
  EXPECT_EQ(folders, 1 + 2);
  files = folders = 0;
  // A missing folder also returns 1 and adds nothing, so the counts alone cannot tell it from an
  // empty one.
  EXPECT_EQ(FileOpJet::GetFileAndFloderNum(t.w("missing").c_str(), files, folders), 1);
  EXPECT_EQ(files + folders, 0);
}

TEST(Enumeration, PathsOf260CharactersAreLeftOut) {
  Tree t;
  // The extra 1 is the separator between folder and name. With a base of 30, the names get 229 and
  // 230 characters, which makes full paths of 259 and 260. The shorter one is the longest path
  // that is still listed.
  const std::size_t base = t.w().size() + 1;
  // The lengths below are unsigned, so a base above 259 would wrap round to a huge string size.
  ASSERT_LT(base, 200u);
  const std::string fits(259 - base, 'f'), too_long(260 - base, 'g');
  t.file(fits);
  t.file(too_long);
  CArray<MyFileInfo, MyFileInfo const &> files;
  ASSERT_EQ(CPubFuncFile::EnumFiles(t.w().c_str(), files, 0), 1);
  ASSERT_EQ(files.GetSize(), 1);
  EXPECT_EQ(std::wstring(files[0].szName), std::wstring(fits.begin(), fits.end()));
}

}  // namespace
