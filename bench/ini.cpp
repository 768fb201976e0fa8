// Reads per second of one key from a 1,000-key INI file: CIniFile::ReadString, which reads the file
// on every call, beside inih reading and parsing the same file per call.
#include <benchmark/benchmark.h>
#include <ini.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <hostkit/ini.h>

namespace {

struct BenchFile {
  std::filesystem::path dir, file;
  BenchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-bench-ini-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    file = dir / "app.ini";
    std::ofstream out(file);
    // Ten sections of a hundred keys; the key read is in the middle of the file.
    for (int s = 0; s < 10; ++s) {
      out << "; section " << s << "\n[Section" << s << "]\n";
      for (int k = 0; k < 100; ++k) out << "Key" << k << " = value of key " << k << " in section " << s << "\n";
    }
  }
  ~BenchFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const BenchFile &bench_file() {
  static const BenchFile f;
  return f;
}

void Ini_ReadString(benchmark::State &state) {
  CIniFile ini(CString(bench_file().file.wstring().c_str()));
  for (auto _ : state) {
    CString value = ini.ReadString(L"Section5", L"Key50", L"");
    benchmark::DoNotOptimize(value);
  }
  if (ini.ReadString(L"Section5", L"Key50", L"") != L"value of key 50 in section 5") state.SkipWithError("wrong value");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ini_ReadString)->Name("Ini/ReadString");

struct Wanted {
  const char *section, *key;
  std::string value;
  bool found;
};

int handler(void *user, const char *section, const char *name, const char *value) {
  auto *w = static_cast<Wanted *>(user);
  if (!w->found && ::strcasecmp(section, w->section) == 0 && ::strcasecmp(name, w->key) == 0) {
    w->value = value;
    w->found = true;
  }
  return 1;
}

void Ini_inih(benchmark::State &state) {
  const std::string path = bench_file().file.string();
  Wanted w{"Section5", "Key50", {}, false};
  for (auto _ : state) {
    w.found = false;
    ::ini_parse(path.c_str(), handler, &w);
    benchmark::DoNotOptimize(w.value);
  }
  if (w.value != "value of key 50 in section 5") state.SkipWithError("wrong value");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ini_inih)->Name("Ini/inih");

}  // namespace
