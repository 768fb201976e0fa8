// Listing folder trees: FindInAll, FillFilesArray, FreeFilesArray and GetFileAndFloderNum of
// FileOp::FileOpJet, CPubFuncFile::EnumFiles. The walks go through folder descriptors, so a
// symbolic link is listed as a file and never entered, and a name is never read again as a path.
#include <hostkit/files.h>

#include <charconv>
#include <cstddef>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "files/host_paths.h"
#include "platform/compat/utf.h"
#include "platform/files/folder.h"
#include "platform/files/path.h"

namespace pf = hostkit::platform::files;
using hostkit::files::kMaxPathChars;

static_assert(sizeof(FileOp::_FileInfo) == 3 * 4 + (261 + 261 + 20) * sizeof(wchar_t) + 4);
static_assert(offsetof(FileOp::_FileInfo, szName) == 12 && offsetof(FileOp::_FileInfo, nReserved) == 12 + 542 * sizeof(wchar_t));
static_assert(offsetof(FileOp::FilesNode, nCount) == 260 * sizeof(wchar_t));
static_assert(sizeof(FileOp::FileObject) == 520 * sizeof(wchar_t));
static_assert(offsetof(MyFileInfo, bIsDir) == 1300 * sizeof(wchar_t));

namespace {

// An entry that a listing reports: not hidden by a leading ".", and with a name that can be given
// back as a path (valid UTF-8, no "\", which would read as a separator).
struct Listed {
  std::string name;
  std::wstring wide;
  pf::Kind kind;
};

bool listable(const pf::Folder &dir, std::vector<Listed> &out) {
  std::vector<pf::Entry> entries;
  if (!dir.entries(entries, true)) return false;
  out.clear();
  out.reserve(entries.size());
  for (pf::Entry &e : entries) {
    if (e.name[0] == '.' || e.name.find('\\') != std::string::npos) continue;
    std::wstring wide = hostkit::compat::from_utf8(e.name);
    bool ascii = true;
    for (unsigned char c : e.name) ascii = ascii && c < 0x80;
    if (!ascii && hostkit::compat::to_utf8(wide) != e.name) continue;  // not UTF-8: the text would name another file
    out.push_back(Listed{std::move(e.name), std::move(wide), e.kind});
  }
  return true;
}

// The path of an entry: "%s%s" below a root, "%s/%s" otherwise.
std::wstring entry_path(const std::wstring &folder, const std::wstring &name) {
  return pf::is_root(folder) ? folder + name : folder + L"/" + name;
}

template <std::size_t N>
void put(wchar_t (&field)[N], const std::wstring &text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

// The size in kilobytes as FindInAll writes it: a single-precision value, "%0.2f K", "1.00 K" for
// 0 (an empty file, or one whose size cannot be read), cut to the field.
void size_text(wchar_t (&field)[20], unsigned long long bytes) {
  const float kilobytes = static_cast<float>(static_cast<double>(bytes) / 1024.0);
  char text[64];
  char *end = text;
  if (kilobytes == 0.0f) {
    end = std::char_traits<char>::copy(text, "1.00", 4) + 4;
  } else {
    end = std::to_chars(text, text + sizeof text - 3, static_cast<double>(kilobytes), std::chars_format::fixed, 2).ptr;
  }
  *end++ = ' ';
  *end++ = 'K';
  std::size_t n = static_cast<std::size_t>(end - text);
  if (n > 19) n = 19;
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<wchar_t>(text[i]);
  field[n] = L'\0';
}

unsigned long long readable_size(const pf::Folder &dir, const Listed &e) {
  const std::optional<pf::Status> st = dir.status(e.name, true);
  if (!st || st->kind != pf::Kind::kFile || !dir.readable(e.name)) return 0;
  return st->size;
}

// False when the folder cannot be listed.
bool find_in_all(const pf::Folder &dir, const std::wstring &folder, CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> &nodes,
                 FileOp::FilesNode &context) {
  std::vector<Listed> entries;
  if (!listable(dir, entries)) return false;
  const int parent = context.nCount;
  for (const Listed &e : entries) {
    const bool is_folder = e.kind == pf::Kind::kFolder;
    // A file's path always has the separator, below a root too.
    const std::wstring path = is_folder ? entry_path(folder, e.wide) : folder + L"/" + e.wide;
    if (path.size() > kMaxPathChars) continue;
    auto *node = new (std::nothrow) FileOp::_FileInfo();
    if (node == nullptr) return true;  // no memory: the walk ends with what it has
    node->nId = ++context.nCount;
    node->nParentId = parent;
    node->nType = is_folder ? 1 : 2;
    put(node->szName, e.wide);
    put(node->szPath, path);
    if (!is_folder) size_text(node->szSize, readable_size(dir, e));
    nodes.Add(node);
    if (is_folder) {
      pf::Folder child;
      if (child.open_child(dir, e.name)) find_in_all(child, path, nodes, context);
    }
  }
  return true;
}

bool fill_files(const pf::Folder &dir, const std::wstring &folder, CArray<FileOp::FileObject *, FileOp::FileObject *> &files,
                bool recursive, bool with_folders) {
  std::vector<Listed> entries;
  if (!listable(dir, entries)) return true;
  for (const Listed &e : entries) {
    const bool is_folder = e.kind == pf::Kind::kFolder;
    const std::wstring path = is_folder ? entry_path(folder, e.wide) : pf::single_separators(folder + L"/" + e.wide);
    if (path.size() > kMaxPathChars) continue;
    if (!is_folder || with_folders) {
      auto *record = new (std::nothrow) FileOp::FileObject();
      if (record == nullptr) return false;
      put(record->szPath, path);
      put(record->szName, e.wide);
      files.Add(record);
    }
    if (is_folder && recursive) {
      pf::Folder child;
      if (child.open_child(dir, e.name) && !fill_files(child, path, files, recursive, with_folders))
        return false;
    }
  }
  return true;
}

// An EnumFiles record before it is put in the host's array.
struct Found {
  std::wstring path, name;
  bool folder;
};

// False when the folder cannot be listed. The records are gathered first and the host's array
// grows once at the end: a record is over 5 KB, and growing the array record by record would
// copy it again at every step.
bool enum_files(const pf::Folder &dir, const std::wstring &folder, std::vector<Found> &found, bool recursive) {
  std::vector<Listed> entries;
  if (!listable(dir, entries)) return false;
  for (Listed &e : entries) {
    const bool is_folder = e.kind == pf::Kind::kFolder;
    std::wstring path = entry_path(folder, e.wide);
    if (path.size() > kMaxPathChars) continue;
    found.push_back(Found{std::move(path), std::move(e.wide), is_folder});
    if (is_folder && recursive) {
      pf::Folder child;
      const std::wstring child_path = found.back().path;
      if (child.open_child(dir, e.name)) enum_files(child, child_path, found, true);
    }
  }
  return true;
}

// Characters of a UTF-8 name (its bytes that start a character).
std::size_t characters(const std::string &name) {
  std::size_t n = 0;
  for (unsigned char c : name) n += (c & 0xC0) != 0x80;
  return n;
}

void count_tree(const pf::Folder &dir, std::size_t folder_chars, int &files, int &folders) {
  std::vector<pf::Entry> entries;
  if (!dir.entries(entries, false)) return;
  for (const pf::Entry &e : entries) {
    if (e.kind != pf::Kind::kFolder) {
      ++files;
      continue;
    }
    ++folders;
    // The folder is listed as "%s/%s/*.*": within the 259 characters, or not at all.
    const std::size_t chars = folder_chars + 1 + characters(e.name);
    pf::Folder child;
    if (chars + 4 <= kMaxPathChars && child.open_child(dir, e.name)) count_tree(child, chars, files, folders);
  }
}

bool open_listing(const wchar_t *folder, pf::Folder &dir) {
  if (folder == nullptr) return false;
  const std::optional<std::string> path = hostkit::files::host_path(folder);
  return path && dir.open(*path);
}

}  // namespace

namespace FileOp {

int FileOpJet::FindInAll(CArray<_FileInfo *, _FileInfo *> *nodes, LPCWSTR folder, FilesNode *context) {
  pf::Folder dir;
  if (nodes == nullptr || context == nullptr || !open_listing(folder, dir)) return 0;
  try {
    return find_in_all(dir, folder, *nodes, *context) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return 1;  // the array could not grow: it keeps what was appended
  }
}

int FileOpJet::FillFilesArray(CArray<FileObject *, FileObject *> *files, LPCWSTR folder, int recursive, int with_folders) {
  if (files == nullptr) return 0;
  pf::Folder dir;
  if (!open_listing(folder, dir)) return 1;
  bool ok = false;
  try {
    ok = fill_files(dir, folder, *files, recursive != 0, with_folders != 0);
  } catch (const std::bad_alloc &) {
  }
  if (!ok) FreeFilesArray(files);
  return ok ? 1 : 0;
}

void FileOpJet::FreeFilesArray(CArray<FileObject *, FileObject *> *files) {
  if (files == nullptr) return;
  for (INT_PTR i = 0; i < files->GetSize(); ++i) delete files->GetAt(i);
  files->RemoveAll();
}

int FileOpJet::GetFileAndFloderNum(CString folder, int &files, int &folders) {
  pf::Folder dir;
  try {
    if (open_listing(folder.GetString(), dir)) count_tree(dir, static_cast<std::size_t>(folder.GetLength()), files, folders);
  } catch (const std::bad_alloc &) {
  }
  return 1;
}

}  // namespace FileOp

int CPubFuncFile::EnumFiles(LPCWSTR folder, CArray<MyFileInfo, MyFileInfo const &> &files, int recursive) {
  if (folder == nullptr || !FindFile(folder)) return 0;
  pf::Folder dir;
  if (!open_listing(folder, dir)) return 0;
  try {
    std::vector<Found> found;
    if (!enum_files(dir, folder, found, recursive != 0)) return 0;
    const INT_PTR first = files.GetSize();
    files.SetSize(first + static_cast<INT_PTR>(found.size()));  // new records are all zero
    for (std::size_t i = 0; i < found.size(); ++i) {
      MyFileInfo &record = files[first + static_cast<INT_PTR>(i)];
      put(record.szPath, found[i].path);
      put(record.szName, found[i].name);
      record.bIsDir = found[i].folder ? 1 : 0;
    }
    return 1;
  } catch (const std::bad_alloc &) {
    return 1;  // no memory for the records: the array stays as it was
  }
}
