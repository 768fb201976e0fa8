/*
 * Keeps a password verifier in a SQLite database and checks passwords against it. Storing derives
 * the verifier from a fresh random salt and swaps the table's content inside one transaction.
 * Checking reads the row back, repeats the derivation with the row's own salt and iteration count,
 * and compares the results. Matches go into a short process-wide list under a mutex, which later
 * checks consult before they derive anything.
 */
#include "platform/ado/jet_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include <hostkit/compat/utf.h>

namespace hostkit::platform::ado {
namespace {

constexpr const char *kKdf = "pbkdf2-sha256";
using Digest = std::array<unsigned char, 32>;

// Fills all 32 bytes of out. The password goes in by length, so a zero character inside it counts
// like any other.
bool derive(const std::string &password, const std::vector<unsigned char> &salt, int iterations, Digest &out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                           iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1;
}

// Verifiers already matched in this process: (stored verifier, digest of the password).
struct Accepted {
  // Part of the match, so an entry stops applying once a new password is stored: the new salt
  // gives another verifier.
  std::vector<unsigned char> verifier;
  Digest password_digest;
};
// Guards g_accepted, which sessions on different threads share.
std::mutex g_accepted_mutex;
std::deque<Accepted> g_accepted;

Digest sha256(const std::string &text) {
  Digest d{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), d.data(), &length, EVP_sha256(), nullptr);
  return d;
}

// Finalizes on every return path; SQLite ignores a null statement, so a failed prepare needs no
// special case.
struct Statement {
  sqlite3_stmt *s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

// Copies the bytes, because SQLite's pointer ends with the next step or the finalize. A NULL or
// zero-length blob comes back as an empty vector.
std::vector<unsigned char> blob(sqlite3_stmt *s, int column) {
  const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(s, column));
  const int size = sqlite3_column_bytes(s, column);
  return data ? std::vector<unsigned char>(data, data + size) : std::vector<unsigned char>();
}

}  // namespace

PasswordCheck check_password(sqlite3 *db, std::wstring_view password) {
  Statement exists;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &exists.s, nullptr) != SQLITE_OK)
    return PasswordCheck::unreadable;
  // The other SQL texts spell this table name out, so a change to the constant must be made there
  // too.
  sqlite3_bind_text(exists.s, 1, kPasswordTable, -1, SQLITE_STATIC);
  const int found = sqlite3_step(exists.s);
  if (found == SQLITE_DONE) return PasswordCheck::no_password;
  if (found != SQLITE_ROW) return PasswordCheck::unreadable;

  Statement row;
  if (sqlite3_prepare_v2(db, "SELECT kdf, iterations, salt, verifier FROM hostkit_password LIMIT 1", -1, &row.s, nullptr) != SQLITE_OK)
    return PasswordCheck::unreadable;
  const int rc = sqlite3_step(row.s);
  if (rc == SQLITE_DONE) return PasswordCheck::no_password;
  if (rc != SQLITE_ROW) return PasswordCheck::unreadable;
  const char *kdf = reinterpret_cast<const char *>(sqlite3_column_text(row.s, 0));
  const int iterations = sqlite3_column_int(row.s, 1);
  const std::vector<unsigned char> salt = blob(row.s, 2), verifier = blob(row.s, 3);
  // The size test must come before the comparison below, which reads 32 bytes from the verifier
  // whatever its length.
  if (!kdf || std::string_view(kdf) != kKdf || iterations < 1 || salt.empty() || verifier.size() != Digest().size())
    return PasswordCheck::unreadable;
  // store_password writes no verifier for an empty password, so none can match here and the
  // derivation is spared.
  if (password.empty()) return PasswordCheck::refused;

  std::string utf8 = hostkit::compat::to_utf8(password);
  const Digest digest = sha256(utf8);
  {
    // The lock covers the search only, so a slow derivation does not hold up other threads. Two
    // threads may therefore derive the same password at once and both add it, which costs only a
    // place in the list.
    std::lock_guard<std::mutex> lock(g_accepted_mutex);
    for (const auto &a : g_accepted)
      if (a.verifier == verifier && CRYPTO_memcmp(a.password_digest.data(), digest.data(), digest.size()) == 0)
        return PasswordCheck::accepted;
  }
  Digest derived{};
  // Uses the iteration count of the row, not kPasswordIterations, so verifiers stored with another
  // count can still be checked.
  const bool ok = derive(utf8, salt, iterations, derived);
  OPENSSL_cleanse(utf8.data(), utf8.size());
  if (!ok) return PasswordCheck::unreadable;
  if (CRYPTO_memcmp(derived.data(), verifier.data(), derived.size()) != 0) return PasswordCheck::refused;
  std::lock_guard<std::mutex> lock(g_accepted_mutex);
  g_accepted.push_back({verifier, digest});
  // Drops the oldest entry beyond 32; that password is simply derived again at its next check.
  if (g_accepted.size() > 32) g_accepted.pop_front();
  return PasswordCheck::accepted;
}

// Call it outside a transaction: SQLite does not nest BEGIN, and the ROLLBACK on failure would end
// the caller's transaction.
bool store_password(sqlite3 *db, std::wstring_view password, std::string &error) {
  auto fail = [&](const char *what) {
    // The message is read before the ROLLBACK, which would replace it.
    error = std::string(what) + ": " + sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  // IMMEDIATE takes the write lock at the start. The drop belongs to the same transaction as the
  // insert, so a failure further down brings the old verifier back.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE; DROP TABLE IF EXISTS hostkit_password", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("cannot remove the old password");
  // With an empty password only the drop is committed, and check_password then finds no table.
  if (!password.empty()) {
    std::vector<unsigned char> salt(16);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
      // Neither this failure nor that of the derivation comes from SQLite, so they set their own
      // text instead of using fail.
      error = "no random bytes for the salt";
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    std::string utf8 = hostkit::compat::to_utf8(password);
    Digest verifier{};
    const bool ok = derive(utf8, salt, kPasswordIterations, verifier);
    OPENSSL_cleanse(utf8.data(), utf8.size());
    if (!ok) {
      error = "the key derivation failed";
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    if (sqlite3_exec(db,
                     "CREATE TABLE hostkit_password (kdf TEXT NOT NULL, iterations INTEGER NOT NULL, salt BLOB NOT NULL, "
                     "verifier BLOB NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail("cannot store the password");
    // Finalized at the end of this block, before the COMMIT.
    Statement insert;
    if (sqlite3_prepare_v2(db, "INSERT INTO hostkit_password VALUES (?1, ?2, ?3, ?4)", -1, &insert.s, nullptr) != SQLITE_OK)
      return fail("cannot store the password");
    sqlite3_bind_text(insert.s, 1, kKdf, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert.s, 2, kPasswordIterations);
    sqlite3_bind_blob(insert.s, 3, salt.data(), static_cast<int>(salt.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert.s, 4, verifier.data(), static_cast<int>(verifier.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.s) != SQLITE_DONE) return fail("cannot store the password");
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot store the password");
  return true;
}

}  // namespace hostkit::platform::ado
