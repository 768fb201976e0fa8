// hostkit find / hostkit tree: the tree listings of the files area.
#include <fnmatch.h>

#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/files.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// A name or path as one field of a row: a tab, a line break or another control character in a
// file's name would split the row, so each shows as "?" (as ls -q shows them).
std::string field_text(const wchar_t *text) {
  std::string out = narrow_text(text);
  // Works on single bytes. The cast matters where char is signed: bytes from 0x80 up, which make
  // up non-ASCII UTF-8 letters, would be negative, count as less than 0x20 and turn into "?".
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

int run_find(Args &args) {
  const std::vector<std::string> rest = args.positional();
  if (rest.empty() || rest.size() > 2) throw UsageError("name a folder, and at most one pattern");
  const CString root = wide_arg(rest[0]);
  const std::string pattern = rest.size() == 2 ? rest[1] : "*";
  CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> nodes;
  FileOp::FilesNode context;
  // Fills the array with nodes that the loop below must delete. The result is kept and tested
  // after that loop, so nodes gathered before a failure are still printed and freed.
  const int listed = FileOp::FileOpJet::FindInAll(&nodes, root, &context);
  for (INT_PTR i = 0; i < nodes.GetSize(); ++i) {
    const FileOp::_FileInfo *n = nodes[i];
    // The pattern is compared with the name alone, not the path, and filters the output, not the
    // walk. Ids stay those of the full tree, so with "*.txt" a row can name a parent id that has
    // no row of its own.
    if (::fnmatch(pattern.c_str(), narrow_text(n->szName).c_str(), FNM_CASEFOLD) == 0)
      std::printf("%d\t%d\t%s\t%s\t%s\n", n->nId, n->nParentId, n->nType == 1 ? "folder" : "file",
                  narrow_text(n->szSize).c_str(), field_text(n->szPath).c_str());
    // Outside the condition on purpose: nodes that do not match must be freed as well.
    delete n;
  }
  if (!listed) {
    std::fprintf(stderr, "hostkit find: %s: cannot be listed\n", rest[0].c_str());
    return kFailure;
  }
  return kSuccess;
}

int run_tree(Args &args) {
  const std::vector<std::string> rest = args.positional();
  if (rest.size() != 2 || rest[0] != "count") throw UsageError("the operation is: count ROOT");
  // Tested first so that a missing root is reported as a failure and not as a pair of counts.
  if (!CPubFuncFile::FindFile(wide_arg(rest[1]))) {
    std::fprintf(stderr, "hostkit tree: %s: not found\n", rest[1].c_str());
    return kFailure;
  }
  int files = 0, folders = 0;
  // The two counters are filled in by the call, and they start from zero.
  FileOp::FileOpJet::GetFileAndFloderNum(wide_arg(rest[1]), files, folders);
  std::printf("files\t%d\nfolders\t%d\n", files, folders);
  return kSuccess;
}

HOSTKIT_COMMAND("find", "the tree below a folder as FindInAll numbers it",
                "  hostkit find ROOT [PATTERN]    one line 'id<TAB>parent<TAB>file|folder<TAB>size<TAB>path' per entry\n"
                "                                 (names that begin with '.' left out; control characters in a path\n"
                "                                 shown as '?'); PATTERN picks names (shell-style, letters without\n"
                "                                 regard to case)",
                run_find);
HOSTKIT_COMMAND("tree", "counts of a folder tree",
                "  hostkit tree count ROOT        'files<TAB>N' and 'folders<TAB>N' of the whole tree (dot names counted)",
                run_tree);

}  // namespace
}  // namespace hostkit::cli
