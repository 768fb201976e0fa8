#pragma once
// The database password of a file database: a salted PBKDF2-HMAC-SHA256 verifier kept in the
// table hostkit_password of the file (one row: kdf, iterations, salt, verifier). The password
// guards the open only; the data itself is not encrypted, so the file's mode decides who can
// read it.
#include <string>
#include <string_view>

struct sqlite3;

namespace hostkit::platform::ado {

constexpr const char *kPasswordTable = "hostkit_password";
constexpr int kPasswordIterations = 200000;

enum class PasswordCheck { no_password, accepted, refused, unreadable };

// Whether the password opens the database (no_password: the file keeps no verifier, every
// password opens it). Successful checks are remembered for the process, so a pool of sessions
// pays the key derivation once.
PasswordCheck check_password(sqlite3 *db, std::wstring_view password);

// Stores a new verifier for the password, replacing any earlier one; an empty password removes
// the verifier. false (with SQLite's message) on failure.
bool store_password(sqlite3 *db, std::wstring_view password, std::string &error);

}  // namespace hostkit::platform::ado
