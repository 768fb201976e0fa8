// The ADO connection strings of the two kinds of database.
#include <hostkit/db.h>

#include "platform/ado/backend.h"
#include "platform/ado/connection_string.h"

namespace hostkit::db {

// Turns a DBSetting into the semicolon-separated text that ADO connects with, the provider chosen
// by m_DBType. Every field passes through oledb_quote, since a raw semicolon would end its value
// early. A type other than the two gives an empty string.
std::wstring ConnectionString(const DBSetting &s) {
  using platform::ado::oledb_quote;
  switch (s.m_DBType) {
    case DBTypeSQLServer:
      return L"Provider=SQLOLEDB.1;Password=" + oledb_quote(s.m_szPwd) + L";Persist Security Info=True;User ID=" + oledb_quote(s.m_szUID) +
             L";Initial Catalog=" + oledb_quote(s.m_szDBName) + L";Data Source=" + oledb_quote(s.m_szServer);
    case DBTypeAccess:
      // Here m_szServer holds the path of the database file, and m_szDBName is not used.
      return L"Provider=Microsoft.Jet.OLEDB.4.0;\tData Source=" + oledb_quote(s.m_szServer) + L";User ID=" + oledb_quote(s.m_szUID) +
             L";Jet OleDb:Database Password=" + oledb_quote(s.m_szPwd);
    default:
      return std::wstring();
  }
}

bool CreateDatabaseFile(const std::wstring &path, const std::wstring &password, std::string &error) {
  return platform::ado::create_sqlite_database(path, password, error);
}

}  // namespace hostkit::db
