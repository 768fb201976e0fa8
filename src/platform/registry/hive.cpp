/*
 * Stores a tree of registry keys and their values in an SQLite database and turns SQLite results
 * into Windows error codes. The public operations take the hive's mutex, and the private helpers
 * they call expect it to be held already. A write opens a transaction with begin, does its work in
 * a lambda, and then ends in commit, or in rollback when the lambda answers an error. Prepared
 * statements are cached per hive and borrowed through Use, which resets them at the end of a
 * scope. Names are looked up by their folded form and given back as stored.
 */
#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/utf.h>

#include "platform/compat/case_fold.h"

namespace hostkit::platform::registry {
namespace {

// How long SQLite keeps trying for a lock held by another connection before it gives up with
// SQLITE_BUSY, which sql_error turns into ERROR_BUSY.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kMaxDepth = 512;  // Windows' limit of key levels

// The unique index on (parent, fold) keeps siblings from differing only by case, and vals_by_name
// does the same for the values of a key. The upsert below needs that second index for its ON
// CONFLICT clause.
constexpr const char *kSchema =
    // AUTOINCREMENT: a deleted key's id is never given to a new key, so that a handle still open on
    // the deleted key (in this or another process) answers ERROR_KEY_DELETED instead of reaching
    // whatever key was made next.
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, written INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, written INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, fold);";

// On a conflict the row keeps its id and its name. Writing PATH over an existing Path changes
// type, data and time, but the value is still listed as Path and at its old place, since value_at
// orders by id.
constexpr const char *kUpsertValue =
    "INSERT INTO vals(key, name, fold, type, data, written) VALUES(?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data, written = excluded.written";

// A key's last-write time: its own (names, subkeys, removed values) or its newest value's.
#define HIVE_WRITTEN(k) "max(" k ".written, coalesce((SELECT max(v.written) FROM vals v WHERE v.key = " k ".id), 0))"

std::string utf8(std::wstring_view s) { return compat::to_utf8(s); }
std::string folded(std::wstring_view s) { return compat::to_utf8(compat::fold_case(s)); }

// The text is fetched before its byte count, so that the count is that of the UTF-8 form. A NULL
// column gives an empty string.
std::wstring column_text(sqlite3_stmt *st, int i) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
  return p ? compat::from_utf8(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))) : L"";
}

// SQLite answers a null pointer for a zero-length blob, which becomes an empty vector here.
std::vector<std::uint8_t> column_blob(sqlite3_stmt *st, int i) {
  const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(st, i));
  const int n = sqlite3_column_bytes(st, i);
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{};
}

// Extended result codes are on, so the primary code is taken from the low byte:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
LONG sql_error(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    case SQLITE_FULL:
      return static_cast<LONG>(ERROR_DISK_FULL);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return static_cast<LONG>(ERROR_BUSY);
    case SQLITE_NOMEM:
      return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
    default:
      return static_cast<LONG>(ERROR_CANTWRITE);
  }
}

// A prepared statement in use: bound by the caller, reset when the scope ends.
class Use {
 public:
  explicit Use(sqlite3_stmt *st) : st_(st) {}
  // The statement goes back to the cache, so it must be reset: SQLite refuses to bind to one that
  // is still being stepped, and an unfinished SELECT would keep its read open.
  ~Use() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  Use(const Use &) = delete;
  Use &operator=(const Use &) = delete;
  // False when the statement could not be prepared. Callers test this before they bind.
  explicit operator bool() const { return st_ != nullptr; }
  sqlite3_stmt *get() const { return st_; }
  Use &bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as folded(name) may be
  // passed.
  Use &bind(int i, const std::string &s) {
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Use &bind_blob(int i, const std::uint8_t *p, std::size_t n) {
    // A zero-length blob still binds as a blob, never as NULL.
    sqlite3_bind_blob64(st_, i, n ? static_cast<const void *>(p) : "", n, SQLITE_TRANSIENT);
    return *this;
  }
  int step() { return sqlite3_step(st_); }

 private:
  sqlite3_stmt *st_;
};

// Returns from the nearest enclosing function or lambda. Inside a body lambda the error therefore
// reaches the code that rolls back; used after begin but outside the lambda, it would leave the
// transaction open.
#define HIVE_TRY(expr)           \
  do {                           \
    const LONG hive_rc_ = (expr); \
    if (hive_rc_ != 0) return hive_rc_; \
  } while (0)

}  // namespace

// Counts in units of 100 ns and moves the start from 1970 to 1601. One second and 500 ns after the
// Unix epoch gives 10000000 + 5 + 116444736000000000 = 116444736010000005.
std::uint64_t filetime_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull + static_cast<std::uint64_t>(ts.tv_nsec) / 100 +
         116444736000000000ull;
}

std::shared_ptr<Hive> Hive::open(const std::string &path, bool create, unsigned mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (!create) return nullptr;
    // Made with its mode exactly (not the umask's): SQLite gives its -wal and -shm files the
    // database's mode, and readers of another account need to read all three.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    // O_EXCL lets one process make the file. If another made it after the stat above, EEXIST is
    // accepted and that file is opened.
    if (fd >= 0) {
      (void)::fchmod(fd, mode);
      ::close(fd);
    } else if (errno != EEXIST) {
      return nullptr;
    }
  }
  // Held by the shared_ptr from the start, so the early returns below run the destructor, which
  // closes whatever connection has been opened.
  std::shared_ptr<Hive> hive(new Hive);
  hive->path_ = path;
  hive->writable_ = ::access(path.c_str(), W_OK) == 0;
  // NOMUTEX turns off SQLite's own locking of the connection, so calls on it from several threads
  // depend on mutex_.
  const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (hive->writable_ &&
      sqlite3_open_v2(path.c_str(), &hive->db_, flags | SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails. It is closed and cleared, so that
    // the read-only attempt below runs.
    sqlite3_close(hive->db_);
    hive->db_ = nullptr;
    hive->writable_ = false;
  }
  if (hive->db_ == nullptr && sqlite3_open_v2(path.c_str(), &hive->db_, flags | SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return nullptr;
  sqlite3_busy_timeout(hive->db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(hive->db_, 1);
  if (hive->writable_) {
    // The WAL and its index stay when the last connection closes, so that read-only openers
    // (which cannot make them) can still open the hive.
    int persist = 1;
    sqlite3_file_control(hive->db_, nullptr, SQLITE_FCNTL_PERSIST_WAL, &persist);
    // WAL mode is recorded in the database file, while synchronous belongs to this connection and
    // is set at each open.
    if (sqlite3_exec(hive->db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      return nullptr;
    // BEGIN IMMEDIATE lets one process at a time do the setup. On an existing hive nothing
    // changes: the tables are there and OR IGNORE keeps the root row with its old time. The root's
    // parent is 0, which is no key's id.
    std::string init = std::string("BEGIN IMMEDIATE;") + kSchema +
                       "INSERT OR IGNORE INTO keys(id, parent, name, fold, written) VALUES(1, 0, '', '', " +
                       std::to_string(filetime_now()) + "); COMMIT;";
    if (sqlite3_exec(hive->db_, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      // sqlite3_exec stops at the first failing statement, which can leave the transaction open.
      sqlite3_exec(hive->db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return nullptr;
    }
  } else if (hive->statement("SELECT id FROM keys WHERE id = 1") == nullptr) {
    return nullptr;  // not a hive (or one never set up by a writer)
  }
  return hive;
}

Hive::~Hive() {
  // The statements go first, because sqlite3_close refuses a connection that still has unfinalized
  // ones.
  for (auto &[sql, st] : statements_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

// The cache is keyed by the pointer, not the text, so sql must be a string literal or another
// string that lives as long as the hive. Each entry is one shared statement: a second Use of the
// same SQL inside the scope of the first would disturb it, which is why the recursive helpers
// close their queries before they descend.
sqlite3_stmt *Hive::statement(const char *sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  statements_.emplace(sql, st);
  return st;
}

// A writer takes the write lock at once. With a plain BEGIN it would start as a reader, and the
// later upgrade could fail because another process had committed in between. A read-only hive is
// refused here, before any change is tried.
LONG Hive::begin(bool write) {
  if (write && !writable_) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  Use st(statement(write ? "BEGIN IMMEDIATE" : "BEGIN"));
  if (!st) return static_cast<LONG>(ERROR_CANTREAD);
  const int rc = st.step();
  return rc == SQLITE_DONE ? 0 : sql_error(rc);
}

LONG Hive::commit() {
  int rc;
  {
    // The inner scope resets COMMIT before the rollback. A failed COMMIT can leave the transaction
    // open, and the next begin would then fail.
    Use st(statement("COMMIT"));
    rc = st ? st.step() : SQLITE_ERROR;
  }
  if (rc == SQLITE_DONE) return 0;
  rollback();
  return sql_error(rc);
}

void Hive::rollback() {
  // Autocommit is on when no transaction is open. SQLite ends one by itself after some errors,
  // such as a full disk, and a further ROLLBACK would be an error.
  if (sqlite3_get_autocommit(db_)) return;
  Use st(statement("ROLLBACK"));
  if (st) st.step();
}

bool Hive::key_exists(KeyId key) {
  Use q(statement("SELECT 1 FROM keys WHERE id = ?"));
  return q && q.bind(1, key).step() == SQLITE_ROW;
}

// Walks one name at a time, using the id found as the parent for the next lookup; id is set only
// on success. An empty path means `from` itself, which must exist. With a non-empty path `from` is
// not checked, so below a deleted key the answer is ERROR_FILE_NOT_FOUND.
LONG Hive::find_locked(KeyId from, const std::vector<std::wstring> &path, KeyId &id) {
  if (path.empty() && !key_exists(from)) return static_cast<LONG>(ERROR_KEY_DELETED);
  KeyId at = from;
  for (const auto &name : path) {
    Use q(statement("SELECT id FROM keys WHERE parent = ? AND fold = ?"));
    if (!q) return static_cast<LONG>(ERROR_CANTREAD);
    const int rc = q.bind(1, at).bind(2, folded(name)).step();
    if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (rc != SQLITE_ROW) return sql_error(rc);
    at = sqlite3_column_int64(q.get(), 0);
  }
  id = at;
  return 0;
}

LONG Hive::touch(KeyId key, std::uint64_t when) {
  Use u(statement("UPDATE keys SET written = ? WHERE id = ?"));
  if (!u) return static_cast<LONG>(ERROR_CANTWRITE);
  const int rc = u.bind(1, static_cast<std::int64_t>(when)).bind(2, key).step();
  if (rc != SQLITE_DONE) return sql_error(rc);
  // No row matched, so the key is gone. A row that already held this time would still count as
  // changed.
  return sqlite3_changes(db_) == 0 ? static_cast<LONG>(ERROR_KEY_DELETED) : 0;
}

LONG Hive::find_key(KeyId from, const std::vector<std::wstring> &path, KeyId &id) {
  std::lock_guard lock(mutex_);
  return find_locked(from, path, id);
}

// Makes the missing keys along the path in one transaction, so a failure halfway leaves none of
// them. `created` tells about the last name: for A\B\C with A present it goes false, true, true.
// An empty path gives `from` with `created` false.
LONG Hive::create_key(KeyId from, const std::vector<std::wstring> &path, KeyId &id, bool &created) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(true));
  const std::uint64_t now = filetime_now();
  auto body = [&]() -> LONG {
    // find_locked would report a missing child below a deleted key, and the insert would then
    // attach a new key to an id that no longer exists.
    if (!key_exists(from)) return static_cast<LONG>(ERROR_KEY_DELETED);
    KeyId at = from;
    created = false;
    for (const auto &name : path) {
      KeyId next = 0;
      const LONG rc = find_locked(at, {name}, next);
      if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
        Use ins(statement("INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)"));
        if (!ins) return static_cast<LONG>(ERROR_CANTWRITE);
        const int step = ins.bind(1, at).bind(2, utf8(name)).bind(3, folded(name)).bind(4, static_cast<std::int64_t>(now)).step();
        if (step != SQLITE_DONE) return sql_error(step);
        next = sqlite3_last_insert_rowid(db_);
        // Gaining a subkey changes the parent's last-write time.
        HIVE_TRY(touch(at, now));
        created = true;
      } else if (rc != 0) {
        return rc;
      } else {
        created = false;
      }
      at = next;
    }
    id = at;
    return 0;
  };
  const LONG rc = body();
  if (rc != 0) {
    rollback();
    return rc;
  }
  return commit();
}

// Removes children before the key itself. It opens no transaction, so the caller must be in a
// write transaction for the removal to be undone as a whole.
LONG Hive::delete_subtree(KeyId key) {
  std::vector<KeyId> children;
  {
    // The ids are collected and the query is reset before the recursion, which uses this same
    // cached statement.
    Use q(statement("SELECT id FROM keys WHERE parent = ?"));
    if (!q) return static_cast<LONG>(ERROR_CANTWRITE);
    q.bind(1, key);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) children.push_back(sqlite3_column_int64(q.get(), 0));
    if (rc != SQLITE_DONE) return sql_error(rc);
  }
  for (KeyId child : children) HIVE_TRY(delete_subtree(child));
  Use dv(statement("DELETE FROM vals WHERE key = ?"));
  if (!dv || dv.bind(1, key).step() != SQLITE_DONE) return static_cast<LONG>(ERROR_CANTWRITE);
  Use dk(statement("DELETE FROM keys WHERE id = ?"));
  if (!dk || dk.bind(1, key).step() != SQLITE_DONE) return static_cast<LONG>(ERROR_CANTWRITE);
  return 0;
}

LONG Hive::delete_key(KeyId from, const std::vector<std::wstring> &path) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(true));
  auto body = [&]() -> LONG {
    KeyId id = 0;
    HIVE_TRY(find_locked(from, path, id));
    // Reached with an empty path when `from` is the root.
    if (id == kRootKey) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    {
      Use q(statement("SELECT 1 FROM keys WHERE parent = ? LIMIT 1"));
      if (!q) return static_cast<LONG>(ERROR_CANTWRITE);
      if (q.bind(1, id).step() == SQLITE_ROW) return static_cast<LONG>(ERROR_ACCESS_DENIED);  // has subkeys
    }
    // Read while the row still exists, because the parent's time is updated after the deletion.
    KeyId parent = 0;
    {
      Use q(statement("SELECT parent FROM keys WHERE id = ?"));
      if (!q || q.bind(1, id).step() != SQLITE_ROW) return static_cast<LONG>(ERROR_KEY_DELETED);
      parent = sqlite3_column_int64(q.get(), 0);
    }
    // The key has no subkeys at this point, so this removes its values and its own row.
    HIVE_TRY(delete_subtree(id));
    return touch(parent, filetime_now());
  };
  const LONG rc = body();
  if (rc != 0) {
    rollback();
    return rc;
  }
  return commit();
}

LONG Hive::get_value(KeyId key, std::wstring_view name, Value &out) {
  std::lock_guard lock(mutex_);
  Use q(statement("SELECT name, type, data FROM vals WHERE key = ? AND fold = ?"));
  if (!q) return static_cast<LONG>(ERROR_CANTREAD);
  const int rc = q.bind(1, key).bind(2, folded(name)).step();
  // No row can mean a missing value or a missing key, and the second lookup tells them apart.
  if (rc == SQLITE_DONE) return key_exists(key) ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : static_cast<LONG>(ERROR_KEY_DELETED);
  if (rc != SQLITE_ROW) return sql_error(rc);
  out.name = column_text(q.get(), 0);
  out.type = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
  out.data = column_blob(q.get(), 2);
  return 0;
}

// Adds the value or overwrites the one whose name folds alike. The key is checked first because
// vals has no foreign key: the upsert would otherwise store a value for a deleted key.
LONG Hive::set_value(KeyId key, std::wstring_view name, DWORD type, const std::uint8_t *data, std::size_t size) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(true));
  auto body = [&]() -> LONG {
    // The value row carries the time, so that a value write changes one row only.
    if (!key_exists(key)) return static_cast<LONG>(ERROR_KEY_DELETED);
    Use up(statement(kUpsertValue));
    if (!up) return static_cast<LONG>(ERROR_CANTWRITE);
    const int rc = up.bind(1, key)
                       .bind(2, utf8(name))
                       .bind(3, folded(name))
                       .bind(4, type)
                       .bind_blob(5, data, size)
                       .bind(6, static_cast<std::int64_t>(filetime_now()))
                       .step();
    return rc == SQLITE_DONE ? 0 : sql_error(rc);
  };
  const LONG rc = body();
  if (rc != 0) {
    rollback();
    return rc;
  }
  return commit();
}

LONG Hive::delete_value(KeyId key, std::wstring_view name) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(true));
  auto body = [&]() -> LONG {
    Use d(statement("DELETE FROM vals WHERE key = ? AND fold = ?"));
    if (!d) return static_cast<LONG>(ERROR_CANTWRITE);
    const int rc = d.bind(1, key).bind(2, folded(name)).step();
    if (rc != SQLITE_DONE) return sql_error(rc);
    if (sqlite3_changes(db_) == 0) return key_exists(key) ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : static_cast<LONG>(ERROR_KEY_DELETED);
    // The value's time vanishes with its row, so the key's own time must take over. With a key
    // written at 100 and its value at 300, deletion at 400 would otherwise move the reported time
    // back to 100.
    return touch(key, filetime_now());
  };
  const LONG rc = body();
  if (rc != 0) {
    rollback();
    return rc;
  }
  return commit();
}

// The index is a position in folded-name order at the time of the call, so adding or deleting a
// sibling between calls can shift it.
LONG Hive::sub_key_at(KeyId key, DWORD index, std::wstring &name, std::uint64_t &written) {
  std::lock_guard lock(mutex_);
  Use q(statement("SELECT k.name, " HIVE_WRITTEN("k") " FROM keys k WHERE k.parent = ? ORDER BY k.fold LIMIT 1 OFFSET ?"));
  if (!q) return static_cast<LONG>(ERROR_CANTREAD);
  const int rc = q.bind(1, key).bind(2, static_cast<std::int64_t>(index)).step();
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return sql_error(rc);
  name = column_text(q.get(), 0);
  written = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 1));
  return 0;
}

LONG Hive::value_at(KeyId key, DWORD index, Value &out) {
  std::lock_guard lock(mutex_);
  // Ordering by id lists values in the order they were first set; overwriting one does not move
  // it.
  Use q(statement("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?"));
  if (!q) return static_cast<LONG>(ERROR_CANTREAD);
  const int rc = q.bind(1, key).bind(2, static_cast<std::int64_t>(index)).step();
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return sql_error(rc);
  out.name = column_text(q.get(), 0);
  out.type = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
  out.data = column_blob(q.get(), 2);
  return 0;
}

LONG Hive::stats(KeyId key, KeyStats &out) {
  std::lock_guard lock(mutex_);
  // The transaction gives the three queries one snapshot, so the counts and lengths agree even
  // while another process writes.
  HIVE_TRY(begin(false));
  auto body = [&]() -> LONG {
    {
      Use q(statement("SELECT " HIVE_WRITTEN("k") " FROM keys k WHERE k.id = ?"));
      // With two arguments max is SQLite's scalar function, so a missing key gives no row at all.
      if (!q || q.bind(1, key).step() != SQLITE_ROW) return static_cast<LONG>(ERROR_KEY_DELETED);
      out.written = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 0));
    }
    {
      // An aggregate gives one row even without subkeys, and coalesce turns the NULL maximum into
      // 0.
      Use q(statement("SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?"));
      if (!q || q.bind(1, key).step() != SQLITE_ROW) return static_cast<LONG>(ERROR_CANTREAD);
      out.sub_keys = static_cast<DWORD>(sqlite3_column_int64(q.get(), 0));
      out.max_sub_key_length = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
    }
    Use q(statement("SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) FROM vals WHERE key = ?"));
    if (!q || q.bind(1, key).step() != SQLITE_ROW) return static_cast<LONG>(ERROR_CANTREAD);
    out.values = static_cast<DWORD>(sqlite3_column_int64(q.get(), 0));
    out.max_value_name_length = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
    out.max_value_length = static_cast<DWORD>(sqlite3_column_int64(q.get(), 2));
    return 0;
  };
  const LONG rc = body();
  rollback();  // a read transaction: nothing to keep
  return rc;
}

// Needs the mutex and a read transaction from the caller. The name of `out` is left alone; each
// child gets its name from the loop below.
LONG Hive::read_tree_locked(KeyId key, Tree &out, int depth) {
  if (depth > kMaxDepth) return static_cast<LONG>(ERROR_CANTREAD);
  {
    Use q(statement("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id"));
    if (!q) return static_cast<LONG>(ERROR_CANTREAD);
    q.bind(1, key);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      out.values.push_back({column_text(q.get(), 0), static_cast<DWORD>(sqlite3_column_int64(q.get(), 1)), column_blob(q.get(), 2)});
    if (rc != SQLITE_DONE) return sql_error(rc);
  }
  // Both queries are finished before the recursion, since each level borrows the same cached
  // statements.
  std::vector<std::pair<KeyId, std::wstring>> children;
  {
    Use q(statement("SELECT id, name FROM keys WHERE parent = ? ORDER BY fold"));
    if (!q) return static_cast<LONG>(ERROR_CANTREAD);
    q.bind(1, key);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) children.emplace_back(sqlite3_column_int64(q.get(), 0), column_text(q.get(), 1));
    if (rc != SQLITE_DONE) return sql_error(rc);
  }
  for (auto &[id, name] : children) {
    Tree child;
    child.name = name;
    HIVE_TRY(read_tree_locked(id, child, depth + 1));
    out.sub_keys.push_back(std::move(child));
  }
  return 0;
}

LONG Hive::read_tree(KeyId key, Tree &out) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(false));
  LONG rc = key_exists(key) ? read_tree_locked(key, out, 0) : static_cast<LONG>(ERROR_KEY_DELETED);
  rollback();
  return rc;
}

// Merges the tree into the key: what is already there stays unless a name matches. replace_tree
// empties the key first to get an exact copy.
LONG Hive::write_tree_locked(KeyId key, const Tree &tree, std::uint64_t when, int depth) {
  if (depth > kMaxDepth) return static_cast<LONG>(ERROR_CANTWRITE);
  for (const auto &v : tree.values) {
    Use up(statement(kUpsertValue));
    if (!up) return static_cast<LONG>(ERROR_CANTWRITE);
    const int rc = up.bind(1, key)
                       .bind(2, utf8(v.name))
                       .bind(3, folded(v.name))
                       .bind(4, v.type)
                       .bind_blob(5, v.data.data(), v.data.size())
                       .bind(6, static_cast<std::int64_t>(when))
                       .step();
    if (rc != SQLITE_DONE) return sql_error(rc);
  }
  for (const auto &child : tree.sub_keys) {
    KeyId id = 0;
    // Two siblings in the tree may fold alike, such as Data and DATA. The second then finds the
    // first one's key and is merged into it, instead of breaking the unique index.
    const LONG found = find_locked(key, {child.name}, id);
    if (found == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
      Use ins(statement("INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)"));
      if (!ins) return static_cast<LONG>(ERROR_CANTWRITE);
      const int rc = ins.bind(1, key).bind(2, utf8(child.name)).bind(3, folded(child.name)).bind(4, static_cast<std::int64_t>(when)).step();
      if (rc != SQLITE_DONE) return sql_error(rc);
      id = sqlite3_last_insert_rowid(db_);
    } else if (found != 0) {
      return found;
    }
    HIVE_TRY(write_tree_locked(id, child, when, depth + 1));
  }
  return 0;
}

// The key's own row stays, so its id, name and parent are unchanged and handles on it still work.
// Old content goes and new content comes in one transaction, so a failure brings the old content
// back.
LONG Hive::replace_tree(KeyId key, const Tree &tree) {
  std::lock_guard lock(mutex_);
  HIVE_TRY(begin(true));
  auto body = [&]() -> LONG {
    if (!key_exists(key)) return static_cast<LONG>(ERROR_KEY_DELETED);
    std::vector<KeyId> children;
    {
      Use q(statement("SELECT id FROM keys WHERE parent = ?"));
      if (!q) return static_cast<LONG>(ERROR_CANTWRITE);
      q.bind(1, key);
      while (q.step() == SQLITE_ROW) children.push_back(sqlite3_column_int64(q.get(), 0));
    }
    for (KeyId child : children) HIVE_TRY(delete_subtree(child));
    Use dv(statement("DELETE FROM vals WHERE key = ?"));
    if (!dv || dv.bind(1, key).step() != SQLITE_DONE) return static_cast<LONG>(ERROR_CANTWRITE);
    // One time is used for the key and all that is written below it.
    const std::uint64_t now = filetime_now();
    HIVE_TRY(write_tree_locked(key, tree, now, 0));
    return touch(key, now);
  };
  const LONG rc = body();
  if (rc != 0) {
    rollback();
    return rc;
  }
  return commit();
}

LONG Hive::leave_wal() {
  std::lock_guard lock(mutex_);
  // Undoes the persistence set in open, so that SQLite may remove the -wal file. The journal mode
  // can be changed only outside a transaction.
  int persist = 0;
  sqlite3_file_control(db_, nullptr, SQLITE_FCNTL_PERSIST_WAL, &persist);
  const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : sql_error(rc);
}

// Climbs from the key to the root, putting each name in front. If B has id 5 and parent 2, and A
// has id 2 and parent 1, key 5 gives {B}, then {A, B}, and stops at 1. The root gives an empty
// list.
LONG Hive::key_path(KeyId key, std::vector<std::wstring> &out) {
  std::lock_guard lock(mutex_);
  out.clear();
  for (int depth = 0; key != kRootKey; ++depth) {
    // Ends the climb even if the parent links form a loop.
    if (depth > kMaxDepth) return static_cast<LONG>(ERROR_CANTREAD);
    Use q(statement("SELECT parent, name FROM keys WHERE id = ?"));
    if (!q || q.bind(1, key).step() != SQLITE_ROW) return static_cast<LONG>(ERROR_KEY_DELETED);
    out.insert(out.begin(), column_text(q.get(), 1));
    key = sqlite3_column_int64(q.get(), 0);
  }
  return 0;
}

}  // namespace hostkit::platform::registry
