// CDB's maintenance members: database and table catalogues, backup and restore.
#include <unistd.h>

#include <exception>
#include <vector>

#include <hostkit/db.h>
#include <hostkit/files.h>
#include <hostkit/registry.h>
#include <hostkit/text.h>

#include "db/maintenance_sql.h"
#include "platform/ado/backup_file.h"
#include "platform/ado/errors.h"
#include "platform/ado/objects.h"
#include "platform/ado/pg_tools.h"
#include "platform/ado/sqlserver_odbc.h"
#include "platform/files/folder.h"
#include "platform/files/system_root.h"
#include "platform/ui/service.h"

namespace {

namespace ado = hostkit::platform::ado;
namespace ui = hostkit::platform::ui;
using hostkit::db::Dialect;

// Answers whether databases and tables exist, and runs backup and restore for the kind of server
// behind a session. session_dialect picks the route: SQL Server does the work itself on one
// command, PostgreSQL goes through its dump and restore tools, and SQLite is copied through the
// connection. BackUpDataBase and RestoreDataBase open their own sessions and talk to the user in
// message boxes; RunBackup and RunRestore beneath them show nothing and report through an error
// text. The query and command helpers disconnect the session when they fail, so it cannot simply
// be used again afterwards.
constexpr const wchar_t *kCaption = L"系统提示";

int box(const wchar_t *text, UINT type) { return ui::service().message_box(nullptr, text, kCaption, type); }
int notice(const wchar_t *text) { return box(text, ui::kMbOk | ui::kMbIconInformation); }
int question(const wchar_t *text) { return box(text, ui::kMbOkCancel | ui::kMbIconQuestion); }

// Reaches behind the ADO interface to the concrete connection, which has the calls for bound
// queries and file copies. The result can be null, so each caller tests it.
ado::ConnectionImpl *own(CDB &session) { return ado::implementation(session.m_pConnection.GetInterfacePtr()); }

Dialect session_dialect(CDB &session) {
  ado::ConnectionImpl *c = own(session);
  if (!c) return Dialect::sqlserver;
  try {
    return hostkit::db::dialect_of(c->DbmsName());
  } catch (const _com_error &) {
    // SQL Server is the answer when the server cannot be asked. On a session without a connection
    // RunBackup and RunRestore then end in run, which reports that it is not connected.
    return Dialect::sqlserver;
  }
}

// Prefers the description given by the provider and falls back to the general message for the
// error code.
std::wstring text_of(const _com_error &e) {
  return e.Description().length() ? std::wstring(static_cast<const wchar_t *>(e.Description())) : std::wstring(e.ErrorMessage());
}

// The query with its "?" bound to the values, as the returning CDB::Open gives it: null (and the
// session disconnected) when it cannot be run.
_RecordsetPtr open_bound(CDB &session, const std::wstring &query, const std::vector<std::wstring> &values) {
  if (!session.m_bConnected) return nullptr;
  ado::ConnectionImpl *c = own(session);
  if (c) {
    try {
      // The values travel as parameters and not inside the SQL text, so a quote in a database name
      // needs no escaping.
      auto rows = c->Query(query, values);
      if (rows) return ado::make_recordset(std::move(rows), adOpenStatic, session.m_pConnection, query);
    } catch (const _com_error &) {
    } catch (const std::exception &) {
    }
  }
  // Reached alike without an implementation, without a result and after either kind of exception.
  session.ExitDatabase();
  return nullptr;
}

// Whether the query finds a row. A query that cannot be run throws _com_error(E_POINTER), as the
// recordset it did not give would.
int finds_row(CDB &session, const std::wstring &query, const std::wstring &value) {
  _RecordsetPtr rs = open_bound(session, query, {value});
  const int found = rs->GetadoEOF() ? 0 : 1;
  CDB::CloseRs_S(rs);
  return found;
}

// Runs the command on the session; a failure disconnects it, as CDB::Exec does.
bool run(CDB &session, const std::wstring &command, std::wstring &error) {
  ado::ConnectionImpl *c = own(session);
  if (!c || !session.m_bConnected) {
    error = L"the session is not connected";
    return false;
  }
  try {
    c->ExecuteDiscard(command.c_str());
    return true;
  } catch (const _com_error &e) {
    error = text_of(e);
  } catch (const std::exception &e) {
    error = hostkit::compat::from_utf8(e.what());
  }
  session.ExitDatabase();
  return false;
}

// The database is passed separately because the one to dump or restore need not be the one the
// session is logged in to. If the server text cannot be parsed, host and port keep the defaults of
// PgTarget.
ado::PgTarget pg_target(const DBSetting &s, const std::wstring &database) {
  ado::PgTarget t;
  ado::DataSource source;
  if (ado::parse_data_source(s.m_szServer, source)) {
    t.host = hostkit::compat::to_utf8(source.host);
    t.port = hostkit::compat::to_utf8(source.port);
  }
  t.user = hostkit::compat::to_utf8(s.m_szUID);
  t.password = hostkit::compat::to_utf8(s.m_szPwd);
  t.database = hostkit::compat::to_utf8(database);
  return t;
}

std::wstring wide(const std::string &text) { return hostkit::compat::from_utf8(text); }

}  // namespace

// --- catalogues ---

int CDB::IsExistDataBase(DBSetting setting, CString database) {
  CDB session(setting);
  // A server that cannot be reached gives 0, the same answer as a database that does not exist.
  if (!session.m_bConnected || !session.IsConOpen()) return 0;
  return finds_row(session, hostkit::db::database_query(session_dialect(session)), database.GetString());
}

int CDB::IsExitTbl(CString table) {
  if (!IsConOpen()) return 0;
  // For Access the table names are listed and compared here; the other servers look the name up in
  // their own catalogue.
  if (m_DBSetting.m_DBType == DBTypeAccess) {
    CStringArray tables;
    GetAccessTbls(tables);
    for (INT_PTR i = 0; i < tables.GetSize(); ++i)
      if (tables[i] == table) return 1;
    return 0;
  }
  return finds_row(*this, hostkit::db::table_query(session_dialect(*this)), table.GetString());
}

// Appends to the array and returns its whole size: with two names already in it and five schema
// rows the result is 7. An error part way keeps the names read so far.
int CDB::GetAccessTbls(CStringArray &tables) {
  if (!IsConOpen()) return static_cast<int>(tables.GetSize());
  _RecordsetPtr rs;
  try {
    rs = m_pConnection->OpenSchema(adSchemaTables);
    for (; !rs->GetadoEOF(); rs->MoveNext()) tables.Add(CPubFuncString::GetFieldString(rs, L"TABLE_NAME"));
  } catch (const _com_error &) {
  }
  // Closing has its own try, so that an error here does not lose the names already collected.
  try {
    CloseRs_S(rs);
  } catch (const _com_error &) {
  }
  return static_cast<int>(tables.GetSize());
}

int CDB::VerifySQLSERVER() {
  int result = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", 0, 0x20019, &key) == ERROR_SUCCESS) {
    // The list as stored (UTF-16LE), at most 80 bytes; its first name is compared.
    BYTE buffer[80] = {};
    DWORD size = sizeof buffer, type = 0;
    // size goes in as the capacity in bytes and comes back as the bytes stored. The default
    // instance alone takes 26: eleven letters and two terminators of two bytes each. A list over
    // 80 bytes makes the query fail, and the file test below then decides.
    if (RegQueryValueExW(key, L"InstalledInstances", nullptr, &type, buffer, &size) == ERROR_SUCCESS &&
        hostkit::compat::from_utf16le(buffer, size, true) == L"MSSQLSERVER")
      result = 1;
    RegCloseKey(key);
  }
  // SQL Server for Linux has one instance, the default one, installed as /opt/mssql/bin/sqlservr.
  if (!result && hostkit::platform::files::can_execute(hostkit::platform::files::system_file("/opt/mssql/bin/sqlservr"))) result = 1;
  return result;
}

// --- backup and restore ---

namespace hostkit::db {

// SQL Server writes the file itself and gets the path as given. For the others the file is made on
// this machine: BackupFile opens a temporary, the dialect's branch fills it, and commit finishes
// the job only if every step before it succeeded.
bool RunBackup(CDB &session, const std::wstring &file, const std::wstring &database, int mode, std::wstring &error) {
  const Dialect dialect = session_dialect(session);
  if (dialect == Dialect::sqlserver) {
    const std::wstring command = sqlserver_backup(database, file, mode);
    // An empty command is how sqlserver_backup refuses a mode, so nothing is sent to the server.
    if (command.empty()) {
      error = L"no backup mode " + std::to_wstring(mode) + L" (0 keeps earlier backups, 1 replaces them)";
      return false;
    }
    return run(session, command, error);
  }
  if (mode != 0 && mode != 1) {
    error = L"no backup mode " + std::to_wstring(mode) + L" (0 keeps an existing file, 1 replaces it)";
    return false;
  }
  const std::string native = compat::to_native_path(file.c_str());
  // A backup file of these servers holds one backup: keeping earlier ones means not touching it.
  if (mode == 0 && platform::ado::path_exists(native)) {
    error = file + L" exists, and a backup file holds one backup (mode 1 replaces it)";
    return false;
  }
  std::string message;
  auto backup = platform::ado::BackupFile::begin(native, message);
  bool ok = backup.has_value();
  if (ok && dialect == Dialect::postgresql) {
    ok = platform::ado::pg_dump_to(pg_target(session.m_DBSetting, database), backup->fd(), message);
  } else if (ok) {
    // The temporary is closed first because CopyToFile is given its path, whereas the PostgreSQL
    // dump writes to the open descriptor.
    ok = backup->close(message);
    ado::ConnectionImpl *c = own(session);
    try {
      if (ok && c) c->CopyToFile(database, backup->temporary());
      ok = ok && c;
    } catch (const _com_error &e) {
      ok = false;
      message = compat::to_utf8(text_of(e));
    }
  }
  // The rule of mode 0 is handed on to commit because a file can appear under that name after the
  // check above, while the dump is running.
  if (ok) ok = backup->commit(mode == 0, message);
  if (!ok) error = wide(message);
  return ok;
}

bool RunRestore(CDB &session, const std::wstring &file, const std::wstring &database, bool replace, std::wstring &error) {
  const Dialect dialect = session_dialect(session);
  // SQL Server reads the file and applies replace on its own, so the checks below serve only the
  // other dialects.
  if (dialect == Dialect::sqlserver) return run(session, sqlserver_restore(database, file, replace), error);
  const std::string native = compat::to_native_path(file.c_str());
  // Tested before anything else, so that a mistyped path cannot cost an existing database.
  if (!platform::ado::path_exists(native)) {
    error = file + L": no such backup file";
    return false;
  }
  int exists = 0;
  try {
    exists = finds_row(session, database_query(dialect), database);
  } catch (const _com_error &e) {
    error = L"the server's catalogue cannot be read";
    return false;
  }
  if (exists && !replace) {
    error = L"the database " + database + L" exists (restore with replace to overwrite it)";
    return false;
  }
  if (dialect == Dialect::sqlite) {
    // SQLite is copied over in place, so the database must be there already. A restore therefore
    // gets past this point only with exists 1 and replace true: exists 0 stops here, and exists 1
    // without replace stopped above.
    if (!exists) {
      error = L"the file has no database " + database + L" to restore into";
      return false;
    }
    ado::ConnectionImpl *c = own(session);
    try {
      if (c) c->CopyFromFile(database, native);
      return c != nullptr;
    } catch (const _com_error &e) {
      error = text_of(e);
      return false;
    }
  }
  // PostgreSQL: an existing database is dropped (which fails while it is in use) and made anew.
  if (exists && !run(session, L"DROP DATABASE " + double_quoted(database), error)) return false;
  // The name goes in as a quoted identifier because CREATE DATABASE takes no bound parameters. The
  // old database is gone by now, so a failure from here on does not bring it back.
  if (!run(session, L"CREATE DATABASE " + double_quoted(database), error)) return false;
  std::string message;
  if (!platform::ado::pg_restore_from(pg_target(session.m_DBSetting, database), native, message)) {
    error = wide(message);
    return false;
  }
  return true;
}

}  // namespace hostkit::db

// Checks through one session and backs up through another. An unreachable server already makes the
// first check answer 0, so the user is told that the database does not exist; the connection
// message appears when only the second login fails.
int CDB::BackUpDataBase(DBSetting setting, CString file, CString database, int mode) {
  if (!IsExistDataBase(setting, database)) {
    notice(L"数据库不存在！");
    return 0;
  }
  CDB session(setting);
  if (!session.IsConOpen()) {
    notice(L"数据库连接失败!");
    return 0;
  }
  // The reason for a failure stays in this string and the box shows a fixed text; code that needs
  // the reason calls RunBackup directly.
  std::wstring error;
  if (hostkit::db::RunBackup(session, file.GetString(), database.GetString(), mode, error)) {
    notice(L"数据库备份成功！");
    return 1;
  }
  notice(L"数据库备份失败！");
  return 0;
}

int CDB::RestoreDataBase(DBSetting setting, CString file, CString database) {
  const int exists = IsExistDataBase(setting, database);
  CDB session(setting);
  // exists is 0 for an unreachable server too, so the connection is tested before that answer is
  // used.
  if (!session.m_bConnected || !session.IsConOpen()) {
    notice(L"数据库连接失败！");
    return 0;
  }
  if (!CPubFuncFile::FindFile(file)) {
    question(L"数据库备份文件不存在？");
    return 0;
  }
  // Only an explicit OK replaces a database: a box that cannot be shown answers 0, a Cancel.
  if (exists && question(L"确定要覆盖现有的数据库？") != ui::kIdOk) return 0;
  std::wstring error;
  // exists doubles as the permission to replace: it is 1 here only after the user pressed OK. With
  // 0, a PostgreSQL database created in the meantime is refused and not overwritten.
  if (hostkit::db::RunRestore(session, file.GetString(), database.GetString(), exists != 0, error)) {
    CMyUsing::Msg(L"数据库还原成功！");
    return 1;
  }
  CMyUsing::Msg(L"数据库还原失败！\n请检查数据库是否被使用！");
  return 0;
}
