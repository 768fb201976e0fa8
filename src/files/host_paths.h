#pragma once
// The path rules of the file operations: a host's path to the Linux path, the "matches" test and
// the root test, shared by every function of the files area.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::files {

// Paths are built in buffers of 260 wide characters: at most 259 characters.
constexpr std::size_t kMaxPathChars = 259;

// The Linux path for a host's path; nullopt for null, 260 characters or more, or a path that names
// nothing here (a drive letter without a mapping).
std::optional<std::string> host_path(const wchar_t *path);
std::optional<std::string> host_path(std::wstring_view path);

struct Match {
  bool found = false;
  bool folder = false;  // the first match is a folder (a link to one counts)
};

// The search of a path: a literal path matches when the entry exists (a dangling link too); with
// "*" or "?" in its last part, the entries of its folder are matched in name order, "." and ".."
// first (a root has neither), and the first match is reported.
Match find_first(std::wstring_view path);

// Whether the path's first part is a valid root: "/" for an absolute path, a mapped letter for
// "X:"; a relative path has none.
bool has_valid_root(std::wstring_view path);

}  // namespace hostkit::files
