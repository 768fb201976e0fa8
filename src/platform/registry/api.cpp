// The Win32 registry calls on the registry store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/utf.h>
#include <hostkit/registry.h>

#include "platform/registry/hive.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/roots.h"
#include "platform/registry/store.h"
#include "platform/files/file.h"

namespace reg = hostkit::platform::registry;

namespace {

// A request holding even one of these bits counts as a write, both when a key is opened and when
// an operation is checked.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr std::size_t kMaxValueName = 16383;

LONG code(DWORD c) { return static_cast<LONG>(c); }

// The rights a key gets: what was asked for (all that the hive allows for MAXIMUM_ALLOWED); asking
// to write a hive this process may not write is refused.
LONG grant(const reg::KeyRef &parent, REGSAM asked, REGSAM &granted) {
  const bool writable = parent.hive && parent.hive->writable();
  // The 32-bit and 64-bit view flags choose no separate view here, so they are dropped and do not
  // appear in the granted rights.
  asked &= ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  // MAXIMUM_ALLOWED does not fail on a read-only hive: it yields KEY_READ there and KEY_ALL_ACCESS
  // on a writable one, whatever other bits were asked for.
  if (asked & MAXIMUM_ALLOWED) {
    granted = writable ? KEY_ALL_ACCESS : KEY_READ;
    return 0;
  }
  if ((asked & kWriteRights) && !writable) return code(ERROR_ACCESS_DENIED);
  granted = asked;
  return 0;
}

// Wraps the reference in a new object and hands out its handle, which the caller gives back
// through RegCloseKey. The result is written only on success.
LONG publish(reg::KeyRef ref, PHKEY result) {
  HANDLE h = hostkit::platform::sync::publish(new reg::KeyObject(std::move(ref)));
  if (h == nullptr) return code(ERROR_NOT_ENOUGH_MEMORY);
  *result = reinterpret_cast<HKEY>(h);
  return 0;
}

std::vector<std::wstring> joined(const std::vector<std::wstring> &base, const std::vector<std::wstring> &path) {
  std::vector<std::wstring> all = base;
  all.insert(all.end(), path.begin(), path.end());
  return all;
}

// Looks for the path in one or more candidate parents and opens the first match. Below
// HKEY_CLASSES_ROOT there can be several candidates, in order of precedence; for other keys, and
// for HKEY_CLASSES_ROOT itself, resolve gives the one parent.
LONG open_key(HKEY key, const wchar_t *sub_key, REGSAM access, PHKEY result) {
  if (result == nullptr) return code(ERROR_INVALID_PARAMETER);
  std::vector<std::wstring> path;
  if (LONG rc = reg::split_key_path(sub_key, path)) return rc;
  std::vector<reg::KeyRef> candidates;
  if (key == HKEY_CLASSES_ROOT && !path.empty()) {
    candidates = reg::classes_candidates();
  } else {
    reg::KeyRef parent;
    if (LONG rc = reg::resolve(key, parent)) return rc;
    candidates.push_back(std::move(parent));
  }
  // This stands as the answer when every candidate is an empty root.
  LONG last = code(ERROR_FILE_NOT_FOUND);
  for (auto &parent : candidates) {
    if (!parent.hive) continue;  // an empty root
    reg::KeyId id = 0;
    // A candidate with a base is searched from the hive's root along base plus path, and its id is
    // not used. With base {Software, Classes} and path {.txt} the search is for
    // Software\Classes\.txt.
    const reg::KeyId from = parent.base.empty() ? parent.id : reg::kRootKey;
    last = parent.hive->find_key(from, parent.base.empty() ? path : joined(parent.base, path), id);
    // Only "not found" moves on to the next candidate. Any other error ends the search, so a
    // failing hive is not silently passed over in favour of a later one.
    if (last == code(ERROR_FILE_NOT_FOUND)) continue;
    if (last != 0) return last;
    REGSAM granted = 0;
    // Rights are judged on the first hive that has the key; a refusal does not fall through to a
    // later candidate.
    if (LONG rc = grant(parent, access, granted)) return rc;
    reg::KeyRef ref = parent;
    // From here the id alone locates the key. A base left in place would make later opens through
    // this handle search from the hive's root again.
    ref.id = id;
    ref.access = granted;
    ref.base.clear();
    return publish(std::move(ref), result);
  }
  return last;
}

LONG create_key(HKEY key, const wchar_t *sub_key, REGSAM access, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return code(ERROR_INVALID_PARAMETER);
  std::vector<std::wstring> path;
  if (LONG rc = reg::split_key_path(sub_key, path)) return rc;
  // An existing key is opened; Classes keys are looked for in the user's classes, then the machine's.
  const LONG opened = open_key(key, sub_key, access, result);
  // Success and every failure other than "not found" are final. An existing key that may not be
  // opened as asked therefore reports that refusal, and no creation is attempted.
  if (opened != code(ERROR_FILE_NOT_FOUND)) {
    if (opened == 0 && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return opened;
  }
  reg::KeyRef parent;
  if (LONG rc = reg::resolve(key, parent)) return rc;
  if (!parent.hive || !parent.hive->writable()) return code(ERROR_ACCESS_DENIED);
  // Predefined roots are not opened, so the right to create below them follows from the writable
  // hive alone; an opened handle must also carry KEY_CREATE_SUB_KEY.
  if (!reg::is_predefined(key) && !(parent.access & KEY_CREATE_SUB_KEY)) return code(ERROR_ACCESS_DENIED);
  REGSAM granted = 0;
  // Checked before anything is created, so that a refused request leaves no new key behind.
  if (LONG rc = grant(parent, access, granted)) return rc;
  reg::KeyId id = 0;
  bool created = false;
  if (LONG rc = parent.hive->create_key(parent.id, path, id, created)) return rc;
  // The hive reports whether it made the key, since another process may have created it after the
  // open above failed.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  reg::KeyRef ref = parent;
  ref.id = id;
  ref.access = granted;
  ref.base.clear();
  return publish(std::move(ref), result);
}

// The key behind a handle, checked for the rights an operation needs.
LONG key_for(HKEY key, REGSAM needed, reg::KeyRef &ref) {
  // For a write right, success implies a non-null, writable hive, and callers use it unchecked.
  // For read rights the hive can be null, an empty root, and callers must test for that.
  if (LONG rc = reg::resolve(key, ref)) return rc;
  if ((needed & kWriteRights) && (!ref.hive || !ref.hive->writable())) return code(ERROR_ACCESS_DENIED);
  if ((ref.access & needed) != needed) return code(ERROR_ACCESS_DENIED);
  return 0;
}

// Copies data into a caller's buffer by the Win32 size rules.
LONG give_data(const std::vector<std::uint8_t> &data, LPBYTE out, LPDWORD size) {
  if (out != nullptr && size == nullptr) return code(ERROR_INVALID_PARAMETER);
  if (size == nullptr) return 0;
  const DWORD needed = static_cast<DWORD>(data.size());
  // With 10 bytes of data, a buffer of 4 gets nothing copied, a size of 10 and ERROR_MORE_DATA. A
  // null buffer also gets the size 10, but with success, so callers can ask for the size first.
  if (out != nullptr && *size < needed) {
    *size = needed;
    return code(ERROR_MORE_DATA);
  }
  if (out != nullptr && needed) std::memcpy(out, data.data(), needed);
  *size = needed;
  return 0;
}

// The size counts characters, with the terminator on the way in and without it on the way out:
// "abc" needs 4 and returns 3. When the buffer is too small, the size is left unchanged, unlike in
// give_data. In the 8-bit form the characters are UTF-8 bytes.
template <class Ch>
LONG give_name(const std::basic_string<Ch> &name, Ch *out, LPDWORD size) {
  if (out == nullptr || size == nullptr) return code(ERROR_INVALID_PARAMETER);
  if (name.size() + 1 > *size) return code(ERROR_MORE_DATA);
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(Ch));
  *size = static_cast<DWORD>(name.size());
  return 0;
}

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Null and empty both become empty, so callers for which null means something else must test the
// original pointer.
std::wstring wide(const char *s) { return s ? hostkit::compat::from_utf8(s) : std::wstring(); }

// Stored UTF-16LE text as the 8-bit form hands it out (UTF-8), and back.
std::vector<std::uint8_t> narrow_data(const std::vector<std::uint8_t> &utf16) {
  const std::string s = hostkit::compat::to_utf8(hostkit::compat::from_utf16le(utf16.data(), utf16.size()));
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The name as the wide or the 8-bit form hands it out.
std::wstring as_name(const std::wstring &name, wchar_t) { return name; }
// The second parameter is only a tag: its type picks the overload, so the enumeration templates
// can pass Ch().
std::string as_name(const std::wstring &name, char) { return hostkit::compat::to_utf8(name); }

// Value data as a form hands it out: the 8-bit forms give text values as UTF-8.
std::vector<std::uint8_t> form_data(const reg::Value &v, bool eight_bit) {
  // Sizes are reported after the conversion: "ab" with its terminator is stored in 6 bytes, and
  // the 8-bit form reports 3.
  return eight_bit && is_text_type(v.type) ? narrow_data(v.data) : v.data;
}

LONG query_value(HKEY key, const std::wstring &name, bool eight_bit, LPDWORD type, LPBYTE data, LPDWORD size) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_QUERY_VALUE, ref)) return rc;
  if (data != nullptr && size == nullptr) return code(ERROR_INVALID_PARAMETER);
  if (!ref.hive) return code(ERROR_FILE_NOT_FOUND);
  reg::Value v;
  if (LONG rc = ref.hive->get_value(ref.id, name, v)) return rc;
  // Set before the data is copied, so a caller whose buffer is too small still learns the type.
  if (type) *type = v.type;
  return give_data(form_data(v, eight_bit), data, size);
}

template <class Ch>
LONG enum_key(HKEY key, DWORD index, Ch *name, LPDWORD name_size, Ch *key_class, LPDWORD class_size,
              PFILETIME last_write) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_ENUMERATE_SUB_KEYS, ref)) return rc;
  // An empty root enumerates like a key without sub-keys.
  if (!ref.hive) return code(ERROR_NO_MORE_ITEMS);
  std::wstring found;
  std::uint64_t written = 0;
  if (LONG rc = ref.hive->sub_key_at(ref.id, index, found, written)) return rc;
  if (LONG rc = give_name(as_name(found, Ch()), name, name_size)) return rc;
  // No class is kept for keys, so callers get an empty string of length 0.
  if (key_class && class_size && *class_size) key_class[0] = Ch();
  if (class_size) *class_size = 0;
  // The 64-bit time is split into low and high halves: 0x0000000100000002 gives low 2 and high 1.
  if (last_write) *last_write = {static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
  return 0;
}

template <class Ch>
LONG enum_value(HKEY key, DWORD index, Ch *name, LPDWORD name_size, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_QUERY_VALUE, ref)) return rc;
  if (!ref.hive) return code(ERROR_NO_MORE_ITEMS);
  reg::Value v;
  if (LONG rc = ref.hive->value_at(ref.id, index, v)) return rc;
  // The name goes out before the data, so when only the data buffer is too small, the name and its
  // length have already been written.
  if (LONG rc = give_name(as_name(v.name, Ch()), name, name_size)) return rc;
  if (type) *type = v.type;
  return give_data(form_data(v, sizeof(Ch) == 1), data, data_size);
}

}  // namespace

namespace hostkit::platform::registry {

LONG read_tree_of(HKEY key, std::wstring &full_path, Tree &tree) {
  KeyRef ref;
  // READ_CONTROL is taken out of the demand; a handle still needs the query, enumerate and notify
  // rights that make up the rest of KEY_READ.
  if (LONG rc = key_for(key, KEY_READ & ~READ_CONTROL, ref)) return rc;
  if (!ref.hive) return code(ERROR_FILE_NOT_FOUND);
  std::vector<std::wstring> path;
  if (LONG rc = ref.hive->key_path(ref.id, path)) return rc;
  full_path = root_name(ref.root);
  // Classes keys are shown below HKEY_CLASSES_ROOT, without the Software\Classes they live in.
  const std::size_t skip = ref.root == HKEY_CLASSES_ROOT && path.size() >= 2 ? 2 : 0;
  // For a Classes key with the path {Software, Classes, .txt, shell}, skip is 2 and only
  // \.txt\shell is appended to the root's name.
  for (std::size_t i = skip; i < path.size(); ++i) full_path += L"\\" + path[i];
  return ref.hive->read_tree(ref.id, tree);
}

LONG write_reg_file(HKEY key, const std::string &file, bool replace) {
  std::wstring full_path;
  Tree tree;
  if (LONG rc = read_tree_of(key, full_path, tree)) return rc;
  // The whole text is built before the file is opened, so a key that cannot be expressed leaves an
  // existing file untouched.
  const std::optional<std::string> bytes = write_reg(full_path, tree);
  if (!bytes) return static_cast<LONG>(ERROR_INVALID_DATA);
  // Without replace, O_EXCL makes the open fail if the name exists, with no gap between a check
  // and the creation.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
  if (fd < 0) return static_cast<LONG>(compat::win_error_from_errno(errno));
  bool ok = true;
  // write may take only part of the bytes, so the loop goes on from where it stopped and repeats a
  // call that a signal interrupted.
  for (std::size_t done = 0; ok && done < bytes->size();) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  const int err = errno;
  // close stands first in the expression so that it runs even after a failed write; the other
  // order would leak the descriptor.
  ok = ::close(fd) == 0 && ok;
  return ok ? 0 : static_cast<LONG>(compat::win_error_from_errno(err ? err : EIO));
}

LONG read_reg_file(const std::string &file, std::vector<RegKeyEntry> &entries, std::string *error) {
  // The limit passed is 64 MiB (64 * 1,048,576 = 67,108,864 bytes).
  std::optional<std::string> bytes = files::read_small_file(file, 64u << 20);
  if (!bytes) return static_cast<LONG>(compat::win_error_from_errno(errno));
  auto parsed = parse_reg(*bytes, error);
  if (!parsed) return code(ERROR_REGISTRY_CORRUPT);
  // The caller's entries are replaced only once the whole file has parsed.
  entries = std::move(*parsed);
  return 0;
}

}  // namespace hostkit::platform::registry

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  return open_key(key, sub_key, access, result);
}

// The class, options and security arguments are accepted and have no effect.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access, void *, PHKEY result,
                        LPDWORD disposition) {
  return create_key(key, sub_key, access, result, disposition);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_SET_VALUE, ref)) return rc;
  // Null data is accepted only with size 0, which stores an empty value.
  if (data == nullptr && size != 0) return code(ERROR_NOACCESS);
  const std::wstring n = name ? name : L"";
  if (n.size() > kMaxValueName) return code(ERROR_INVALID_PARAMETER);
  return ref.hive->set_value(ref.id, n, type, data, size);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  // A null name means the key's default value, whose name is empty.
  return query_value(key, name ? name : L"", false, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_SET_VALUE, ref)) return rc;
  return ref.hive->delete_value(ref.id, name ? name : L"");
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  if (sub_key == nullptr) return code(ERROR_INVALID_PARAMETER);
  std::vector<std::wstring> path;
  if (LONG rc = reg::split_key_path(sub_key, path)) return rc;
  // An empty path means the key itself, which is allowed for an opened handle.
  if (path.empty() && reg::is_predefined(key)) return code(ERROR_ACCESS_DENIED);  // a root stays
  if (key == HKEY_CLASSES_ROOT) {
    // The key that opens find: the user's classes first, then the machine's.
    for (const auto &ref : reg::classes_candidates()) {
      if (!ref.hive) continue;
      const std::vector<std::wstring> full = joined(ref.base, path);
      reg::KeyId id = 0;
      const LONG found = ref.hive->find_key(reg::kRootKey, full, id);
      if (found == code(ERROR_FILE_NOT_FOUND)) continue;
      if (found != 0) return found;
      // The first hive that holds the key decides: if it is read-only the call fails, and a key of
      // the same name in a later hive is not deleted instead.
      if (!ref.hive->writable()) return code(ERROR_ACCESS_DENIED);
      return ref.hive->delete_key(reg::kRootKey, full);
    }
    return code(ERROR_FILE_NOT_FOUND);
  }
  reg::KeyRef ref;
  // resolve is used rather than key_for, so what counts is whether the hive can be written, not
  // the rights the handle was opened with.
  if (LONG rc = reg::resolve(key, ref)) return rc;
  if (!ref.hive) return code(ERROR_FILE_NOT_FOUND);
  if (!ref.hive->writable()) return code(ERROR_ACCESS_DENIED);
  return ref.hive->delete_key(ref.id, path);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPWSTR key_class,
                      LPDWORD class_size, PFILETIME last_write) {
  return enum_key(key, index, name, name_size, key_class, class_size, last_write);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  return enum_value(key, index, name, name_size, type, data, data_size);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD, LPDWORD sub_keys,
                         LPDWORD max_sub_key_length, LPDWORD max_class_length, LPDWORD values,
                         LPDWORD max_value_name_length, LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         PFILETIME last_write) {
  reg::KeyRef ref;
  if (LONG rc = key_for(key, KEY_QUERY_VALUE, ref)) return rc;
  reg::KeyStats s;
  // An empty root skips this and still succeeds, reporting the values of a fresh KeyStats.
  if (ref.hive)
    if (LONG rc = ref.hive->stats(ref.id, s)) return rc;
  if (key_class && class_size && *class_size) key_class[0] = L'\0';
  if (class_size) *class_size = 0;
  if (sub_keys) *sub_keys = s.sub_keys;
  if (max_sub_key_length) *max_sub_key_length = s.max_sub_key_length;
  if (max_class_length) *max_class_length = 0;
  if (values) *values = s.values;
  if (max_value_name_length) *max_value_name_length = s.max_value_name_length;
  if (max_value_length) *max_value_length = s.max_value_length;
  if (security_descriptor_size) *security_descriptor_size = 0;
  if (last_write) *last_write = {static_cast<DWORD>(s.written), static_cast<DWORD>(s.written >> 32)};
  return 0;
}

LSTATUS RegSaveKeyW(HKEY key, LPCWSTR file, void *) {
  if (file == nullptr || *file == L'\0') return code(ERROR_INVALID_PARAMETER);
  reg::KeyRef ref;
  if (LONG rc = reg::resolve(key, ref)) return rc;
  // The backup privilege: being able to write the hive.
  if (!ref.hive || !ref.hive->writable()) return code(ERROR_PRIVILEGE_NOT_HELD);
  const std::string path = hostkit::compat::to_native_path(file);
  if (path.empty()) return code(ERROR_PATH_NOT_FOUND);
  // Passing false keeps an existing file from being overwritten. The helper goes through key_for,
  // so the handle needs read rights as well.
  const LONG rc = reg::write_reg_file(key, path, false);
  // The open reports ERROR_FILE_EXISTS, while callers of this function expect
  // ERROR_ALREADY_EXISTS.
  return rc == code(ERROR_FILE_EXISTS) ? code(ERROR_ALREADY_EXISTS) : rc;
}

LSTATUS RegRestoreKeyW(HKEY key, LPCWSTR file, DWORD flags) {
  if (file == nullptr || *file == L'\0') return code(ERROR_INVALID_PARAMETER);
  const bool volatile_hive = (flags & REG_WHOLE_HIVE_VOLATILE) != 0;
  // A volatile hive takes the place of a whole root, so it is accepted only for these two
  // predefined keys, not for handles to keys below them.
  if (volatile_hive && key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return code(ERROR_INVALID_PARAMETER);
  reg::KeyRef ref;
  if (LONG rc = reg::resolve(key, ref)) return rc;
  // The backup and restore privileges: being able to write the hive.
  if (!ref.hive || !ref.hive->writable()) return code(ERROR_PRIVILEGE_NOT_HELD);
  std::vector<reg::RegKeyEntry> entries;
  if (LONG rc = reg::read_reg_file(hostkit::compat::to_native_path(file), entries, nullptr)) return rc;
  // The file is read and parsed completely before a hive is changed, so a malformed one costs no
  // stored data.
  std::optional<reg::Tree> tree = reg::tree_of_first_key(entries, nullptr);
  if (!tree) return code(ERROR_REGISTRY_CORRUPT);
  if (!volatile_hive) return ref.hive->replace_tree(ref.id, *tree);

  // A fresh hive in the runtime folder, shown instead of the stored one until the machine restarts.
  const std::string target = reg::volatile_hive_file(key, true);
  if (target.empty()) return code(ERROR_ACCESS_DENIED);
  // The new hive is built under a neighbouring name, where a failure leaves the current one in
  // place. Remains of an interrupted earlier run are removed first so that the build starts empty.
  const std::string building = target + ".new";
  ::unlink(building.c_str());
  ::unlink((building + "-wal").c_str());
  ::unlink((building + "-shm").c_str());
  {
    std::shared_ptr<reg::Hive> hive = reg::Hive::open(building, true, 0644);
    if (!hive) return code(ERROR_CANTWRITE);
    if (LONG rc = hive->replace_tree(reg::kRootKey, *tree)) return rc;
    if (LONG rc = hive->leave_wal()) return rc;
  }  // closed: everything is in the database file, which readers can open as it is
  // Log files left beside the target belong to the hive being replaced; next to the new database
  // they could be taken for its own. They must be gone before the rename.
  for (const char *suffix : {"-wal", "-shm"}) {
    ::unlink((target + suffix).c_str());
    ::unlink((building + suffix).c_str());
  }
  // Both names lie in one folder, so the rename is atomic: a process opening the target gets
  // either the old file or the complete new one.
  if (::rename(building.c_str(), target.c_str()) != 0) return code(ERROR_CANTWRITE);
  // Comes after the rename because until then the name still leads to the old file.
  reg::forget_hive(target);
  return 0;
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined keys are constants with no object behind them, so closing one succeeds and does
  // nothing.
  if (reg::is_predefined(key)) return 0;
  return hostkit::platform::sync::close(key) ? 0 : code(ERROR_INVALID_HANDLE);
}

// ---- 8-bit forms ----

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result) {
  const std::wstring w = wide(sub_key);
  // A null sub-key is passed on as null rather than as the empty string, so that the wide form
  // makes the decision about it.
  return RegOpenKeyExW(key, sub_key ? w.c_str() : nullptr, options, access, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                        void *security, PHKEY result, LPDWORD disposition) {
  const std::wstring w = wide(sub_key);
  return RegCreateKeyExW(key, sub_key ? w.c_str() : nullptr, reserved, nullptr, options, access, security, result,
                         disposition);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size) {
  const std::wstring n = wide(name);
  // Binary types pass through unchanged. Null data does too, leaving the wide form to accept or
  // refuse it by its size.
  if (!is_text_type(type) || data == nullptr) return RegSetValueExW(key, n.c_str(), reserved, type, data, size);
  // The explicit size carries embedded NULs through, which REG_MULTI_SZ needs between its strings.
  // The size passed on is that of the converted bytes: 3 bytes for "ab" and its NUL become 6.
  const std::wstring text = hostkit::compat::from_utf8(std::string_view(reinterpret_cast<const char *>(data), size));
  const std::vector<std::uint8_t> units = hostkit::compat::to_utf16le(text);
  return RegSetValueExW(key, n.c_str(), reserved, type, units.data(), static_cast<DWORD>(units.size()));
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value(key, wide(name), true, type, data, size);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) { return RegDeleteValueW(key, wide(name).c_str()); }

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  const std::wstring w = wide(sub_key);
  // Null stays null here, because the wide form refuses it, whereas an empty string would name the
  // key itself for deletion.
  return RegDeleteKeyW(key, sub_key ? w.c_str() : nullptr);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR key_class,
                      LPDWORD class_size, PFILETIME last_write) {
  return enum_key(key, index, name, name_size, key_class, class_size, last_write);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  return enum_value(key, index, name, name_size, type, data, data_size);
}

}  // extern "C"
