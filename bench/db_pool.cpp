// Pool throughput: Exec of a trivial statement from N threads on a pool of N sessions, against N
// threads that each hold their own plain ODBC connection, on one throwaway PostgreSQL server.
// Statements per second, all threads together.
#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <hostkit/db.h>

#include "db_support/odbc_direct.h"
#include "support/postgres.h"

namespace {

using hostkit::bench::DirectOdbc;
using hostkit::test::PostgresServer;

constexpr const wchar_t *kStatement = L"SELECT 1";

struct Server {
  PostgresServer pg;
  std::unique_ptr<hostkit::test::ScopedEnv> driver;
  DBSetting setting;
  std::mutex mutex;
  std::map<int, std::unique_ptr<Memory::DBConnPool>> pools;

  Server() {
    driver = std::make_unique<hostkit::test::ScopedEnv>("HOSTKIT_SQLSERVER_DRIVER", pg.odbc_driver());
    setting.SetInfo(hostkit::compat::from_utf8(pg.data_source()).c_str(), L"postgres", hostkit::compat::from_utf8(pg.user()).c_str(),
                    hostkit::compat::from_utf8(pg.password()).c_str(), DBTypeSQLServer);
  }
  // The pool of n sessions, made by the first thread that asks.
  Memory::DBConnPool &pool(int n) {
    std::lock_guard<std::mutex> lock(mutex);
    auto &p = pools[n];
    if (!p) {
      p = std::make_unique<Memory::DBConnPool>();
      if (!p->Create(&setting, static_cast<unsigned>(n))) throw std::runtime_error("the pool did not build");
    }
    return *p;
  }
  std::u16string odbc_string() const {
    const std::string s = "Driver={" + pg.odbc_driver() + "};Server=127.0.0.1;Port=" + std::to_string(pg.port()) +
                          ";Database=postgres;UID=" + pg.user() + ";PWD={" + pg.password() + "};BoolsAsChar=0;";
    return std::u16string(s.begin(), s.end());
  }
};

Server &server() {
  static Server instance;
  return instance;
}

void DBPool_exec(benchmark::State &state) {
  Memory::DBConnPool &pool = server().pool(state.threads());
  long failed = 0;
  for (auto _ : state) failed += pool.Exec(kStatement) ? 0 : 1;
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}

// The connection (or session) that benchmark thread `index` of an N-thread run keeps, made on
// first use and kept for later runs and repetitions, as the pools are: the server's connection
// limit is then never reached, however many repetitions run.
template <class T, class Make>
T &kept(const benchmark::State &state, Make make) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, std::unique_ptr<T>> all;
  std::lock_guard<std::mutex> lock(mutex);
  auto &item = all[{state.threads(), state.thread_index()}];
  if (!item) item = make();
  return *item;
}

void DBDirect_exec(benchmark::State &state) {
  DirectOdbc *odbc = &kept<DirectOdbc>(state, [] { return std::make_unique<DirectOdbc>(server().odbc_string()); });
  const std::u16string statement = hostkit::compat::to_utf16(kStatement);
  for (auto _ : state) odbc->exec(statement);
  state.SetItemsProcessed(state.iterations());
}

// For reading the pairs above: the same statement on a session each thread keeps (CDB, no pool),
// and plain ODBC connections lent from a locked list (below). Lending a connection to whichever
// thread asks costs throughput by itself, in either order: a connection and its server process no
// longer keep to one thread.
void DBSession_exec(benchmark::State &state) {
  CDB *db = &kept<CDB>(state, [] { return std::make_unique<CDB>(server().setting); });
  long failed = 0;
  for (auto _ : state) failed += db->Exec(kStatement, 1) ? 0 : 1;
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}

struct DirectRotation {
  std::mutex mutex;
  std::deque<DirectOdbc *> free;
  std::vector<std::unique_ptr<DirectOdbc>> all;
};

// Plain ODBC connections lent from a locked list: the one idle longest first (the pool's rule), or
// the one given back last (which tends to hand a thread the connection it just used).
template <bool NewestFirst>
void DBDirectLent_exec(benchmark::State &state) {
  static std::mutex making;
  static std::map<int, std::unique_ptr<DirectRotation>> rotations;
  DirectRotation *rotation;
  {
    std::lock_guard<std::mutex> lock(making);
    auto &r = rotations[state.threads()];
    if (!r) {
      r = std::make_unique<DirectRotation>();
      for (int i = 0; i < state.threads(); ++i) {
        r->all.push_back(std::make_unique<DirectOdbc>(server().odbc_string()));
        r->free.push_back(r->all.back().get());
      }
    }
    rotation = r.get();
  }
  const std::u16string statement = hostkit::compat::to_utf16(kStatement);
  for (auto _ : state) {
    DirectOdbc *c;
    {
      std::lock_guard<std::mutex> lock(rotation->mutex);
      c = rotation->free.front();
      rotation->free.pop_front();
    }
    c->exec(statement);
    std::lock_guard<std::mutex> lock(rotation->mutex);
    if (NewestFirst) rotation->free.push_front(c);
    else rotation->free.push_back(c);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(DBPool_exec)->Name("DBPool/exec/1")->Threads(1)->UseRealTime();
BENCHMARK(DBDirect_exec)->Name("DBDirect/exec/1")->Threads(1)->UseRealTime();
BENCHMARK(DBPool_exec)->Name("DBPool/exec/4")->Threads(4)->UseRealTime();
BENCHMARK(DBDirect_exec)->Name("DBDirect/exec/4")->Threads(4)->UseRealTime();
BENCHMARK(DBPool_exec)->Name("DBPool/exec/8")->Threads(8)->UseRealTime();
BENCHMARK(DBDirect_exec)->Name("DBDirect/exec/8")->Threads(8)->UseRealTime();
BENCHMARK(DBSession_exec)->Name("DBSession/exec/4")->Threads(4)->UseRealTime();
BENCHMARK(DBSession_exec)->Name("DBSession/exec/8")->Threads(8)->UseRealTime();
BENCHMARK(DBDirectLent_exec<false>)->Name("DBDirectRotation/exec/4")->Threads(4)->UseRealTime();
BENCHMARK(DBDirectLent_exec<false>)->Name("DBDirectRotation/exec/8")->Threads(8)->UseRealTime();
BENCHMARK(DBDirectLent_exec<true>)->Name("DBDirectNewest/exec/4")->Threads(4)->UseRealTime();
BENCHMARK(DBDirectLent_exec<true>)->Name("DBDirectNewest/exec/8")->Threads(8)->UseRealTime();
