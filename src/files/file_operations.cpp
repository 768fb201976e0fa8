// The file and folder operations of FileOp::FileOpJet and CPubFuncFile. Where the two classes share
// an operation, both call the one implementation here.
#include <hostkit/files.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "files/host_paths.h"
#include "files/tree_ops.h"
#include "platform/compat/utf.h"
#include "platform/files/attributes.h"
#include "platform/files/copy.h"
#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/files/path.h"

namespace pf = hostkit::platform::files;
using hostkit::files::find_first;
using hostkit::files::host_path;
using hostkit::files::kMaxPathChars;

namespace {

// Stands for "no separator in the path": folder_path and file_name both return this literal text,
// for a null or empty path too. A file really called NULL gives the same answer from file_name.
const wchar_t kNull[] = L"NULL";

// Returns 0 so that a caller can fail in one statement. It reads errno, so nothing that may change
// errno can come between the failed call and this one.
int fail_with_errno() {
  hostkit::compat::set_last_error_from_errno(errno);
  return 0;
}

// A string_view must not be built from a null pointer, so null becomes the empty text and takes
// the same way as an empty path.
std::wstring_view text_of(const wchar_t *path) { return path != nullptr ? std::wstring_view(path) : std::wstring_view(); }

// Makes each missing folder from the root down. "/a/b" becomes "/a/b/", whose separators sit at 0,
// 2 and 4: the first is the root, the others give "/a" and "/a/b". Folders made before a failure
// stay.
int create_dir(std::wstring_view path) {
  if (path.empty() || path.size() > kMaxPathChars) return 0;
  // Any match ends the work with success, so only a path that is still missing needs a valid root.
  if (find_first(path).found) return 1;
  if (!hostkit::files::has_valid_root(path)) return 0;
  std::wstring work(path);
  // The loop acts only at separators; without this one the last folder would never be made.
  if (!pf::is_separator(work.back())) work.push_back(L'/');
  // Every text before a separator after the first (the root) is a folder to have.
  bool root = true;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (!pf::is_separator(work[i])) continue;
    if (root) {
      root = false;
      continue;
    }
    const std::wstring_view part(work.data(), i);
    // The first separator was skipped as the root, so part has at least one character and back()
    // is valid.
    if (pf::is_separator(part.back())) continue;  // a doubled separator
    if (find_first(part).found) continue;
    // "*" and "?" are wildcards here, never parts of a folder name this library makes.
    const std::size_t cut = pf::last_separator(part);
    if (pf::has_wildcards(part.substr(cut == std::wstring_view::npos ? 0 : cut + 1))) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    const std::optional<std::string> linux_path = pf::to_linux(part);
    // EEXIST counts as success because another process may make the folder between the search
    // above and this call.
    if (!linux_path || (!pf::make_folder(*linux_path) && errno != EEXIST)) return fail_with_errno();
  }
  return 1;
}

int set_marks(const wchar_t *path, std::uint32_t attributes) {
  const std::optional<std::string> linux_path = host_path(path);
  if (!linux_path) return 0;
  return pf::set_attributes(*linux_path, attributes) ? 1 : fail_with_errno();
}

std::uint32_t marks_of(const wchar_t *path) {
  const std::optional<std::string> linux_path = host_path(path);
  return linux_path ? pf::get_attributes(*linux_path) : pf::kInvalidAttributes;
}

// Attributes that are already normal are not written again; a path whose attributes cannot be read
// gives 0.
int remove_marks(const wchar_t *path) {
  const std::uint32_t now = marks_of(path);
  if (now == pf::kInvalidAttributes) return 0;
  if (now == pf::kAttributeNormal) return 1;
  return set_marks(path, pf::kAttributeNormal);
}

// Read-only is set in both cases; a nonzero system_only leaves out just the hidden mark.
int set_marks_rh(const wchar_t *path, int system_only) {
  return set_marks(path, system_only ? pf::kAttributeReadOnly | pf::kAttributeSystem
                                     : pf::kAttributeReadOnly | pf::kAttributeHidden | pf::kAttributeSystem);
}

// The text before the last separator, doubled separators made single; the leading separator itself when
// it is the only one (the root holds the file, as "C:" holds "C:\a.txt").
CString folder_path(const wchar_t *path) {
  const std::wstring_view p = text_of(path);
  const std::size_t cut = pf::last_separator(p);
  if (cut == std::wstring_view::npos) return CString(kNull);
  if (cut == 0) return CString(std::wstring(1, p[0]).c_str());
  return CString(pf::single_separators(p.substr(0, cut)).c_str());
}

// A path that ends in a separator gives an empty name, not "NULL": in "/a/" the cut is 2 and
// nothing follows it.
CString file_name(const wchar_t *path) {
  const std::wstring_view p = text_of(path);
  const std::size_t cut = pf::last_separator(p);
  if (cut == std::wstring_view::npos) return CString(kNull);
  return CString(std::wstring(p.substr(cut + 1)).c_str());
}

// 0 stands for an empty file as well as for each failure, so a caller cannot tell them apart.
unsigned long long file_size(const wchar_t *path) {
  const std::optional<std::string> linux_path = host_path(path);
  if (!linux_path) return 0;
  // Only a regular file is opened: a FIFO would block, a device could act on the open.
  const std::optional<pf::Status> st = pf::status(*linux_path, true);
  if (!st || st->kind != pf::Kind::kFile) return 0;
  pf::File file;
  if (!file.open(*linux_path, pf::Access::kRead, pf::Disposition::kOpenExisting)) return 0;
  const long long size = file.size();
  // A negative size must not reach the cast, where -1 would become 18446744073709551615.
  return size > 0 ? static_cast<unsigned long long>(size) : 0;
}

int copy_file(const wchar_t *source, const wchar_t *target, bool fail_if_exists) {
  const std::optional<std::string> from = host_path(source), to = host_path(target);
  if (!from || !to || from->empty() || to->empty()) return 0;
  // The CString from folder_path is a temporary that lives to the end of this condition, long
  // enough for the view on it. Folders made here stay even if the copy then fails.
  if (!create_dir(std::wstring_view(folder_path(target).GetString()))) return 0;
  return pf::copy_file(*from, *to, fail_if_exists) ? 1 : fail_with_errno();
}

}  // namespace

namespace FileOp {

int FileOpJet::FindFile(LPCWSTR path) { return find_first(text_of(path)).found ? 1 : 0; }
// A folder counts here too, unlike in CPubFuncFile::IsFileExist.
int FileOpJet::IsFileExist(LPCWSTR path) { return FindFile(path); }
int FileOpJet::IsDriverExist(LPCWSTR path) { return hostkit::files::has_valid_root(text_of(path)) ? 1 : 0; }
int FileOpJet::IsRoot(LPCWSTR path) { return pf::is_root(text_of(path)) ? 1 : 0; }
int FileOpJet::CreateDir(CString path) { return create_dir(std::wstring_view(path.GetString())); }

int FileOpJet::DeleteDir(LPCWSTR path, int delete_files) {
  const std::wstring_view p = text_of(path);
  // Has to come before the search: find_first reports an overlong path as not found, which the
  // next line would turn into success.
  if (p.size() > kMaxPathChars) return 0;
  // Nothing to delete is success, and so a null or empty path returns 1 as well.
  if (!find_first(p).found) return 1;
  const std::optional<std::string> linux_path = host_path(p);
  if (!linux_path) return 0;
  return hostkit::files::delete_tree(*linux_path, {delete_files != 0, true}) ? 1 : 0;
}

int FileOpJet::DeleteFileW(LPCWSTR path) {
  const std::wstring_view p = text_of(path);
  if (p.size() > kMaxPathChars) return 0;
  if (!find_first(p).found) return 1;
  // Exactly the path: a pattern that matched other names deletes nothing.
  const std::optional<std::string> linux_path = host_path(p);
  if (!linux_path) return 0;
  // Links are not followed, so a link is judged as itself and not by the file or folder it points
  // to.
  const std::optional<pf::Status> st = pf::status(*linux_path, false);
  if (!st) return fail_with_errno();
  // Linux lets a file be removed according to the rights on its folder, whatever the file's own
  // mode. The Windows rule that a read-only file cannot be deleted therefore needs this test of
  // the owner's write bit.
  if (st->kind == pf::Kind::kFolder || (st->kind == pf::Kind::kFile && (st->mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return pf::remove_file(*linux_path) ? 1 : fail_with_errno();
}

int FileOpJet::RemovFileAttribRH(LPCWSTR path) { return remove_marks(path); }
int FileOpJet::SetFileAttribRH(LPCWSTR path, int system_only) { return set_marks_rh(path, system_only); }

// Tests by changing: the three marks are set, then normal attributes are put back, and either
// change succeeding gives 1. The order matters, since the second step undoes the first. Marks the
// file had before the call are not restored.
int FileOpJet::IsFileCanWrite(LPCWSTR path) {
  const int marked = set_marks(path, pf::kAttributeReadOnly | pf::kAttributeHidden | pf::kAttributeSystem);
  const int normal = marks_of(path) == pf::kAttributeNormal ? 0 : set_marks(path, pf::kAttributeNormal);
  return (marked || normal) ? 1 : 0;
}

int FileOpJet::CopyFileW(LPCWSTR source, LPCWSTR target, int fail_if_exists) {
  return copy_file(source, target, fail_if_exists != 0);
}

int FileOpJet::CopyFileW(LPCWSTR name, LPCWSTR source_folder, LPCWSTR target_folder) {
  if (name == nullptr || source_folder == nullptr || target_folder == nullptr) return 0;
  // Folders may come with or without a closing separator: "/a/" and "x" join to "/a//x", which is
  // reduced to "/a/x".
  const CString source(pf::single_separators(std::wstring(source_folder) + L"/" + name).c_str());
  const CString target(pf::single_separators(std::wstring(target_folder) + L"/" + name).c_str());
  // Checked before the target is touched, so a missing source creates no folder.
  if (!find_first(std::wstring_view(source.GetString())).found) return 0;
  // An existing target is replaced by the finished copy (never deleted first, so a failed copy
  // keeps it); a missing one gets its folder.
  if (!find_first(std::wstring_view(target.GetString())).found && !create_dir(target_folder)) return 0;
  const std::optional<std::string> from = host_path(source.GetString()), to = host_path(target.GetString());
  if (!from || !to) return 0;
  return pf::copy_file(*from, *to, false) ? 1 : fail_with_errno();
}

// Returns 1 when the tree was copied, -1 for a null argument or a source that cannot be resolved
// or opened, and 0 for an overlong path, a target problem or a failed copy.
int FileOpJet::CopyDir(LPCWSTR source, LPCWSTR target) {
  if (source == nullptr || target == nullptr) return -1;
  const std::wstring_view from_text(source), to_text(target);
  if (from_text.size() > kMaxPathChars || to_text.size() > kMaxPathChars) return 0;
  // The target is made before the source is opened, so a result of -1 can leave a new, empty
  // target folder behind.
  if (!find_first(to_text).found && !create_dir(to_text)) return 0;
  const std::optional<std::string> from = host_path(from_text), to = host_path(to_text);
  if (!from) return -1;
  pf::Folder source_folder, target_folder;
  if (!source_folder.open(*from)) return -1;
  if (!to || !target_folder.open(*to)) return 0;
  // The two lengths are those of the caller's texts, not of the Linux paths they map to.
  hostkit::files::CopyRules rules{true, true, from_text.size(), to_text.size()};
  return hostkit::files::copy_tree(source_folder, target_folder, rules) ? 1 : 0;
}

void FileOpJet::CopyDirectory(LPCWSTR sources, LPCWSTR target) { CPubFuncFile::CopyDirectory(sources, target); }
CString FileOpJet::GetFileName(LPCWSTR path) { return file_name(path); }
CString FileOpJet::GetFolderPath(LPCWSTR path) { return folder_path(path); }
unsigned __int64 FileOpJet::GetFileSize(CString path) { return file_size(path.GetString()); }

}  // namespace FileOp

int CPubFuncFile::IsFileExist(LPCWSTR path) {
  const hostkit::files::Match m = find_first(text_of(path));
  return m.found && !m.folder ? 1 : 0;
}
int CPubFuncFile::FindFile(CString path) { return FileOp::FileOpJet::FindFile(path.GetString()); }
int CPubFuncFile::IsDriverExist(CString path) { return FileOp::FileOpJet::IsDriverExist(path.GetString()); }
int CPubFuncFile::RemovFileAttribRH(CString path) { return remove_marks(path.GetString()); }
int CPubFuncFile::SetFileAttribRH(CString path, int system_only) { return set_marks_rh(path.GetString(), system_only); }
int CPubFuncFile::CreateDir(CString path) { return create_dir(std::wstring_view(path.GetString())); }

// Unlike DeleteDir there is no search first: an empty path gives 0 rather than 1, and a missing
// one gets whatever delete_tree reports.
int CPubFuncFile::DeleteDirectory(LPCWSTR path) {
  const std::optional<std::string> linux_path = host_path(path);
  if (!linux_path || linux_path->empty()) return 0;
  return hostkit::files::delete_tree(*linux_path, {true, false}) ? 1 : 0;
}

CString CPubFuncFile::GetFolderPath(LPCWSTR path) { return folder_path(path); }
unsigned __int64 CPubFuncFile::GetFileOfSize(CString path) { return file_size(path.GetString()); }
