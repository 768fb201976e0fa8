/*
 * Builds the SQL text that finds databases and tables and the text of SQL Server's backup and
 * restore commands. dialect_of turns a product name into the Dialect that the two query functions
 * switch on. Those queries take the name as a bound parameter, while BACKUP and RESTORE carry the
 * database name and file path in their own text, so both pass through the quoting helpers first.
 */
#include "db/maintenance_sql.h"

#include "platform/ado/text_rules.h"

namespace hostkit::db {
using platform::ado::enclosed;

Dialect dialect_of(std::wstring_view name) {
  // A case-sensitive match anywhere in the name: words around "SQLite" do no harm, but "sqlite"
  // falls through to SQL Server.
  if (name.find(L"PostgreSQL") != std::wstring_view::npos) return Dialect::postgresql;
  if (name.find(L"SQLite") != std::wstring_view::npos) return Dialect::sqlite;
  return Dialect::sqlserver;
}

std::wstring bracketed(std::wstring_view name) { return enclosed(name, L'[', L']'); }
std::wstring double_quoted(std::wstring_view name) { return enclosed(name, L'"', L'"'); }
std::wstring unicode_literal(std::wstring_view text) { return L"N" + enclosed(text, L'\'', L'\''); }

std::wstring database_query(Dialect dialect) {
  switch (dialect) {
    case Dialect::postgresql: return L"SELECT datname FROM pg_database WHERE datname = ?";
    case Dialect::sqlite: return L"SELECT name FROM pragma_database_list WHERE name = ?";
    case Dialect::sqlserver: break;
  }
  return L"SELECT name FROM master..sysdatabases WHERE name = ?";
}

std::wstring table_query(Dialect dialect) {
  switch (dialect) {
    case Dialect::postgresql:
      // current_schemas(false) leaves out the implicitly searched system schemas, so a catalogue
      // table of the same name is not found.
      return L"SELECT table_name FROM information_schema.tables WHERE table_name = ? AND table_type = 'BASE TABLE' "
             L"AND table_schema = ANY (current_schemas(false))";
    case Dialect::sqlite: return L"SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?";
    case Dialect::sqlserver: break;
  }
  return L"SELECT name FROM sysobjects WHERE name = ? AND type = 'U'";
}

std::wstring sqlserver_backup(std::wstring_view database, std::wstring_view file, int mode) {
  if (mode != 0 && mode != 1) return std::wstring();
  std::wstring out = L"BACKUP DATABASE " + bracketed(database) + L" TO DISK = " + unicode_literal(file);
  if (mode == 1) out += L" WITH INIT";
  return out;
}

std::wstring sqlserver_restore(std::wstring_view database, std::wstring_view file, bool replace) {
  std::wstring out = L"RESTORE DATABASE " + bracketed(database) + L" FROM DISK = " + unicode_literal(file);
  if (replace) out += L" WITH REPLACE";
  return out;
}

}  // namespace hostkit::db
