/*
 * Turns the paths callers pass into Linux paths and answers whether they match something on disk.
 * Both the conversion and the search refuse texts above kMaxPathChars, the conversion with nullopt
 * and the search with "not found", so a caller that must tell too long from missing checks the
 * length itself. The search converts a literal path whole, but for a pattern only its folder,
 * whose entries it then compares. The root test looks at the text and the drive mapping alone and
 * does not check that the path exists.
 */
#include "files/host_paths.h"

#include <vector>

#include "platform/compat/utf.h"
#include "platform/files/drive_map.h"
#include "platform/files/folder.h"
#include "platform/files/path.h"

namespace hostkit::files {

namespace pf = hostkit::platform::files;

std::optional<std::string> host_path(const wchar_t *path) {
  if (path == nullptr) return std::nullopt;
  return host_path(std::wstring_view(path));
}

std::optional<std::string> host_path(std::wstring_view path) {
  if (path.size() > kMaxPathChars) return std::nullopt;
  return pf::to_linux(path);
}

Match find_first(std::wstring_view path) {
  Match none;
  if (path.empty() || path.size() > kMaxPathChars) return none;
  const std::size_t cut = pf::last_separator(path);
  const std::wstring_view last = cut == std::wstring_view::npos ? path : path.substr(cut + 1);
  if (!pf::has_wildcards(last)) {
    const std::optional<std::string> linux_path = pf::to_linux(path);
    if (!linux_path || linux_path->empty()) return none;
    // The entry itself is examined, not what it points to, which is why a dangling link is found.
    // The second status call below follows the link only to set folder.
    const std::optional<pf::Status> self = pf::status(*linux_path, false);
    if (!self) return none;
    Match m{true, self->kind == pf::Kind::kFolder};
    if (self->kind == pf::Kind::kLink) {
      const std::optional<pf::Status> target = pf::status(*linux_path, true);
      m.folder = target && target->kind == pf::Kind::kFolder;
    }
    return m;
  }
  // The folder part: the current folder for a bare pattern, the root itself for "/x*" or "C:\x*".
  std::wstring folder;
  if (cut == std::wstring_view::npos) {
    folder = L".";
  } else {
    // The separator is kept at first so that a root can be recognised: "/x/a*" gives "/x/" and
    // then "/x", while "/x*" keeps "/".
    folder = std::wstring(path.substr(0, cut + 1));
    if (!pf::is_root(folder) && folder.size() > 1) folder.pop_back();
  }
  const std::optional<std::string> linux_folder = pf::to_linux(folder);
  if (!linux_folder) return none;
  pf::Folder dir;
  if (!dir.open(*linux_folder)) return none;
  // A root folder ("/", "C:\") lists no "." and "..".
  const bool root = (folder.size() == 1 && pf::is_separator(folder[0])) || (pf::drive_letter(folder) != 0 && folder.size() == 3);
  if (!root) {
    // Tested before the listing, so "*" matches even in an empty folder, provided it is not a
    // root.
    for (const wchar_t *dots : {L".", L".."}) {
      if (pf::wildcard_match(last, dots)) return Match{true, true};
    }
  }
  std::vector<pf::Entry> entries;
  if (!dir.entries(entries, true)) return none;
  for (const pf::Entry &e : entries) {
    if (!pf::wildcard_match(last, compat::from_utf8(e.name))) continue;
    Match m{true, e.kind == pf::Kind::kFolder};
    if (e.kind == pf::Kind::kLink) {
      const std::optional<pf::Status> target = dir.status(e.name, true);
      m.folder = target && target->kind == pf::Kind::kFolder;
    }
    return m;
  }
  return none;
}

bool has_valid_root(std::wstring_view path) {
  if (path.empty()) return false;
  // A drive letter decides alone: without a mapped folder the path is refused, whatever follows
  // the letter.
  if (const wchar_t letter = pf::drive_letter(path)) return pf::drive_folder(letter).has_value();
  // "\\server\share" names nothing here; "/x" and "\x" have the root "/".
  if (path.size() >= 2 && pf::is_separator(path[0]) && pf::is_separator(path[1])) return false;
  return pf::is_separator(path[0]);
}

}  // namespace hostkit::files
