// Memory::DBConnPool and CDBFactory on SQLite files: lending rules, builds, concurrency.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::make_jet_file;
using hostkit::test::WaitUntil;

static_assert(!std::is_copy_constructible_v<Memory::DBConnPool> && !std::is_copy_assignable_v<Memory::DBConnPool>,
              "a pool owns its sessions and is not copied");

// Gives every test a fresh SQLite file with an empty table t. Tests tell sessions apart by
// temporary tables, which SQLite shows only to the connection that made them.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = make_jet_file(dir_, "pool.db");
    // This session ends with SetUp, so the pool's sessions do not share the file with a leftover
    // connection.
    CDB db(setting_);
    ASSERT_EQ(db.Exec(L"CREATE TABLE t (n INTEGER)", 1), 1);
  }

  // Marks each of the pool's sessions with a number in a temporary table of its own connection.
  void tag_sessions(Memory::DBConnPool &pool, int count) {
    // Relies on rotation: each Exec takes the session idle longest and puts it at the end, so
    // count calls in a row reach count different sessions. A pool of another size would fail here
    // or leave sessions without a tag.
    for (int i = 1; i <= count; ++i)
      ASSERT_EQ(pool.Exec((L"CREATE TEMP TABLE tag AS SELECT " + std::to_wstring(i) + L" AS n").c_str()), 1);
  }
  // Returns 0 when the session has no tag table. That Open has then failed, and a failure
  // disconnects the session.
  int tag_of_next(Memory::DBConnPool &pool) {
    _RecordsetPtr rs = pool.Open(L"SELECT n FROM tag");
    return rs ? CPubFuncString::GetFieldIntger(rs, L"n") : 0;
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir dir_;
  DBSetting setting_;
};

TEST_F(Pool, LendsTheSessionIdleLongestFirst) {
  Memory::DBConnPool pool;
  EXPECT_EQ(pool.IsWorking(), 0);
  ASSERT_EQ(pool.Create(&setting_, 3), 1);
  EXPECT_EQ(pool.IsWorking(), 1);
  tag_sessions(pool, 3);
  EXPECT_EQ(tag_of_next(pool), 1);
  EXPECT_EQ(tag_of_next(pool), 2);
  EXPECT_EQ(tag_of_next(pool), 3);
  // With the tags 1, 2, 3 the fourth call comes round to 1, so the Open with an output parameter
  // gets 2; both forms of Open draw on the same queue.
  EXPECT_EQ(tag_of_next(pool), 1);
  _RecordsetPtr rs;
  EXPECT_EQ(pool.Open(rs, L"SELECT n FROM tag"), 1);
  EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, L"n"), 2);
}

TEST_F(Pool, CreateWhenWorkingKeepsTheSessions) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 2), 1);
  tag_sessions(pool, 2);
  DBSetting other = setting_;
  // Create would fail if it used this setting. It returns 1 because the pool is already working,
  // and ignores the new size of 5 as well.
  other.SetDBServer(L"/nonexistent.db");
  EXPECT_EQ(pool.Create(&other, 5), 1);
  EXPECT_EQ(tag_of_next(pool), 1);
  EXPECT_EQ(tag_of_next(pool), 2);
  EXPECT_EQ(tag_of_next(pool), 1) << "still the two sessions of the first build";
}

TEST_F(Pool, FailedBuildLeavesNothing) {
  Memory::DBConnPool pool;
  DBSetting bad = setting_;
  bad.SetDBServer((dir_ / "absent.db").wstring().c_str());
  EXPECT_EQ(pool.Create(&bad, 3), 0);
  EXPECT_EQ(pool.IsWorking(), 0);
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0);
  EXPECT_FALSE(pool.Open(L"SELECT 1"));
  // The settings are the caller's record: mended, the pool builds.
  bad = setting_;
  // Rebuild takes no setting and reads the caller's object again through the pointer given to
  // Create. That object must therefore stay alive for as long as the pool may be rebuilt.
  EXPECT_EQ(pool.Rebuild(), 1);
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1);
}

TEST_F(Pool, ZeroSessionsWorkButLendNothing) {
  Memory::DBConnPool pool;
  // A build of no sessions succeeds, so IsWorking tells that the pool was built, not that it has
  // something to lend.
  EXPECT_EQ(pool.Create(&setting_, 0), 1);
  EXPECT_EQ(pool.IsWorking(), 1);
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0);
  _RecordsetPtr rs;
  EXPECT_EQ(pool.Open(rs, L"SELECT 1"), 0);
  EXPECT_FALSE(pool.Open(L"SELECT 1"));
}

TEST_F(Pool, RowlessOpenDisconnectsTheSessionWhichReconnectsWhenNextLent) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 1), 1);
  tag_sessions(pool, 1);
  // The UPDATE is valid, but Open needs rows: it gives null and disconnects the session, as a
  // failed statement does.
  EXPECT_FALSE(pool.Open(L"UPDATE t SET n = 1")) << "no rows: null";
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1) << "reconnected when lent";
  // This lookup fails for lack of the table and so disconnects the session again. The next Exec
  // has to reconnect before it can fail on its own bad statement.
  EXPECT_EQ(tag_of_next(pool), 0) << "a new connection: its temporary table is gone";
  EXPECT_EQ(pool.Exec(L"SELEC 1"), 0) << "a failed statement";
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1) << "the disconnected session came back and reconnects";
}

// Runs the command through the pool until a session is free for it (a probe of the test may hold
// the last one for a moment); the command's result.
int exec_when_free(Memory::DBConnPool &pool, const wchar_t *command) {
  const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
  // A result of 0 means either no free session or a failed statement, and the loop retries both
  // until the deadline.
  int result = 0;
  while ((result = pool.Exec(command)) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return result;
}

// Holds the file's write lock, so that writers through the pool wait in SQLite's busy wait.
struct WriteLock {
  sqlite3 *db = nullptr;
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. Probes with SELECT 1 read no table, so the lock does not hold them up.
  explicit WriteLock(const DBSetting &s) {
    sqlite3_open(hostkit::compat::to_utf8(s.m_szServer).c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // May run twice, once from the test and once from the destructor: db is null after the first
  // call, and sqlite3_close accepts null.
  void release() {
    if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
  }
  ~WriteLock() { release(); }
};

TEST_F(Pool, AnEmptyFreeListFailsTheCallAtOnce) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 3), 1);
  WriteLock lock(setting_);
  // done counts the writers that have finished, succeeded those whose insert worked.
  std::atomic<int> done{0}, succeeded{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i)
    writers.emplace_back([&] {
      // The probe below borrows a session for a moment, so a writer can find the pool empty and
      // has to try again.
      succeeded += exec_when_free(pool, L"INSERT INTO t VALUES (1)");
      ++done;
    });
  // All three sessions are lent once the pool has none left to give.
  ASSERT_TRUE(WaitUntil([&] { return pool.Exec(L"SELECT 1") == 0; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 0);
  EXPECT_FALSE(pool.Open(L"SELECT 1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no waiting";
  // No writer has finished, so all three sessions were still lent during the timed calls.
  EXPECT_EQ(done.load(), 0);
  // Must precede the joins, since the writers are waiting for this lock.
  lock.release();
  for (auto &w : writers) w.join();
  EXPECT_EQ(succeeded.load(), 3);
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1);
}

TEST_F(Pool, SessionsLentDuringDestroyComeBackToTheNewList) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 1), 1);
  WriteLock lock(setting_);
  std::atomic<int> result{-1};
  std::thread writer([&] { result = exec_when_free(pool, L"INSERT INTO t VALUES (2)"); });
  ASSERT_TRUE(WaitUntil([&] { return pool.Exec(L"SELECT 1") == 0; })) << "the one session is lent";
  // The pool is taken down while its one session is inside a statement. That session is not
  // closed: the insert still completes with 1, and the session is then given back.
  pool.Destroy();
  EXPECT_EQ(pool.IsWorking(), 0);
  lock.release();
  writer.join();
  EXPECT_EQ(result.load(), 1);
  // A build of no sessions keeps the list as it is: the session given back serves again.
  ASSERT_EQ(pool.Create(&setting_, 0), 1);
  // The new build added no session, so this statement can run only on the one that came back after
  // Destroy.
  EXPECT_EQ(pool.Exec(L"SELECT 1"), 1);
}

TEST_F(Pool, ThreadsRunStatementsAtOnceWhileThePoolIsRebuilt) {
  Memory::DBConnPool pool;
  ASSERT_EQ(pool.Create(&setting_, 4), 1);
  std::atomic<int> inserted{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  // Six workers compete for four sessions while the pool is being rebuilt, so calls that return 0
  // are expected and are not counted.
  for (int w = 0; w < 6; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 15; ++i) {
        if (pool.Exec((L"INSERT INTO t VALUES (" + std::to_wstring(w) + L")").c_str())) ++inserted;
        _RecordsetPtr rs = pool.Open(L"SELECT count(*) AS c FROM t");
        if (rs) {
          EXPECT_GE(CPubFuncString::GetFieldIntger(rs, L"c"), 0);
        }
      }
    });
  std::thread rebuilder([&] {
    while (!stop) {
      pool.Rebuild();
      std::this_thread::yield();
    }
  });
  for (auto &w : workers) w.join();
  // Set only after the workers are joined, so rebuilding goes on for as long as they work; the
  // rebuilder's loop would not end without it.
  stop = true;
  rebuilder.join();
  CDB db(setting_);
  _RecordsetPtr rs = db.Open(L"SELECT count(*) AS c FROM t");
  ASSERT_TRUE(rs);
  EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, L"c"), inserted.load()) << "every reported insert, and only those";
  // Keeps the comparison above from passing as zero equals zero.
  EXPECT_GT(inserted.load(), 0);
}

TEST_F(Pool, DestructorClosesTheFreeSessions) {
  auto *pool = new Memory::DBConnPool();
  ASSERT_EQ(pool->Create(&setting_, 2), 1);
  delete pool;  // LeakSanitizer checks that nothing of the sessions is left
}

TEST_F(Pool, FactoryReconnectsOnDemand) {
  CDBFactory factory;
  EXPECT_EQ(factory.GetDBSetting()->GetDBType(), DBTypeAccess) << "default settings";
  factory.SetDBSet(&setting_);
  // The factory owns this session: the test does not delete it, and the pointer stays usable
  // across Reset.
  CDB *first = factory.GetDBInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(factory.GetDBInstance(), first) << "the same session";
  // The temporary table marks the connection, so finding it later shows that no reconnection took
  // place.
  ASSERT_EQ(first->Exec(L"CREATE TEMP TABLE mark (x)", 1), 1);
  // New settings wait for the next connection.
  DBSetting other = make_jet_file(dir_, "other.db");
  factory.SetDBSet(&other);
  EXPECT_EQ(factory.GetDBInstance()->Exec(L"SELECT * FROM mark", 1), 1) << "still the first connection";
  // Closes the connection but keeps the CDB object; the next GetDBInstance connects that same
  // object with the settings of the moment.
  factory.Reset();
  EXPECT_EQ(first->IsConOpen(), 0);
  CDB *again = factory.GetDBInstance();
  ASSERT_EQ(again, first);
  EXPECT_STREQ(again->m_DBSetting.m_szServer, other.m_szServer) << "reconnected with the new settings";
  DBSetting bad = setting_;
  bad.SetDBServer(L"/nonexistent.db");
  factory.SetDBSet(&bad);
  // Without this Reset the open session would be handed out again and the bad settings would not
  // be tried.
  factory.Reset();
  EXPECT_EQ(factory.GetDBInstance(), nullptr);
  // A copied factory carries the settings, even ones that cannot connect.
  CDBFactory copy(factory);
  EXPECT_STREQ(copy.GetDBSetting()->m_szServer, L"/nonexistent.db");
}

}  // namespace
