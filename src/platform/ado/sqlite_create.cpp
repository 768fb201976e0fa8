// New SQLite database files for the Jet kind.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <hostkit/compat/utf.h>

#include "platform/ado/backend.h"
#include "platform/ado/jet_password.h"

namespace hostkit::platform::ado {

bool create_sqlite_database(const std::wstring &path, std::wstring_view password, std::string &error) {
  const std::string native = hostkit::compat::to_native_path(path.c_str());
  if (native.empty()) {
    error = "no file name";
    return false;
  }
  // Exclusive creation: an existing file (or a link in its place) is never touched.
  const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = native + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (!ok) error = native + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
  // An empty file is a database already; the user version makes SQLite write its header.
  if (ok && sqlite3_exec(db, "PRAGMA user_version = 1; PRAGMA user_version = 0", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = native + ": " + sqlite3_errmsg(db);
    ok = false;
  }
  if (ok && !password.empty()) ok = store_password(db, password, error);
  sqlite3_close_v2(db);
  if (!ok) ::unlink(native.c_str());
  return ok;
}

}  // namespace hostkit::platform::ado
