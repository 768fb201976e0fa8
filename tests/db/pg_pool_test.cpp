// The pool and the maintenance functions on the throwaway PostgreSQL server: real concurrent
// statements, a server restart, backup and restore through pg_dump and pg_restore.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"
#include "platform/ui/scripted.h"
#include "support/bounded_wait.h"
#include "support/postgres.h"
#include "support/temp_dir.h"

namespace {

namespace ui = hostkit::platform::ui;
using hostkit::test::WaitUntil;

// Points the SQL Server kind at the shared PostgreSQL server and hands tests a setting for its
// "postgres" database. The server outlives a single test, so whatever one test leaves on it,
// tables, databases or a stopped state, is there for the next.
class PgServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a null result why_ holds the reason, which the skip message prints.
    server_ = hostkit::test::PostgresServer::shared(&why_);
    if (!server_) GTEST_SKIP() << "no PostgreSQL server: " << why_;
    if (!server_->running()) server_->start();  // a failed restart test left it stopped
    // Both overrides must precede the first connection or backup: one picks the ODBC driver, the
    // other the directory of pg_dump and pg_restore.
    driver_.emplace("HOSTKIT_SQLSERVER_DRIVER", server_->odbc_driver());
    tools_.emplace("HOSTKIT_PG_BIN_DIR", server_->bin_dir());
    setting_ = setting_for(L"postgres");
  }
  // Varies only the database; server, user and password stay those of the shared server.
  DBSetting setting_for(const wchar_t *database) const {
    DBSetting s;
    s.SetInfo(hostkit::compat::from_utf8(server_->data_source()).c_str(), database, hostkit::compat::from_utf8(server_->user()).c_str(),
              hostkit::compat::from_utf8(server_->password()).c_str(), DBTypeSQLServer);
    return s;
  }
  // Identifies the session the pool lends next: PostgreSQL runs one backend process per
  // connection, so equal pids mean the same connection. Returns 0 when the pool gives no
  // recordset.
  static int backend_pid(Memory::DBConnPool &pool) {
    _RecordsetPtr rs = pool.Open(L"SELECT pg_backend_pid() AS pid");
    return rs ? CPubFuncString::GetFieldIntger(rs, L"pid") : 0;
  }

  hostkit::test::IsolatedState state_;
  std::string why_;
  hostkit::test::PostgresServer *server_ = nullptr;
  std::optional<hostkit::test::ScopedEnv> driver_, tools_;
  DBSetting setting_;
};

using PgPool = PgServerTest;

TEST_F(PgPool, FourthCallerGetsZeroAtOnceWhileThreeStatementsRun) {
  // The holder's session is outside the pool and takes the advisory lock exclusively, so the
  // shared requests sent through the pool block on the server until it unlocks.
  CDB holder(setting_);
  ASSERT_EQ(holder.Exec(L"SELECT pg_advisory_lock(4711)", 1), 1);
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 3), 1);
  std::atomic<int> succeeded{0};
  std::vector<std::thread> callers;
  // Exec returns 1 on success, so the sum counts the statements that worked.
  for (int i = 0; i < 3; ++i) callers.emplace_back([&] { succeeded += pool.Exec(L"SELECT pg_advisory_lock_shared(4711)"); });
  // Three statements wait for the lock on the server.
  ASSERT_TRUE(WaitUntil([&] {
    // The psql output keeps its newline, hence "3\n". Waiting for this count ensures that all
    // three sessions are lent before the fourth call is timed.
    return server_->psql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted") == "3\n";
  }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0);
  EXPECT_FALSE(pool.Open(L"SELECT 1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the fourth caller does not wait";
  // An advisory lock belongs to the session that took it, so the holder itself must unlock, and
  // before the joins, which wait for the three blocked statements.
  ASSERT_EQ(holder.Exec(L"SELECT pg_advisory_unlock(4711)", 1), 1);
  for (auto &c : callers) c.join();
  EXPECT_EQ(succeeded.load(), 3);
}

TEST_F(PgPool, LendsInRotationAndReconnectsAfterAServerRestart) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 2), 1);
  // The initialisers run from left to right, so a is the pid of the first session lent and b that
  // of the second. After the four calls the queue stands at a, b again.
  const int a = backend_pid(pool), b = backend_pid(pool);
  ASSERT_NE(a, 0);
  ASSERT_NE(a, b);
  EXPECT_EQ(backend_pid(pool), a) << "rotation";
  EXPECT_EQ(backend_pid(pool), b);

  server_->stop();
  // Each session goes to the end of the queue even after a failure. From a, b the first call
  // leaves b, a, the second a, b, and the third, which fails to reconnect a, leaves b, a. That is
  // why b's session serves the first call after the restart.
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0) << "a's statement fails and disconnects it";
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0) << "so does b's";
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0) << "a cannot reconnect while the server is down: back to the end";
  server_->start();
  const int a2 = backend_pid(pool), b2 = backend_pid(pool);
  EXPECT_NE(a2, 0) << "b reconnects when lent";
  EXPECT_NE(b2, 0) << "and so does a";
  EXPECT_NE(a2, b2);
  EXPECT_NE(a2, a);
}

TEST_F(PgPool, RecordsetsAreSnapshotsThatFreeTheSessionAtOnce) {
  Memory::DBConnPool pool;
  // With a single session, a recordset that still held it would make the next Exec fail for want
  // of a free one.
  ASSERT_EQ(pool.Create(&setting_, 1), 1);
  _RecordsetPtr big = pool.Open(L"SELECT g AS n FROM generate_series(1, 2000) g");
  ASSERT_TRUE(big);
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1) << "the one connection serves the next caller";
  int rows = 0;
  // Reads the rows after another statement has used the same connection, so they must already have
  // been fetched in full.
  for (; !big->GetadoEOF(); big->MoveNext()) ++rows;
  EXPECT_EQ(rows, 2000);
  const int before = backend_pid(pool);
  // A statement without rows counts as a failed Open: the result is null and the session is
  // disconnected, so the next caller gets a new backend with another pid.
  EXPECT_FALSE(pool.Open(L"SET application_name = 'x'")) << "no rows";
  EXPECT_NE(backend_pid(pool), before) << "that session was disconnected and reconnected";
}

TEST_F(PgPool, ThreadsEachOnTheirOwnConnection) {
  // This connection is separate from the pool's, so creating, counting and dropping the table
  // takes no session away from the workers.
  CDB db(setting_);
  ASSERT_EQ(db.Exec(L"DROP TABLE IF EXISTS pool_rows; CREATE TABLE pool_rows (n int)", 1), 1);
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 4), 1);
  std::atomic<int> inserted{0};
  std::vector<std::thread> workers;
  // Four threads share four sessions, so none has to go without. At most 4 * 25 = 100 rows are
  // inserted.
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) inserted += pool.Exec(L"INSERT INTO pool_rows VALUES (1)");
    });
  for (auto &w : workers) w.join();
  _RecordsetPtr rs = db.Open(L"SELECT count(*) AS c FROM pool_rows");
  ASSERT_TRUE(rs);
  // Compares with the successes reported, not with 100: the rule tested is that Exec's result
  // agrees with the table.
  EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, L"c"), inserted.load());
  EXPECT_GT(inserted.load(), 0);
  EXPECT_EQ(db.Exec(L"DROP TABLE pool_rows", 1), 1);
}

// Adds known databases and a scripted user interface, so that the message boxes of backup and
// restore are recorded and answered without a screen.
class PgMaintenance : public PgServerTest {
 protected:
  void SetUp() override {
    PgServerTest::SetUp();
    // The base's GTEST_SKIP returns from the base SetUp alone, so this function goes on and has to
    // stop here before it uses a null server_.
    if (!server_) return;
    // Drops what an earlier run may have left, including the odd names, which need double quotes
    // to be SQL identifiers. Otherwise CREATE DATABASE would fail, or a restore would meet a
    // database it expects to be absent.
    for (const char *name : {"shop", "shop_copy", "\"it's [x]\"", "\"it's [x] port=1\"", "\"copy host=nowhere\""}) server_->psql(std::string("DROP DATABASE IF EXISTS ") + name);
    server_->psql("CREATE DATABASE shop");
    // The quotes keep the capital in "Mixed", since PostgreSQL folds unquoted names to lower case.
    // The two rows are the "2\n" that the restore tests look for.
    server_->psql("CREATE TABLE items (id int); CREATE TABLE \"Mixed\" (x int); INSERT INTO items VALUES (1), (2)", "shop");
  }
  // Gives the recorded message boxes in call order as text|flags, so one comparison checks
  // wording, kind, number and order together.
  std::vector<std::wstring> boxes() const {
    std::vector<std::wstring> out;
    for (const auto &c : script_.calls("message_box")) out.push_back(c.args[1] + L"|" + c.args[3]);
    return out;
  }
  std::string items(const char *database) const { return server_->psql("SELECT count(*) FROM items", database); }

  hostkit::test::TempDir dir_;
  // Must be declared before use_, which is built from a reference to it and has to be destroyed
  // first.
  ui::ScriptedService script_;
  ui::ScopedService use_{script_};
};

// The flags are kept as decimal text, 64 and 33, to match the form in which boxes() reports them.
const std::wstring kInfo = std::to_wstring(0x40), kQuestion = std::to_wstring(0x21);

TEST_F(PgMaintenance, CataloguesFindExactlyTheNamedObjects) {
  server_->psql("CREATE DATABASE \"it's [x]\"");
  EXPECT_EQ(CDB::IsExistDataBase(setting_, L"it's [x]"), 1);
  EXPECT_EQ(CDB::IsExistDataBase(setting_, L"it"), 0);
  // If the quote ended the literal, the condition would be true for every row and the answer 1;
  // taken as a plain name, it matches nothing.
  EXPECT_EQ(CDB::IsExistDataBase(setting_, L"x' OR '1'='1"), 0);
  CDB shop(setting_for(L"shop"));
  EXPECT_EQ(shop.IsExitTbl(L"items"), 1);
  EXPECT_EQ(shop.IsExitTbl(L"Mixed"), 1);
  EXPECT_EQ(shop.IsExitTbl(L"mixed"), 0) << "the server compares names exactly";
  CStringArray tables;
  tables.Add(L"already");
  // The result counts the whole array, not just what was added: "already" plus items and Mixed
  // makes 3.
  EXPECT_EQ(shop.GetAccessTbls(tables), 3);
  server_->psql("DROP DATABASE \"it's [x]\"");
}

// Every call shows exactly one box, so the list at the end has six entries in the order of the six
// calls.
TEST_F(PgMaintenance, BackupKeepsOrReplacesTheFile) {
  const std::wstring file = (dir_ / "shop.dump").wstring();
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"shop", 1), 1);
  struct stat st {};
  ASSERT_EQ(::stat(hostkit::compat::to_utf8(file).c_str(), &st), 0);
  // The dump holds the database's contents, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"shop", 1), 1);
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"shop", 0), 0) << "one backup per dump file: mode 0 keeps it";
  // Mode 2 fails with the same box as mode 0 does on an existing file.
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"shop", 2), 0);
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"no_such_db", 1), 0);
  DBSetting nowhere = setting_;
  // An unreachable server is reported as a database that does not exist, the same box as for
  // no_such_db.
  nowhere.SetDBServer(L"127.0.0.1,1");
  EXPECT_EQ(CDB::BackUpDataBase(nowhere, file.c_str(), L"shop", 1), 0);
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"数据库备份成功！|" + kInfo, L"数据库备份成功！|" + kInfo, L"数据库备份失败！|" + kInfo,
                                                L"数据库备份失败！|" + kInfo, L"数据库不存在！|" + kInfo, L"数据库不存在！|" + kInfo}));
}

// pg_dump and pg_restore read a database argument holding "=" as connection settings: a name
// must stay a name, and never move the connection (and its password) elsewhere.
TEST_F(PgMaintenance, NamesWithQuotesBracketsAndEqualSignsStayNames) {
  server_->psql("CREATE DATABASE \"it's [x] port=1\"");
  server_->psql("CREATE TABLE items (id int); INSERT INTO items VALUES (7)", "it's [x] port=1");
  const std::wstring file = (dir_ / "odd.dump").wstring();
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"it's [x] port=1", 1), 1);
  // The target name holds "host=" so that a name read as settings would send the restore to
  // another server. The one row, counted under that exact name, shows that it did not.
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"copy host=nowhere"), 1);
  EXPECT_EQ(items("copy host=nowhere"), "1\n");
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"数据库备份成功！|" + kInfo, L"数据库还原成功！|" + kInfo}));
}

TEST_F(PgMaintenance, RestoreNewExistingCancelledAndInUse) {
  const std::wstring file = (dir_ / "shop.dump").wstring();
  ASSERT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"shop", 1), 1);
  // Forgets the backup's box, so the list checked at the end starts with the first restore.
  script_.clear();
  // A database that does not exist yet: no question.
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"shop_copy"), 1);
  EXPECT_EQ(items("shop_copy"), "2\n");
  // An existing one: Cancel changes nothing, OK replaces it.
  server_->psql("INSERT INTO items VALUES (3)", "shop_copy");
  // The answer has to be scripted before the call that asks, because RestoreDataBase shows its
  // question before it returns.
  script_.answer(ui::kIdCancel);
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"shop_copy"), 0);
  // The inserted third row is still there after Cancel; after OK the count falls back to the
  // dump's two.
  EXPECT_EQ(items("shop_copy"), "3\n");
  script_.answer(ui::kIdOk);
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"shop_copy"), 1);
  EXPECT_EQ(items("shop_copy"), "2\n");
  // In use: it cannot be replaced.
  {
    // An open session is enough to block the replacement, since PostgreSQL does not drop a
    // database that others are connected to. The inner scope ends the session before the last
    // case.
    CDB user(setting_for(L"shop_copy"));
    ASSERT_EQ(user.m_bConnected, 1);
    script_.answer(ui::kIdOk);
    EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"shop_copy"), 0);
  }
  script_.answer(ui::kIdOk);
  // The missing file is noticed before the overwrite question: the only box for this call is the
  // one about the file.
  EXPECT_EQ(CDB::RestoreDataBase(setting_, (dir_ / "none.dump").wstring().c_str(), L"shop_copy"), 0);
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"数据库还原成功！|" + kInfo, L"确定要覆盖现有的数据库？|" + kQuestion,
                                                L"确定要覆盖现有的数据库？|" + kQuestion, L"数据库还原成功！|" + kInfo,
                                                L"确定要覆盖现有的数据库？|" + kQuestion, L"数据库还原失败！\n请检查数据库是否被使用！|" + kInfo,
                                                L"数据库备份文件不存在？|" + kQuestion}));
}

}  // namespace
