// Listing folder trees: FindInAll, FillFilesArray, FreeFilesArray and GetFileAndFloderNum of
// FileOp::FileOpJet, CPubFuncFile::EnumFiles. The walks go through folder descriptors, so a
// symbolic link is listed as a file and never entered, and a name is never read again as a path.
#include <hostkit/files.h>

#include <charconv>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

// The entries of one folder that a listing reports, in name order: not hidden by a leading ".",
// and with a name that can be given back as a path (well-formed UTF-8, no "\\", which would read
// as a separator). The wide names lie in one text, so listing costs no allocation per entry.
class Listing {
 public:
  // False when the folder cannot be listed.
  bool read(const pf::Folder &dir) {
    if (!dir.entries(entries_, true)) return false;
    names_.clear();
    spans_.clear();
    spans_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string &name = entries_[i].name;
      if (name[0] == '.' || name.find('\\') != std::string::npos) continue;
      const std::size_t at = names_.size();
      if (!hostkit::compat::append_exact_utf8(name, names_)) continue;
      spans_.push_back(Span{i, at, names_.size() - at});
    }
    return true;
  }
  std::size_t size() const { return spans_.size(); }
  const std::string &name(std::size_t k) const { return entries_[spans_[k].entry].name; }
  std::wstring_view wide(std::size_t k) const { return std::wstring_view(names_).substr(spans_[k].at, spans_[k].length); }
  bool folder(std::size_t k) const { return entries_[spans_[k].entry].kind == pf::Kind::kFolder; }

 private:
  struct Span {
    std::size_t entry, at, length;
  };
  std::vector<pf::Entry> entries_;
  std::wstring names_;
  std::vector<Span> spans_;
};

// The path below which a walk lists: the host's folder text, then each entered folder's name. A
// level appends an entry's name, and cuts the path back to its folder before the next entry.
class WalkPath {
 public:
  explicit WalkPath(const wchar_t *folder) : text_(folder) {}
  std::size_t size() const { return text_.size(); }
  const std::wstring &text() const { return text_; }
  // The folder as it stands is a root in the host's sense ("/", "C:\"): entries join it with
  // no separator of their own ("%s%s").
  bool root() const { return pf::is_root(text_); }
  // folder + "/" + name, or folder + name.
  void append(std::size_t folder_size, bool separator, std::wstring_view name) {
    text_.resize(folder_size);
    if (separator) text_.push_back(L'/');
    text_.append(name);
  }
  void cut(std::size_t folder_size) { text_.resize(folder_size); }

 private:
  std::wstring text_;
};

template <std::size_t N>
void put(wchar_t (&field)[N], std::wstring_view text) {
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

unsigned long long readable_size(const pf::Folder &dir, const std::string &name) {
  const std::optional<pf::Status> st = dir.status(name, true);
  if (!st || st->kind != pf::Kind::kFile || !dir.readable(name)) return 0;
  return st->size;
}

// False when the folder cannot be listed.
bool find_in_all(const pf::Folder &dir, WalkPath &path, CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> &nodes,
                 FileOp::FilesNode &context) {
  Listing entries;
  if (!entries.read(dir)) return false;
  const int parent = context.nCount;
  const std::size_t folder_size = path.size();
  const bool root = path.root();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const bool is_folder = entries.folder(k);
    // A file's path always has the separator, below a root too.
    path.append(folder_size, !is_folder || !root, entries.wide(k));
    if (path.size() > kMaxPathChars) continue;
    auto *node = new (std::nothrow) FileOp::_FileInfo();
    if (node == nullptr) break;  // no memory: the walk ends with what it has
    node->nId = ++context.nCount;
    node->nParentId = parent;
    node->nType = is_folder ? 1 : 2;
    put(node->szName, entries.wide(k));
    put(node->szPath, path.text());
    if (!is_folder) size_text(node->szSize, readable_size(dir, entries.name(k)));
    nodes.Add(node);
    if (is_folder) {
      pf::Folder child;
      if (child.open_child(dir, entries.name(k))) find_in_all(child, path, nodes, context);
    }
  }
  path.cut(folder_size);
  return true;
}

// True when the text holds two separators in a row (which a file's "%s\\%s" path gives up).
bool doubled_separators(std::wstring_view text) {
  for (std::size_t i = 1; i < text.size(); ++i)
    if (pf::is_separator(text[i - 1]) && pf::is_separator(text[i])) return true;
  return false;
}

bool fill_files(const pf::Folder &dir, WalkPath &path, CArray<FileOp::FileObject *, FileOp::FileObject *> &files,
                bool recursive, bool with_folders) {
  Listing entries;
  if (!entries.read(dir)) return true;
  const std::size_t folder_size = path.size();
  const bool root = path.root();
  // A file's path ("%s\\%s") has its doubled separators made single; below a folder whose text
  // does not end with a separator and holds no doubled one (every level but perhaps the first),
  // there are none.
  const bool single = doubled_separators(path.text() + L"/");
  bool ok = true;
  for (std::size_t k = 0; k < entries.size() && ok; ++k) {
    const bool is_folder = entries.folder(k);
    path.append(folder_size, !is_folder || !root, entries.wide(k));
    const std::wstring single_path = !is_folder && single ? pf::single_separators(path.text()) : std::wstring();
    const std::wstring_view record_path = single_path.empty() ? std::wstring_view(path.text()) : std::wstring_view(single_path);
    if (record_path.size() > kMaxPathChars) continue;
    if (!is_folder || with_folders) {
      auto *record = new (std::nothrow) FileOp::FileObject();
      if (record == nullptr) {
        ok = false;
        break;
      }
      put(record->szPath, record_path);
      put(record->szName, entries.wide(k));
      files.Add(record);
    }
    if (is_folder && recursive) {
      pf::Folder child;
      if (child.open_child(dir, entries.name(k)) && !fill_files(child, path, files, recursive, with_folders)) ok = false;
    }
  }
  path.cut(folder_size);
  return ok;
}

// The EnumFiles records before they are put in the host's array. Their paths are kept in blocks
// of fixed size, filled one after another, so keeping a path never moves the ones before it (a
// text that grew by doubling would be copied, and its new memory faulted in, at every step); each
// record's name is the tail of its path. A record is over 5 KB, so the host's array grows once, at
// the end, instead of record by record.
class Found {
 public:
  struct Record {
    const wchar_t *path;
    std::size_t length, name_length;
    bool folder;
  };
  void add(std::wstring_view path, std::size_t name_length, bool folder) {
    if (kBlockChars - used_ < path.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<wchar_t[]>(kBlockChars));
      used_ = 0;
    }
    wchar_t *at = blocks_.back().get() + used_;
    std::wmemcpy(at, path.data(), path.size());
    used_ += path.size();
    records_.push_back(Record{at, path.size(), name_length, folder});
  }
  const std::vector<Record> &records() const { return records_; }

 private:
  static constexpr std::size_t kBlockChars = 64 * 1024;  // far above a path's 259 characters
  std::vector<std::unique_ptr<wchar_t[]>> blocks_;
  std::size_t used_ = kBlockChars;
  std::vector<Record> records_;
};

// False when the folder cannot be listed.
bool enum_files(const pf::Folder &dir, WalkPath &path, Found &found, bool recursive) {
  Listing entries;
  if (!entries.read(dir)) return false;
  const std::size_t folder_size = path.size();
  const bool root = path.root();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const bool is_folder = entries.folder(k);
    path.append(folder_size, !root, entries.wide(k));
    if (path.size() > kMaxPathChars) continue;
    found.add(path.text(), entries.wide(k).size(), is_folder);
    if (is_folder && recursive) {
      pf::Folder child;
      if (child.open_child(dir, entries.name(k))) enum_files(child, path, found, true);
    }
  }
  path.cut(folder_size);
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
    WalkPath path(folder);
    return find_in_all(dir, path, *nodes, *context) ? 1 : 0;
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
    WalkPath path(folder);
    ok = fill_files(dir, path, *files, recursive != 0, with_folders != 0);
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
    Found found;
    WalkPath path(folder);
    if (!enum_files(dir, path, found, recursive != 0)) return 0;
    const INT_PTR first = files.GetSize();
    const std::vector<Found::Record> &kept = found.records();
    files.SetSize(first + static_cast<INT_PTR>(kept.size()));  // new records are all zero
    MyFileInfo *records = files.GetData();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Found::Record &r = kept[i];
      MyFileInfo &record = records[first + static_cast<INT_PTR>(i)];
      const std::wstring_view record_path(r.path, r.length);
      put(record.szPath, record_path);
      put(record.szName, record_path.substr(r.length - r.name_length));
      record.bIsDir = r.folder ? 1 : 0;
    }
    return 1;
  } catch (const std::bad_alloc &) {
    return 1;  // no memory for the records: the array stays as it was
  }
}
