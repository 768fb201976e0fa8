// Tour step: a pool of SQLite sessions shared by threads, the table list, a backup and a restore.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "command.h"
#include "text_io.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Lets four threads insert through a pool of three sessions, then lists the tables and takes the
// data through backup, deletion and restore. A separate session, db, creates the tables and does
// the counting, so it sees what the pool's sessions wrote to the same file. The threads are joined
// before counting starts, which keeps the row count steady from backup to restore. count_rows
// gives -1 when the query yields no recordset, which no real count can equal.
int count_rows(CDB &db) {
  _RecordsetPtr rs = db.Open(L"SELECT count(*) AS n FROM visits");
  return rs ? CPubFuncString::GetFieldIntger(rs, L"n") : -1;
}

bool tour_db_pool() {
  const TourFolder folder;
  if (!folder.made()) return false;
  const std::wstring file = (folder.path() / "site.db").wstring();
  std::string error;
  if (!hostkit::db::CreateDatabaseFile(file, L"", error)) return false;
  DBSetting setting;
  setting.SetInfo(file.c_str(), L"", L"", L"", DBTypeAccess);
  CDB db(setting);
  bool ok = db.Exec(L"CREATE TABLE visits (page TEXT, at DATETIME DEFAULT CURRENT_TIMESTAMP)", 1) == 1;
  ok = db.Exec(L"CREATE TABLE pages (name TEXT)", 1) && ok;

  Memory::DBConnPool pool;
  ok = pool.Create(&setting, 3) && ok;
  // The threads update these counters together, so they are atomic. Four threads making 10
  // attempts give done + busy = 40.
  std::atomic<int> done{0}, busy{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        // A nonzero return counts as an insert that ran; any other outcome is added to busy, and
        // the attempt is not repeated.
        if (pool.Exec(L"INSERT INTO visits (page) VALUES ('home')")) ++done;
        else ++busy;  // no free session at that moment: the call fails at once
      }
    });
  // The lambdas hold references to pool, done and busy, so the threads must end before these are
  // read or destroyed.
  for (auto &t : threads) t.join();
  std::printf("   4 threads on a pool of 3 sessions: %d inserts ran, %d found every session lent; the table has %d rows\n",
              done.load(), busy.load(), count_rows(db));

  CStringArray tables;
  // This entry is there before the call and should still be at index 0 afterwards, ahead of the
  // table names.
  tables.Add(L"(already in the array)");
  const int size = db.GetAccessTbls(tables);
  std::printf("   GetAccessTbls appends the tables to the array:");
  for (int i = 0; i < size; ++i) std::printf(" %s", narrow_text(tables[i]).c_str());
  // The table was created as "pages", so the second spelling tests a name that differs in case
  // alone.
  std::printf("\n   IsExitTbl(\"pages\") = %d, IsExitTbl(\"Pages\") = %d (letter case counts)\n", db.IsExitTbl(L"pages"),
              db.IsExitTbl(L"Pages"));

  const std::wstring backup = (folder.path() / "site.bak").wstring();
  std::wstring message;
  ok = hostkit::db::RunBackup(db, backup, L"main", 1, message) && ok;
  // Nothing writes between the backup and this count, so before is also the number of rows in the
  // backup.
  const int before = count_rows(db);
  ok = db.Exec(L"DELETE FROM visits", 1) && ok;
  const int deleted = count_rows(db);
  // The restore must follow the DELETE: otherwise the final count would match even if the restore
  // had done nothing.
  ok = hostkit::db::RunRestore(db, backup, L"main", true, message) && ok;
  std::printf("   backed up with %d rows, emptied (%d rows), restored: %d rows again\n", before, deleted, count_rows(db));
  // The pool's sessions are closed here, before the folder with their database file is removed.
  pool.Destroy();
  // Some inserts may find no free session, so one success is enough. With 33 inserts done and 7
  // refused, the table must hold 33 rows again after the restore.
  return ok && done.load() > 0 && count_rows(db) == before;
}

HOSTKIT_TOUR_STEP(67, "Connection pool, table list, backup and restore", tour_db_pool);

}  // namespace
}  // namespace hostkit::cli
