#include "platform/registry/roots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include <hostkit/compat/errors.h>
#include <hostkit/registry.h>
#include <hostkit/settings.h>

#include "platform/compat/case_fold.h"
#include "platform/files/file.h"
#include "platform/files/system_root.h"
#include "platform/settings/folders.h"

namespace hostkit::platform::registry {
namespace {

constexpr unsigned kMachineHiveMode = 0644;  // every program of the machine reads the machine keys
constexpr unsigned kUserHiveMode = 0600;

struct RootName {
  HKEY key;
  const wchar_t *name, *abbreviation;
};
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM"},
    {HKEY_USERS, L"HKEY_USERS", L"HKU"},
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Hive>> hives;
  pid_t pid = 0;
};
Cache &cache() {
  static Cache *c = new Cache;  // never destroyed: hives may be used by other statics' destructors
  return *c;
}

// The boot this machine is in, so that volatile data of an earlier boot is never shown.
std::string boot_id() {
  std::optional<std::string> id = files::read_small_file(files::system_root() + "/proc/sys/kernel/random/boot_id", 64);
  std::string out;
  if (id)
    for (char c : *id)
      if (std::isxdigit(static_cast<unsigned char>(c))) out += c;
  return out.empty() ? "unknown" : out;
}

// The runtime folder is shared by every account (mode 1777), so the registry folder in it and the
// volatile hives are used only when they belong to root or to the owner of the stored hive:
// another account cannot plant a machine hive there.
bool trusted(const std::string &path, uid_t owner) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != owner) return false;
  return (st.st_mode & 022) == 0;  // nobody else may write it
}

uid_t owner_of(const std::string &path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : ::geteuid();
}

KeyRef root_ref(HKEY root) {
  KeyRef ref;
  ref.root = root;
  std::string file = volatile_hive_file(root, false);
  struct stat st{};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) file = hive_file(root);
  const bool machine_wide = root != HKEY_CURRENT_USER;
  if (!file.empty()) {
    if (machine_wide) {
      // The machine folder is made when it can be; when it cannot, the root is empty.
      const std::string dir = machine_state_folder();
      settings::ensure_dir(dir, settings::kMachineStateMode);
    }
    ref.hive = open_hive(file, true, machine_wide ? kMachineHiveMode : kUserHiveMode);
  }
  ref.access = ref.hive && ref.hive->writable() ? KEY_ALL_ACCESS : KEY_READ;
  return ref;
}

}  // namespace

bool is_predefined(HKEY key) {
  for (const auto &r : kRoots)
    if (r.key == key) return true;
  return false;
}

const wchar_t *root_name(HKEY key) {
  for (const auto &r : kRoots)
    if (r.key == key) return r.name;
  return L"";
}

HKEY root_by_name(std::wstring_view name) {
  for (const auto &r : kRoots)
    if (compat::equal_no_case(name, r.name) || compat::equal_no_case(name, r.abbreviation)) return r.key;
  return nullptr;
}

std::string machine_state_folder() {
  const char *dir = std::getenv("HOSTKIT_STATE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : settings::FolderDefaults{}.machine_state;
}

std::string hive_file(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return machine_state_folder() + "/registry-machine.db";
  if (root == HKEY_USERS) return machine_state_folder() + "/registry-users.db";
  if (root == HKEY_CURRENT_USER) {
    try {
      return hostkit::settings::user_dir() + "/registry-user.db";
    } catch (const std::exception &) {
      return "";
    }
  }
  return "";
}

std::string volatile_hive_file(HKEY root, bool make_folder) {
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_USERS) return "";
  std::string runtime;
  if (make_folder) {
    try {
      runtime = hostkit::settings::runtime_dir();
    } catch (const std::exception &) {
      return "";
    }
  } else {
    // A look-up makes nothing: without the folder there is no volatile hive.
    const char *dir = std::getenv("HOSTKIT_RUNTIME_DIR");
    runtime = dir != nullptr && *dir != '\0' ? dir : settings::FolderDefaults{}.runtime;
  }
  const std::string dir = runtime + "/registry";
  const uid_t owner = owner_of(hive_file(root));
  if (make_folder && !settings::ensure_dir(dir, 0755)) return "";
  if (!trusted(dir, owner)) return "";
  const std::string file = dir + (root == HKEY_LOCAL_MACHINE ? "/machine-" : "/users-") + boot_id() + ".db";
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0 && !trusted(file, owner)) return "";
  return file;
}

std::shared_ptr<Hive> open_hive(const std::string &path, bool create, unsigned mode) {
  Cache &c = cache();
  std::lock_guard lock(c.mutex);
  if (c.pid != ::getpid()) {
    // A forked child must not use its parent's connections: they are left unclosed, as SQLite asks.
    for (auto &entry : c.hives) new std::shared_ptr<Hive>(std::move(entry.second));
    c.hives.clear();
    c.pid = ::getpid();
  }
  auto it = c.hives.find(path);
  if (it != c.hives.end()) return it->second;
  std::shared_ptr<Hive> hive = Hive::open(path, create, mode);
  if (hive) c.hives.emplace(path, hive);
  return hive;
}

void forget_hive(const std::string &path) {
  Cache &c = cache();
  std::lock_guard lock(c.mutex);
  c.hives.erase(path);
}

std::vector<KeyRef> classes_candidates() {
  std::vector<KeyRef> out;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    KeyRef ref = root_ref(root);
    ref.root = HKEY_CLASSES_ROOT;
    ref.base = {root == HKEY_CURRENT_USER ? L"Software" : L"SOFTWARE", L"Classes"};
    out.push_back(std::move(ref));
  }
  return out;
}

LONG resolve(HKEY key, KeyRef &out) {
  if (key == HKEY_CLASSES_ROOT) {
    // The predefined handle itself stands for the machine's classes (where new classes go).
    out = classes_candidates().back();
    if (out.hive) {
      KeyId id = kRootKey;
      bool created = false;
      const LONG rc = out.hive->writable() ? out.hive->create_key(kRootKey, out.base, id, created)
                                           : out.hive->find_key(kRootKey, out.base, id);
      if (rc != 0) out.hive.reset();
      out.id = id;
    }
    return 0;
  }
  if (is_predefined(key)) {
    out = root_ref(key);
    return 0;
  }
  sync::Ref<KeyObject> object = sync::lookup_as<KeyObject>(key);
  if (!object) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  out = object->ref();
  return 0;
}

}  // namespace hostkit::platform::registry
