#pragma once
// Save and restore helpers of the registry store, shared by the Reg* calls and the exported
// hostkit::registry functions.
#include <string>
#include <vector>

#include <hostkit/compat/types.h>

#include "platform/registry/hive.h"
#include "platform/registry/reg_file.h"

namespace hostkit::platform::registry {

// The key's full path ("HKEY_LOCAL_MACHINE\...") and everything below it.
LONG read_tree_of(HKEY key, std::wstring &full_path, Tree &tree);
// Writes the key as a .reg file; an existing file is refused (ERROR_FILE_EXISTS) unless replace,
// and a key holding a name with a line break (which the format cannot carry) ERROR_INVALID_DATA.
LONG write_reg_file(HKEY key, const std::string &file, bool replace);
// Reads and parses a .reg file (ERROR_REGISTRY_CORRUPT for a malformed one, error says why).
LONG read_reg_file(const std::string &file, std::vector<RegKeyEntry> &entries, std::string *error);

}  // namespace hostkit::platform::registry
