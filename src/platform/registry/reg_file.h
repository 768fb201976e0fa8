#pragma once
// The registry editor's .reg text format, version 5.00: what RegSaveKeyW writes and RegRestoreKeyW
// and `hostkit reg import` read.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]
//   @="default value"
//   "Text"="with \"quotes\" and \\ backslashes"
//   "Number"=dword:0000002a
//   "Bytes"=hex:01,02,ff
//   "Other"=hex(7):61,00,00,00,00,00     (hex(N): type N as hexadecimal, here REG_MULTI_SZ)
//   "Gone"=-                             (import: remove the value)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]   (import: remove the key)
//
// Files are UTF-16LE with a byte order mark and CR LF line ends when written; reading also takes
// UTF-8. Long hex data is wrapped with "\" at the end of a line and continued on the next.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hostkit/compat/types.h>

#include "platform/registry/hive.h"

namespace hostkit::platform::registry {

struct RegValueEntry {
  std::wstring name;  // "" for the default value
  bool remove = false;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

struct RegKeyEntry {
  HKEY root = nullptr;
  std::vector<std::wstring> path;  // below the root
  bool remove = false;
  std::vector<RegValueEntry> values;
};

// The file's bytes (UTF-16LE with its mark) for a key given by its full path ("HKEY_...\a\b")
// with everything below it. nullopt when a key or value name holds a line break: the format has no
// escape for one, and a key name could otherwise add key and value lines of its own choosing.
std::optional<std::string> write_reg(const std::wstring &full_path, const Tree &tree);

// The entries of a .reg file, in file order; nullopt with a reason for a malformed file (a name
// holding a carriage return, which the writer never writes, or a NUL, which would cut the name,
// included).
std::optional<std::vector<RegKeyEntry>> parse_reg(std::string_view bytes, std::string *error);

// The tree that the file's first key holds, for a restore: every other entry must lie below that
// key (nullopt otherwise, with a reason); removals in the file take their part out of the tree.
std::optional<Tree> tree_of_first_key(const std::vector<RegKeyEntry> &entries, std::string *error);

// Key paths separate at "\" only. ERROR_BAD_PATHNAME for an empty part (a leading or doubled
// "\"); one "\" at the end is allowed. ERROR_INVALID_PARAMETER for a name of more than 255
// characters. A null or empty path gives no parts.
LONG split_key_path(const wchar_t *path, std::vector<std::wstring> &parts);

}  // namespace hostkit::platform::registry
