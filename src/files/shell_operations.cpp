// The operations that Windows hands to its shell: the copy of a list of paths (CopyDirectory) and
// the "open" of a file (OpenEditFile). Here both run natively, with no dialog and no shell.
#include <hostkit/files.h>

#include <fcntl.h>

#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

#include "files/host_paths.h"
#include "files/tree_ops.h"
#include "platform/compat/utf.h"
#include "platform/files/copy.h"
#include "platform/files/folder.h"
#include "platform/files/path.h"
#include "platform/process/spawn.h"
#include <hostkit/settings.h>

namespace pf = hostkit::platform::files;

namespace {

// The items of a list of paths: each ends with a NUL, an empty one ends the list. Nothing past the
// double NUL is read.
std::vector<std::wstring> list_items(const wchar_t *list) {
  std::vector<std::wstring> items;
  for (const wchar_t *p = list; *p != L'\0'; p += std::wcslen(p) + 1) items.emplace_back(p);
  return items;
}

// An item with "*" or "?" in its last part stands for the matching entries of its folder.
void expand(const std::wstring &item, std::vector<std::wstring> &out) {
  const std::size_t cut = pf::last_separator(item);
  const std::wstring last = cut == std::wstring::npos ? item : item.substr(cut + 1);
  if (!pf::has_wildcards(last)) {
    out.push_back(item);
    return;
  }
  const std::wstring folder = cut == std::wstring::npos ? L"." : (cut == 0 ? item.substr(0, 1) : item.substr(0, cut));
  const std::optional<std::string> path = hostkit::files::host_path(folder);
  pf::Folder dir;
  std::vector<pf::Entry> entries;
  if (!path || !dir.open(*path) || !dir.entries(entries, true)) return;
  for (const pf::Entry &e : entries) {
    // The item is read again as a path below: a name holding "\\" (which would read as a
    // separator, "..\\..\\x" climbing out of the folder) or that is not UTF-8 (whose text would
    // name another file) is left out.
    std::wstring name;
    if (e.name.find('\\') != std::string::npos || !hostkit::compat::append_exact_utf8(e.name, name)) continue;
    if (pf::wildcard_match(last, name)) out.push_back(pf::join(folder, name));
  }
}

// The program that opens documents: the setting open_program (an absolute path), else xdg-open
// from the system's folders, never looked up on PATH (a planted program in a writable PATH folder
// must not run as this user). "" when there is none.
std::string open_program() {
  const std::string configured = hostkit::settings::value_or("open_program", "");
  if (!configured.empty()) return configured.front() == '/' ? configured : std::string();
  for (const char *candidate : {"/usr/bin/xdg-open", "/bin/xdg-open"})
    if (pf::can_execute(candidate)) return candidate;
  return {};
}

std::string last_name(const std::string &path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

const hostkit::files::CopyRules kShellCopy{false, false};

// Copies the file or folder at source to the entry `name` of the folder `to`; files there are kept.
void copy_into(const std::string &source, const pf::Folder &to, const std::string &name) {
  const std::optional<pf::Status> st = pf::status(source, true);
  if (!st) return;
  if (st->kind == pf::Kind::kFile) {
    pf::copy_file_at(AT_FDCWD, source, to.descriptor(), name, true);
    return;
  }
  if (st->kind != pf::Kind::kFolder) return;
  pf::Folder from, target;
  if (!from.open(source)) return;
  if (!target.open_child(to, name) && !(errno == ENOENT && to.make_folder(name) && target.open_child(to, name))) return;
  hostkit::files::copy_tree(from, target, kShellCopy);
}

}  // namespace

void CPubFuncFile::CopyDirectory(LPCWSTR sources, LPCWSTR target) {
  if (sources == nullptr || target == nullptr || *target == L'\0') return;
  std::vector<std::wstring> items;
  for (const std::wstring &item : list_items(sources)) expand(item, items);
  const bool single = items.size() == 1 && list_items(sources).size() == 1 && !pf::has_wildcards(items[0]);
  const std::optional<std::string> to = hostkit::files::host_path(target);
  if (!to || to->empty()) return;
  const std::optional<pf::Status> existing = pf::status(*to, true);
  if (!existing && single) {
    // One source and no target: the copy takes the target's name.
    const std::optional<std::string> from = hostkit::files::host_path(items[0]);
    const std::optional<pf::Status> st = from ? pf::status(*from, true) : std::nullopt;
    if (!st) return;
    if (st->kind == pf::Kind::kFile) {
      pf::copy_file(*from, *to, true);
      return;
    }
    pf::Folder parent;
    std::string parent_path = *to;
    while (parent_path.size() > 1 && parent_path.back() == '/') parent_path.pop_back();
    const std::size_t slash = parent_path.rfind('/');
    parent_path = slash == std::string::npos ? "." : (slash == 0 ? "/" : parent_path.substr(0, slash));
    if (parent.open(parent_path)) copy_into(*from, parent, last_name(*to));
    return;
  }
  if (!existing && !CPubFuncFile::CreateDir(target)) return;
  pf::Folder into;
  if (!into.open(*to)) return;  // a file in the way: nothing is copied over it
  for (const std::wstring &item : items) {
    const std::optional<std::string> from = hostkit::files::host_path(item);
    if (from && !from->empty()) copy_into(*from, into, last_name(*from));
  }
}

void CPubFuncFile::OpenEditFile(CString file, CString parameters) {
  namespace process = hostkit::platform::process;
  const std::optional<std::string> path = hostkit::files::host_path(file.GetString());
  if (!path || path->empty()) return;
  process::SpawnRequest request;
  const std::optional<pf::Status> st = pf::status(*path, true);
  if (st && st->kind == pf::Kind::kFile && (st->mode & 0111) != 0) {
    request.program = *path;
    for (const std::wstring &argument : process::split_arguments(parameters.GetString()))
      request.args.push_back(hostkit::compat::to_utf8(argument));
  } else {
    // A document, a folder or an address: the desktop's choice of program opens it.
    request.program = open_program();
    if (request.program.empty()) return;
    request.args.push_back(*path);
  }
  request.in = process::SpawnRequest::In::null;
  request.new_session = true;
  int error = 0;
  if (std::optional<process::Child> child = process::spawn(request, error)) child->detach();
}
