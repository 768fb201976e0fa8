// Statements per second through the session (CDB::Exec, CDB::Open) against plain ODBC calls on
// the same PostgreSQL server (psqlODBC), and through CDB on a SQLite file against plain
// libsqlite3. The server is a throwaway cluster that this program starts and stops.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include <hostkit/db.h>

#include "db_support/odbc_direct.h"
#include "support/postgres.h"
#include "support/temp_dir.h"

namespace {

using hostkit::bench::DirectOdbc;
using hostkit::test::PostgresServer;

// Updates one row by primary key, so the cost is mostly the round trip and the commit, not the
// search.
constexpr const wchar_t *kExec = L"UPDATE bench_counter SET n = n + 1 WHERE id = 1";
constexpr const wchar_t *kQuery = L"SELECT id, name FROM bench_rows ORDER BY id";

// Member order matters: the server starts first and, as members are destroyed in reverse, stops
// last. The driver variable is set in the constructor body, because its value comes from the
// running server, and before any CDB is made from setting.
struct Pg {
  PostgresServer server;
  std::unique_ptr<hostkit::test::ScopedEnv> driver;
  DBSetting setting;

  Pg() {
    driver = std::make_unique<hostkit::test::ScopedEnv>("HOSTKIT_SQLSERVER_DRIVER", server.odbc_driver());
    // bench_rows gets ids 1 to 10 with names 'row 1' to 'row 10', so each query returns 10 rows of
    // 2 columns.
    server.psql("CREATE TABLE bench_counter (id int PRIMARY KEY, n bigint); INSERT INTO bench_counter VALUES (1, 0);"
                "CREATE TABLE bench_rows (id int PRIMARY KEY, name varchar(40));"
                "INSERT INTO bench_rows SELECT g, 'row ' || g FROM generate_series(1, 10) g;");
    setting.SetInfo(hostkit::compat::from_utf8(server.data_source()).c_str(), L"postgres",
                    hostkit::compat::from_utf8(server.user()).c_str(), hostkit::compat::from_utf8(server.password()).c_str(),
                    DBTypeSQLServer);
  }
  // Builds the direct side's connection string for the same server, database and user. The braces
  // keep a semicolon in the password from ending the value. Each char becomes one UTF-16 unit,
  // which is right for ASCII text only.
  std::u16string odbc_string() const {
    const std::string s = "Driver={" + server.odbc_driver() + "};Server=127.0.0.1;Port=" + std::to_string(server.port()) +
                          ";Database=postgres;UID=" + server.user() + ";PWD={" + server.password() + "};BoolsAsChar=0;";
    return std::u16string(s.begin(), s.end());
  }
};

// The server starts on the first call, so a run filtered to the SQLite benchmarks never starts
// PostgreSQL. It lives until the program ends.
Pg &pg() {
  static Pg instance;
  return instance;
}

std::u16string u16(const wchar_t *text) { return hostkit::compat::to_utf16(text); }

// The session is opened before the loop, so connecting is not timed. The server round trip and
// CDB's own work per statement are.
void DB_exec_pg_hostkit(benchmark::State &state) {
  CDB db(pg().setting);
  if (!db.m_bConnected) throw std::runtime_error("no session");
  for (auto _ : state)
    if (!db.Exec(kExec, 1)) state.SkipWithError("Exec failed");
  state.SetItemsProcessed(state.iterations());
}

void DB_exec_pg_odbc(benchmark::State &state) {
  DirectOdbc odbc(pg().odbc_string());
  // Converted once outside the loop, so the direct side pays nothing for it per statement, while
  // CDB is handed the wide text on each call.
  const std::u16string command = u16(kExec);
  for (auto _ : state) odbc.exec(command);
  state.SetItemsProcessed(state.iterations());
}

void DB_open_pg_hostkit(benchmark::State &state) {
  CDB db(pg().setting);
  if (!db.m_bConnected) throw std::runtime_error("no session");
  for (auto _ : state) {
    // The recordset goes out of scope within the iteration, so releasing it is timed along with
    // opening it.
    _RecordsetPtr rs = db.Open(kQuery);
    if (!rs) state.SkipWithError("Open failed");
    benchmark::DoNotOptimize(rs->GetRecordCount());
  }
  state.SetItemsProcessed(state.iterations());
}

void DB_open_pg_odbc(benchmark::State &state) {
  DirectOdbc odbc(pg().odbc_string());
  const std::u16string command = u16(kQuery);
  // Each pass fetches 10 rows and makes 20 SQLGetData calls, so reading the cells counts as well
  // as running the query.
  for (auto _ : state) benchmark::DoNotOptimize(odbc.query(command));
  state.SetItemsProcessed(state.iterations());
}

// A SQLite file in WAL mode, shared by both sides; each connection turns synchronous writes off.
struct Sqlite {
  // Must stay above path, whose initialiser reads it.
  hostkit::test::TempDir dir;
  std::string path = (dir / "bench.db").string();
  Sqlite() {
    std::string error;
    if (!hostkit::db::CreateDatabaseFile(hostkit::compat::from_utf8(path), L"", error)) throw std::runtime_error(error);
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // WAL mode is stored in the file, so later connections from either side find it set. The
    // synchronous setting belongs to a connection, so each benchmark sets it for itself.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO counter VALUES (1, 0)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

Sqlite &sqlite() {
  static Sqlite instance;
  return instance;
}

constexpr const wchar_t *kSqliteExec = L"UPDATE counter SET n = n + 1 WHERE id = 1";

// With DBTypeAccess the first field carries the file path and the database and login fields stay
// empty.
void DB_exec_sqlite_hostkit(benchmark::State &state) {
  DBSetting s;
  s.SetInfo(hostkit::compat::from_utf8(sqlite().path).c_str(), L"", L"", L"", DBTypeAccess);
  CDB db(s);
  if (!db.m_bConnected || !db.Exec(L"PRAGMA synchronous = OFF", 1)) throw std::runtime_error("no session");
  for (auto _ : state)
    if (!db.Exec(kSqliteExec, 1)) state.SkipWithError("Exec failed");
  state.SetItemsProcessed(state.iterations());
}

void DB_exec_sqlite_direct(benchmark::State &state) {
  sqlite3 *db = nullptr;
  // Without the create flag a missing file is an error here, instead of a new empty database with
  // no counter table.
  if (sqlite3_open_v2(sqlite().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) throw std::runtime_error("no file");
  sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  const std::string command = hostkit::compat::to_utf8(kSqliteExec);
  for (auto _ : state)
    if (sqlite3_exec(db, command.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("exec failed");
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The server works in another process, so this program's CPU time would leave out the wait for it;
// wall-clock time sets the rates. SQLite runs inside this process, and its two entries keep the
// default CPU time.
BENCHMARK(DB_exec_pg_hostkit)->Name("DB/exec/pg/hostkit")->UseRealTime();
BENCHMARK(DB_exec_pg_odbc)->Name("DB/exec/pg/odbc")->UseRealTime();
BENCHMARK(DB_open_pg_hostkit)->Name("DB/open/pg/hostkit")->UseRealTime();
BENCHMARK(DB_open_pg_odbc)->Name("DB/open/pg/odbc")->UseRealTime();
BENCHMARK(DB_exec_sqlite_hostkit)->Name("DB/exec/sqlite/hostkit");
BENCHMARK(DB_exec_sqlite_direct)->Name("DB/exec/sqlite/direct");
