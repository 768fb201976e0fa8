#pragma once
// Database access: the settings record (DBSetting, DBType) and its INI persistence (CMyUsing),
// and the ADO session CDB. The COM and ADO types it speaks in are in <hostkit/ado.h>.
//
// Kinds of database: DBTypeSQLServer goes through the SQL Server provider (unixODBC and the ODBC
// driver of the setting `sqlserver_driver`, FreeTDS by default); DBTypeAccess opens an existing
// SQLite database file (the Jet provider), whose password, when it has one, was set by
// `hostkit db create` or hostkit::db::CreateDatabaseFile.
#include <string>

#include <hostkit/ado.h>
#include <hostkit/compat.h>

// The kind of database, stored as a 32-bit signed integer; other values are kept as they are
// (no connection string is built for them, so they never connect).
enum DBType : std::int32_t { DBTypeSQLServer = 1, DBTypeAccess = 2 };

// The settings of one database: kind, server (for Access the database file's path), user,
// password and database name (SQL Server's initial catalog). Plain data: copied and compared
// by value. Each text holds at most 259 characters; a longer text given to a setter or to
// SetInfo is cut to its first 259.
class HOSTKIT_API DBSetting {
 public:
  static constexpr int kTextCapacity = 260;

  // Type DBTypeAccess, server ".", the other texts empty.
  DBSetting();
  DBSetting(const DBSetting &other) = default;
  // Copies every field and answers a copy of the record as assigned.
  DBSetting operator=(DBSetting const &other);
  // Copies every field from the record (not null).
  void CopyFrom(DBSetting *other);

  // 1 when server, user, password and database name are equal (letter case counts); the type is
  // not compared.
  int operator==(DBSetting other);
  // 1 when the types and the four texts are equal.
  int IsSame(DBSetting *other);

  void SetDBServer(const wchar_t *server);
  void SetDBUID(const wchar_t *user);
  void SetDBPwd(const wchar_t *password);
  void SetDBName(const wchar_t *database);
  void SetDBType(DBType type);
  DBType GetDBType();
  // Note the order: server, database name, user, password, type.
  void SetInfo(const wchar_t *server, const wchar_t *database, const wchar_t *user, const wchar_t *password, DBType type);

  DBType m_DBType;
  wchar_t m_szServer[kTextCapacity];
  wchar_t m_szUID[kTextCapacity];
  wchar_t m_szPwd[kTextCapacity];
  wchar_t m_szDBName[kTextCapacity];
};
static_assert(sizeof(DBSetting) == 4 + 4 * 260 * sizeof(wchar_t), "DBSetting is the type and four texts of 260 characters");

class HOSTKIT_API CMyUsing {
 public:
  CMyUsing() {}
  ~CMyUsing() {}
  CMyUsing &operator=(const CMyUsing &) { return *this; }

  // Writes the record into the "DBSetting" section of the INI file: ServerName, UserName,
  // Password (protected, never in the clear), DBType, DatabaseName. 1 when all five writes
  // succeeded.
  static int SaveDBSet(CString path, DBSetting setting);
  // Reads the section; what is missing takes the defaults: server "127.0.0.1", user "sa", empty
  // password, type 1, database "master". A protected password that cannot be recovered (sealed
  // on another machine, or by another user's key) reads as empty; a plain password is taken as
  // it stands. Texts longer than 259 characters are cut.
  static DBSetting GetDBSet(CString path);
  // An information box ("系统提示", OK); the button pressed (1), or 0 when no box can be shown.
  static int Msg(CString text);
};

// One database session: a connection opened from a DBSetting. Statement failures give 0 or a
// null recordset and close the connection (the session is disconnected until InitDataBase).
// Copies share the connection. A session is used by one thread at a time.
class HOSTKIT_API CDB {
 public:
  CDB();
  explicit CDB(DBSetting setting);  // connects
  explicit CDB(DBSetting *setting);  // connects
  CDB(CDB const &other);
  CDB &operator=(CDB const &other);
  // Disconnects; undoes the COM initialisation this session made, if it made it on this thread.
  ~CDB();

  // ExitDatabase, then with a non-zero flag deletes the session (made with new).
  void Destroy(int delete_self);
  // Forgets the connection without closing it.
  void Reset();
  // Takes the settings when the pointer is not null (a DBSetting *), then InitDataBase.
  int CreateObj(void *setting);

  DBSetting GetDBSetting();
  void SetDBSet(DBSetting &setting);
  void SetDBSet(DBSetting *setting);
  // 1 when a connection with these settings can be opened (it is closed again).
  static int IsDBSettingOK(DBSetting *setting);

  // Initialises COM on the calling thread and connects: 1 on success, 0 on any failure.
  int InitDataBase();
  void ExitDatabase();
  // 0 when disconnected, else whether the connection's state is open; a failed state query
  // throws _com_error.
  int IsConOpen();

  // Opens the query into the recordset (a new one when it is null; an open one fails). 1 or 0.
  int Open(_RecordsetPtr &recordset, const wchar_t *query);
  // The query's recordset, or null.
  _RecordsetPtr Open(const wchar_t *const query);
  // Runs the command (options: ADO execute options, 1 = command text); rows it returns are
  // dropped. 1 or 0.
  int Exec(const wchar_t *const command, long options);
  // Closes an open recordset and keeps the reference; a null one is left alone. Errors throw.
  void CloseRs(_RecordsetPtr &recordset);
  static void CloseRs_S(_RecordsetPtr &recordset);
  // Discards the error.
  static void PopDBError(_com_error error);

  _ConnectionPtr m_pConnection;
  int m_bConnected;
  DBSetting m_DBSetting;

 private:
  std::uint64_t com_thread_;  // the thread on which this session holds a COM initialisation, or 0
};

namespace hostkit::db {

// The ADO connection string of the settings: the SQL Server or Jet provider's form, every value
// quoted by the connection-string rules when it holds ";", quotes or edge spaces; empty for
// other types. It holds the password: keep it no longer than needed.
HOSTKIT_API std::wstring ConnectionString(const DBSetting &setting);

// Creates a new, empty SQLite database file for the Jet kind (mode 0600), with a database
// password when one is given. Fails (false, with a message) when the file exists.
HOSTKIT_API bool CreateDatabaseFile(const std::wstring &path, const std::wstring &password, std::string &error);

}  // namespace hostkit::db
