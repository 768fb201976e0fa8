#pragma once
// The statements of the maintenance functions for each kind of server the session reaches.
#include <string>
#include <string_view>

namespace hostkit::db {

enum class Dialect { sqlserver, postgresql, sqlite };

// From the server's product name (SQL_DBMS_NAME); SQL Server's statements for any unknown name.
Dialect dialect_of(std::wstring_view dbms_name);

// "[name]" with every "]" doubled.
std::wstring bracketed(std::wstring_view name);
// "\"name\"" with every "\"" doubled.
std::wstring double_quoted(std::wstring_view name);
// "N'text'" with every "'" doubled.
std::wstring unicode_literal(std::wstring_view text);

// The queries that find a database or a user table; the name is the one "?" parameter.
std::wstring database_query(Dialect dialect);
std::wstring table_query(Dialect dialect);

// SQL Server's BACKUP (mode 1 adds WITH INIT, mode 0 nothing; other modes: empty, no command)
// and RESTORE (WITH REPLACE when replace).
std::wstring sqlserver_backup(std::wstring_view database, std::wstring_view file, int mode);
std::wstring sqlserver_restore(std::wstring_view database, std::wstring_view file, bool replace);

}  // namespace hostkit::db
