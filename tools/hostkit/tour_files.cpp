// Tour step: file operations on a small tree in a temporary folder, written the Windows way.
#include <cstdio>
#include <string>

#include <hostkit/files.h>

#include "command.h"
#include "text_io.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Builds a folder tree with one log file, copies the file, lists and counts the tree, then deletes
// the copy. Paths given to the library use backslashes while fopen uses the native form, and both
// must reach the same files. Success is gathered in ok, and the final return adds the exact
// counts, which are taken before the deletion.
bool tour_files() {
  const TourFolder folder;
  if (!folder.made()) return false;
  const std::wstring base = folder.path().wstring();
  // One call makes both data and logs; the fopen below relies on them being there.
  bool ok = CPubFuncFile::CreateDir((base + L"\\data\\logs").c_str()) == 1;
  std::FILE *f = std::fopen((folder.path() / "data/logs/app.log").c_str(), "w");
  if (f != nullptr) {
    std::fputs("service started\n", f);
    std::fclose(f);
  }
  // Here ok comes first, so the copy is not tried when the folders could not be made. It also has
  // to create backup, which does not exist yet.
  ok = ok && FileOp::FileOpJet::CopyFileW(L"app.log", (base + L"\\data\\logs").c_str(), (base + L"\\backup").c_str()) == 1;
  std::printf("CreateDir(\"...\\data\\logs\") and CopyFileW(\"app.log\", \"...\\data\\logs\", \"...\\backup\"): %s\n",
              ok ? "done" : "FAILED");
  std::printf("GetFolderPath / GetFileName of \"C:\\data\\logs\\app.log\": %s / %s\n",
              narrow_text(CPubFuncFile::GetFolderPath(L"C:\\data\\logs\\app.log")).c_str(),
              narrow_text(FileOp::FileOpJet::GetFileName(L"C:\\data\\logs\\app.log")).c_str());

  // The array holds plain pointers and does not free what they point to.
  CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> nodes;
  FileOp::FilesNode context;
  ok = FileOp::FileOpJet::FindInAll(&nodes, base.c_str(), &context) == 1 && ok;
  std::printf("FindInAll (id, parent, kind, size, name):\n");
  for (INT_PTR i = 0; i < nodes.GetSize(); ++i) {
    std::printf("   %d %d %s %s %s\n", nodes[i]->nId, nodes[i]->nParentId, nodes[i]->nType == 1 ? "folder" : "file",
                narrow_text(nodes[i]->szSize).c_str(), narrow_text(nodes[i]->szName).c_str());
    // The caller owns the nodes, so each is deleted once printed. The array still holds the old
    // pointers afterwards and must not be read again.
    delete nodes[i];
  }
  int files = 0, folders = 0;
  // Expected: 2 files (app.log and its copy) and 3 folders (data, data/logs and backup). The base
  // folder itself is not counted.
  FileOp::FileOpJet::GetFileAndFloderNum(base.c_str(), files, folders);
  std::printf("GetFileAndFloderNum: %d files, %d folders\n", files, folders);
  // Must come after the count, which includes backup. If an earlier operation failed the call is
  // skipped, "FAILED" is printed, and the folder's destructor clears the rest.
  ok = ok && FileOp::FileOpJet::DeleteDir((base + L"\\backup").c_str(), 1) == 1;
  std::printf("DeleteDir(\"...\\backup\", 1): %s\n", ok ? "removed" : "FAILED");
  return ok && files == 2 && folders == 3;
}

HOSTKIT_TOUR_STEP(55, "Files", tour_files);

}  // namespace
}  // namespace hostkit::cli
