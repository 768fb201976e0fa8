// The exported .reg export, import and tree removal of the registry store.
#include <hostkit/compat/utf.h>
#include <hostkit/registry.h>

#include "platform/registry/roots.h"
#include "platform/registry/store.h"

namespace reg = hostkit::platform::registry;

namespace hostkit::registry {

// The file name is checked before conversion, so null or empty is a parameter error, while a name
// that converts to an empty native path answers ERROR_PATH_NOT_FOUND.
LSTATUS export_key(HKEY key, const wchar_t *file, bool replace) {
  if (file == nullptr || *file == L'\0') return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  const std::string path = compat::to_native_path(file);
  if (path.empty()) return static_cast<LSTATUS>(ERROR_PATH_NOT_FOUND);
  const LSTATUS rc = reg::write_reg_file(key, path, replace);
  // Callers see ERROR_ALREADY_EXISTS for an existing file; other codes pass through unchanged.
  return rc == static_cast<LSTATUS>(ERROR_FILE_EXISTS) ? static_cast<LSTATUS>(ERROR_ALREADY_EXISTS) : rc;
}

// The whole file is parsed first, then its entries are applied in file order. The first failure
// ends the import, and entries applied before it stay.
LSTATUS import_file(const wchar_t *file, std::string *error) {
  if (file == nullptr || *file == L'\0') return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::vector<reg::RegKeyEntry> entries;
  if (LSTATUS rc = reg::read_reg_file(compat::to_native_path(file), entries, error)) return rc;
  // A root key cannot be removed: refused before anything of the file is written.
  for (const auto &entry : entries)
    if (entry.remove && entry.path.empty()) {
      if (error) *error = "a root key cannot be removed";
      return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
  for (const auto &entry : entries) {
    std::wstring path;
    // The parts {"A", "B"} give A\B: the separator goes in only once the path holds something.
    for (const auto &part : entry.path) path += (path.empty() ? L"" : L"\\") + part;
    if (entry.remove) {
      const LSTATUS rc = delete_tree(entry.root, path.c_str());
      // A key that is already absent counts as removed, so the same file can be imported again.
      if (rc != 0 && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return rc;
      continue;
    }
    HKEY key = nullptr;
    if (LSTATUS rc = RegCreateKeyExW(entry.root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
      return rc;
    // Errors leave the loop by break rather than return, so that the key is closed first.
    LSTATUS rc = 0;
    for (const auto &v : entry.values) {
      if (v.remove) {
        rc = RegDeleteValueW(key, v.name.c_str());
        if (rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) rc = 0;
      } else {
        rc = RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
      }
      if (rc != 0) break;
    }
    RegCloseKey(key);
    if (rc != 0) return rc;
  }
  return 0;
}

// Works depth first, because RegDeleteKeyW is called on a key only after its subkeys are gone.
LSTATUS delete_tree(HKEY key, const wchar_t *sub_key) {
  // A hive's root is never removed, so nothing below it may go first either.
  const bool no_sub_key = sub_key == nullptr || *sub_key == L'\0';
  if (no_sub_key && reg::is_predefined(key)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  HKEY target = nullptr;
  if (LSTATUS rc = RegOpenKeyExW(key, sub_key, 0, KEY_ALL_ACCESS, &target)) return rc;
  // An ordinary handle can also lead to a hive's root, which the check above does not notice.
  reg::KeyRef ref;
  if (reg::resolve(target, ref) == 0 && ref.id == reg::kRootKey) {
    RegCloseKey(target);
    return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  }
  LSTATUS rc = 0;
  while (rc == 0) {
    wchar_t name[256];
    DWORD size = 256;
    // The index stays 0: each pass deletes the first subkey and the next one takes its place. A
    // rising index would skip keys.
    rc = RegEnumKeyExW(target, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) {
      rc = 0;
      break;
    }
    if (rc == 0) rc = delete_tree(target, name);
  }
  RegCloseKey(target);
  if (rc != 0) return rc;
  return RegDeleteKeyW(key, sub_key ? sub_key : L"");
}

}  // namespace hostkit::registry
