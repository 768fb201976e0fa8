// DBSetting: the settings record of one database.
#include <cwchar>

#include <hostkit/db.h>

namespace {

// Copies at most 259 characters and the terminator.
void copy_text(wchar_t (&field)[DBSetting::kTextCapacity], const wchar_t *text) {
  std::size_t n = 0;
  // The test on n + 1 keeps the last element for the terminator, so longer text is cut without
  // notice. A null text gives an empty field.
  if (text)
    for (; n + 1 < DBSetting::kTextCapacity && text[n]; ++n) field[n] = text[n];
  field[n] = 0;
}

bool same_text(const wchar_t *a, const wchar_t *b) { return std::wcscmp(a, b) == 0; }

}  // namespace

// The empty braces zero the whole arrays, which matters because CopyFrom reads every element and
// not just those up to the terminator.
DBSetting::DBSetting() : m_DBType(DBTypeAccess), m_szServer{}, m_szUID{}, m_szPwd{}, m_szDBName{} { copy_text(m_szServer, L"."); }

// Returns a copy, not a reference: in (a = b).SetDBName(x) the name changes on a temporary and a
// keeps that of b.
DBSetting DBSetting::operator=(DBSetting const &other) {
  CopyFrom(const_cast<DBSetting *>(&other));
  return *this;
}

void DBSetting::CopyFrom(DBSetting *other) {
  // Copying onto itself is skipped because wmemcpy does not allow overlapping ranges.
  if (other == this) return;
  m_DBType = other->m_DBType;
  std::wmemcpy(m_szServer, other->m_szServer, kTextCapacity);
  std::wmemcpy(m_szUID, other->m_szUID, kTextCapacity);
  std::wmemcpy(m_szPwd, other->m_szPwd, kTextCapacity);
  std::wmemcpy(m_szDBName, other->m_szDBName, kTextCapacity);
}

// Compares the four texts only: records that differ just in type are equal here, while IsSame
// tells them apart.
int DBSetting::operator==(DBSetting other) {
  return same_text(m_szServer, other.m_szServer) && same_text(m_szUID, other.m_szUID) && same_text(m_szPwd, other.m_szPwd) &&
         same_text(m_szDBName, other.m_szDBName);
}

// Case counts, so "SA" and "sa" are different users. The connection pool relies on a 1 from here
// to keep its sessions.
int DBSetting::IsSame(DBSetting *other) {
  if (m_DBType != other->m_DBType) return 0;
  if (!same_text(m_szServer, other->m_szServer)) return 0;
  if (!same_text(m_szUID, other->m_szUID)) return 0;
  if (!same_text(m_szPwd, other->m_szPwd)) return 0;
  return same_text(m_szDBName, other->m_szDBName) ? 1 : 0;
}

void DBSetting::SetDBServer(const wchar_t *server) { copy_text(m_szServer, server); }
void DBSetting::SetDBUID(const wchar_t *user) { copy_text(m_szUID, user); }
void DBSetting::SetDBPwd(const wchar_t *password) { copy_text(m_szPwd, password); }
void DBSetting::SetDBName(const wchar_t *database) { copy_text(m_szDBName, database); }
void DBSetting::SetDBType(DBType type) { m_DBType = type; }
DBType DBSetting::GetDBType() { return m_DBType; }

void DBSetting::SetInfo(const wchar_t *server, const wchar_t *database, const wchar_t *user, const wchar_t *password, DBType type) {
  SetDBServer(server);
  SetDBName(database);
  SetDBUID(user);
  SetDBPwd(password);
  SetDBType(type);
}
