#pragma once
// Where the hives of the predefined keys live, and the key objects behind opened HKEY handles.
#include <memory>
#include <string>
#include <vector>

#include <hostkit/compat/types.h>

#include "platform/registry/hive.h"
#include "platform/sync/object.h"

namespace hostkit::platform::registry {

// A key as the calls see it: its hive (null for the machine root when its hive cannot be opened:
// an empty root), its id, the access it was opened with and the predefined root it lies under.
struct KeyRef {
  std::shared_ptr<Hive> hive;
  KeyId id = kRootKey;
  DWORD access = 0;
  HKEY root = nullptr;
  std::vector<std::wstring> base;  // path from the hive's root to the predefined key (HKCR's Classes)
};

// The key object behind an opened handle.
class KeyObject : public sync::Object {
 public:
  explicit KeyObject(KeyRef ref) : ref_(std::move(ref)) {}
  const KeyRef &ref() const { return ref_; }

 private:
  KeyRef ref_;
};

bool is_predefined(HKEY key);
// The long name of a predefined key ("HKEY_LOCAL_MACHINE"), or "" for another value.
const wchar_t *root_name(HKEY key);
// The predefined key for a root name, long or short ("HKLM"), without regard to case; null if none.
HKEY root_by_name(std::wstring_view name);

// The key a handle names: a predefined key or an open one. ERROR_INVALID_HANDLE for anything else.
LONG resolve(HKEY key, KeyRef &out);
// For HKEY_CLASSES_ROOT: the user's Software\Classes, then the machine's, as candidates for opens.
std::vector<KeyRef> classes_candidates();

// File locations.
std::string machine_state_folder();  // $HOSTKIT_STATE_DIR or /var/lib/hostkit, never a per-user fallback
// The hive file for a predefined root (HKLM, HKU, HKCU), or "" where none can be named.
std::string hive_file(HKEY root);
// The volatile hive of a root (HKLM, HKU) in the runtime folder, named for this boot so that an
// earlier boot's is never used; "" when there is no trusted folder for it (make_folder makes the
// folder when missing).
std::string volatile_hive_file(HKEY root, bool make_folder);
// Opens a hive file (cached per process).
std::shared_ptr<Hive> open_hive(const std::string &path, bool create, unsigned mode);
// Forgets the cached hive of a path (after the volatile file has been replaced).
void forget_hive(const std::string &path);

}  // namespace hostkit::platform::registry
