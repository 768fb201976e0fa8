#pragma once
// One hive of the registry store: an SQLite database of keys and values.
//
// Keys form a tree below the root key (id 1); each has a name (its case kept), the name folded for
// comparison, and a last-write time. Values belong to a key and hold a type and raw bytes. Every
// operation is one transaction, so several threads and processes may use a hive at once (WAL, a
// busy time-out, writers begin IMMEDIATE) and a killed writer leaves the last committed state.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <hostkit/compat/types.h>

namespace hostkit::platform::registry {

using KeyId = std::int64_t;
constexpr KeyId kRootKey = 1;

struct Value {
  std::wstring name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

struct KeyStats {
  DWORD sub_keys = 0, max_sub_key_length = 0, values = 0, max_value_name_length = 0, max_value_length = 0;
  std::uint64_t written = 0;  // FILETIME value
};

// A key with everything below it, for save and restore.
struct Tree {
  std::wstring name;
  std::vector<Value> values;
  std::vector<Tree> sub_keys;
};

// The FILETIME value of the current time.
std::uint64_t filetime_now();

class Hive {
 public:
  // Opens (and with `create`, makes with file mode `mode`) the hive at path; null when it cannot be
  // opened. A file the process may not write is opened read-only.
  static std::shared_ptr<Hive> open(const std::string &path, bool create, unsigned mode);
  ~Hive();
  Hive(const Hive &) = delete;
  Hive &operator=(const Hive &) = delete;

  const std::string &path() const { return path_; }
  bool writable() const { return writable_; }

  // Each answers a Windows error code. Paths are lists of key names below `from`.
  LONG find_key(KeyId from, const std::vector<std::wstring> &path, KeyId &id);
  LONG create_key(KeyId from, const std::vector<std::wstring> &path, KeyId &id, bool &created);
  // Deletes the key at path below `from` (an empty path: `from` itself); refuses one with subkeys.
  LONG delete_key(KeyId from, const std::vector<std::wstring> &path);
  LONG get_value(KeyId key, std::wstring_view name, Value &out);
  LONG set_value(KeyId key, std::wstring_view name, DWORD type, const std::uint8_t *data, std::size_t size);
  LONG delete_value(KeyId key, std::wstring_view name);
  LONG sub_key_at(KeyId key, DWORD index, std::wstring &name, std::uint64_t &written);
  LONG value_at(KeyId key, DWORD index, Value &out);
  LONG stats(KeyId key, KeyStats &out);
  LONG read_tree(KeyId key, Tree &out);
  // Makes the key hold exactly the values and subkeys of `tree` (its name is not used).
  LONG replace_tree(KeyId key, const Tree &tree);
  // The names from the root down to the key.
  LONG key_path(KeyId key, std::vector<std::wstring> &out);
  // Leaves WAL mode, so that the file is complete without the -wal and -shm files beside it:
  // readers that may not make those (in a folder they cannot write) can open it before any writer
  // has. The next writer's open turns WAL on again. For a hive no other connection uses.
  LONG leave_wal();

 private:
  Hive() = default;
  sqlite3_stmt *statement(const char *sql);
  LONG begin(bool write);
  LONG commit();
  void rollback();
  bool key_exists(KeyId key);
  LONG find_locked(KeyId from, const std::vector<std::wstring> &path, KeyId &id);
  LONG touch(KeyId key, std::uint64_t when);
  LONG delete_subtree(KeyId key);
  LONG read_tree_locked(KeyId key, Tree &out, int depth);
  LONG write_tree_locked(KeyId key, const Tree &tree, std::uint64_t when, int depth);

  std::mutex mutex_;
  sqlite3 *db_ = nullptr;
  std::string path_;
  bool writable_ = false;
  std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

}  // namespace hostkit::platform::registry
