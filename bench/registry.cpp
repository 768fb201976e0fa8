// Value reads and writes per second through CRegKeys, beside direct SQLite point queries and
// upserts on an equivalent table (same pragmas: WAL, synchronous NORMAL), in one program.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <hostkit/registry.h>

namespace {

// Each side is filled with this many values once, on first use, and its read and write benchmarks
// then share that data. The store() folder must exist before either side opens, because its
// constructor sets the environment variables for CRegKeys and supplies the path for Direct. The
// timed loops walk the names in a ring, and the names are built beforehand so that this work stays
// out of the measurement.
constexpr int kValues = 1000;

struct BenchStore {
  std::filesystem::path dir;
  std::vector<CString> names;
  std::vector<std::string> folded;
  BenchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-bench-reg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    ::setenv("HOSTKIT_STATE_DIR", (dir / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOSTKIT_RUNTIME_DIR", (dir / "run").c_str(), 1);
    for (int i = 0; i < kValues; ++i) {
      CString n;
      n.Format(L"Value%d", i);
      names.push_back(n);
      // The upper-case form of the same name, so Value7 is looked up as VALUE7 and the direct side
      // does no case folding while timed.
      folded.push_back("VALUE" + std::to_string(i));
    }
  }
  ~BenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

BenchStore &store() {
  static BenchStore s;
  return s;
}

CRegKeys &bench_key() {
  // The lambda runs once, on the first call; later calls return the same open key.
  static CRegKeys *keys = [] {
    store();  // points the store into the temporary folder before the first open
    auto *k = new CRegKeys(1);
    if (k->Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Bench") != 0) std::abort();
    // Value i starts out holding i, so the read benchmark finds every name it asks for.
    for (int i = 0; i < kValues; ++i) k->Write(store().names[i], static_cast<unsigned long>(i));
    return k;
  }();
  return *keys;
}

// The equivalent table: values by (key, folded name), type and bytes.
struct Direct {
  sqlite3 *db = nullptr;
  // Prepared once and reused, so the loops measure bind, step and reset without SQL parsing.
  sqlite3_stmt *select = nullptr, *upsert = nullptr;
  Direct() {
    const std::string path = (store().dir / "direct.db").string();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    // The unique index on (key, fold) is required by the upsert: without it SQLite rejects the ON
    // CONFLICT(key, fold) clause.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                 " type INTEGER NOT NULL, data BLOB NOT NULL);"
                 "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = 2 AND fold = ?", -1, &select, nullptr);
    // When the name exists, only type and data are replaced; id and name keep their old contents.
    // The key is the same constant 2 that the select uses.
    sqlite3_prepare_v2(db,
                       "INSERT INTO vals(key, name, fold, type, data) VALUES(2, ?, ?, 4, ?)"
                       " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
                       -1, &upsert, nullptr);
    for (int i = 0; i < kValues; ++i) write(i, static_cast<unsigned>(i));
  }
  void write(int i, unsigned v) {
    const std::string &f = store().folded[static_cast<std::size_t>(i)];
    const std::string name = "Value" + std::to_string(i);
    // name and v are locals, so SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(upsert, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    // SQLITE_STATIC makes no copy. The string belongs to store().folded, which is not changed
    // after construction, so the pointer stays valid.
    sqlite3_bind_text(upsert, 2, f.data(), static_cast<int>(f.size()), SQLITE_STATIC);
    sqlite3_bind_blob(upsert, 3, &v, 4, SQLITE_TRANSIENT);
    if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
    // A stepped statement must be reset before it can be bound again.
    sqlite3_reset(upsert);
  }
  unsigned read(int i) {
    const std::string &f = store().folded[static_cast<std::size_t>(i)];
    sqlite3_bind_text(select, 1, f.data(), static_cast<int>(f.size()), SQLITE_STATIC);
    unsigned v = 0;
    // The size test keeps memcpy within both the blob and v. A missing row or another size leaves
    // v at 0, which looks the same as a stored 0.
    if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_bytes(select, 1) == 4)
      std::memcpy(&v, sqlite3_column_blob(select, 1), 4);
    // Reset comes after the copy because it invalidates the column pointer. It also ends the read
    // that a returned row keeps open.
    sqlite3_reset(select);
    return v;
  }
};

Direct &direct() {
  static Direct d;
  return d;
}

void Reg_read_hostkit(benchmark::State &state) {
  CRegKeys &keys = bench_key();
  int i = 0;
  for (auto _ : state) {
    unsigned long v = 0;
    if (keys.Read(store().names[static_cast<std::size_t>(i)], v) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(v);
    // Wraps from 999 back to 0, keeping the index inside names.
    i = (i + 1) % kValues;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Reg_read_hostkit)->Name("Reg/read/hostkit");

void Reg_read_sqlite(benchmark::State &state) {
  // Fetched before the loop so that creating and filling the table is not timed.
  Direct &d = direct();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.read(i));
    i = (i + 1) % kValues;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Reg_read_sqlite)->Name("Reg/read/sqlite");

// Each write stores a new number: SQLite skips a row rewrite whose bytes do not change, which would
// measure nothing.
void Reg_write_hostkit(benchmark::State &state) {
  CRegKeys &keys = bench_key();
  int i = 0;
  // The initial values are 0 to 999, so numbers from 1001 up differ from them. Within one run
  // Value0 gets 1001, then 2001 a full round later.
  unsigned long n = 1000;
  for (auto _ : state) {
    // Any nonzero result is a failure; the run stops there and reports the code.
    if (const long rc = keys.Write(store().names[static_cast<std::size_t>(i)], ++n)) {
      state.SkipWithError(("write failed: " + std::to_string(rc)).c_str());
      break;
    }
    i = (i + 1) % kValues;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Reg_write_hostkit)->Name("Reg/write/hostkit");

void Reg_write_sqlite(benchmark::State &state) {
  Direct &d = direct();
  int i = 0;
  unsigned n = 1000;
  for (auto _ : state) {
    d.write(i, ++n);
    i = (i + 1) % kValues;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Reg_write_sqlite)->Name("Reg/write/sqlite");

}  // namespace
