// Lines per second of the leveled log file, one thread and eight threads sharing one logger,
// beside spdlog's multi-threaded basic file sink writing the same text in the same line layout
// (local time, TAB, level, TAB, message, CR LF). Both write files in one temporary folder.
#include <benchmark/benchmark.h>

#include <hostkit/log.h>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "platform/compat/format.h"

namespace {

// A temporary folder, removed when the program ends; the logger's "executable folder" points there.
struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-bench-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    // The executable's path is read from <system_root>/proc/self/exe: a fixture link to <path>/prog.
    std::filesystem::create_directories(path / "root/proc/self");
    std::filesystem::create_symlink(path / "prog", path / "root/proc/self/exe");
    ::setenv("HOSTKIT_SYSTEM_ROOT", (path / "root").c_str(), 1);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

BenchFolder &folder() {
  static BenchFolder f;
  return f;
}

int format_message(wchar_t (&buffer)[1024], const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  int n = hostkit::compat::wvsprintf_w(buffer, 1024, format, args);
  va_end(args);
  return n;
}

CAmLog *g_am_log = nullptr;
std::shared_ptr<spdlog::logger> g_spdlog;

// Each run starts on an empty file, so that runs do not fill the disk.
void open_am_log(const benchmark::State &) {
  std::filesystem::remove(folder().path / "am.log");
  g_am_log = new CAmLog;
  if (!g_am_log->SetFileName(L"am.log")) std::abort();
  g_am_log->SetLogLevel(LogLevelInfo);
}

void close_am_log(const benchmark::State &) {
  delete g_am_log;  // closes the file, writing out the buffered lines
  g_am_log = nullptr;
}

void open_spdlog(const benchmark::State &) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder().path / "spdlog.log").string(), true);
  g_spdlog = std::make_shared<spdlog::logger>("bench", std::move(sink));
  g_spdlog->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%Y-%m-%d %H:%M:%S\t%l\t%v", spdlog::pattern_time_type::local, "\r\n"));
  g_spdlog->set_level(spdlog::level::info);
  g_spdlog->flush_on(spdlog::level::off);
}

void close_spdlog(const benchmark::State &) { g_spdlog.reset(); }

void BM_Lines_CAmLog(benchmark::State &state) {
  CAmLog &log = *g_am_log;
  int job = state.thread_index();
  for (auto _ : state) {
    log.Lock();
    log.LogInfo(L"worker %d finished job %s in %d ms", job++, L"backup-volume-7", 42);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Lines_spdlog(benchmark::State &state) {
  spdlog::logger &log = *g_spdlog;
  int job = state.thread_index();
  for (auto _ : state) {
    log.info("worker {} finished job {} in {} ms", job++, "backup-volume-7", 42);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Lines_CAmLog)->Setup(open_am_log)->Teardown(close_am_log)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Lines_spdlog)->Setup(open_spdlog)->Teardown(close_spdlog)->Threads(1)->Threads(8)->UseRealTime();

// Filtered-out calls: the cost of Lock plus a call that only releases the lock.
void BM_Filtered_CAmLog(benchmark::State &state) {
  CAmLog &log = *g_am_log;
  for (auto _ : state) {
    log.Lock();
    log.LogDevInfo(L"worker %d finished job %s in %d ms", 1, L"backup-volume-7", 42);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Filtered_spdlog(benchmark::State &state) {
  spdlog::logger &log = *g_spdlog;
  for (auto _ : state) {
    log.debug("worker {} finished job {} in {} ms", 1, "backup-volume-7", 42);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Filtered_CAmLog)->Setup(open_am_log)->Teardown(close_am_log)->Threads(1)->UseRealTime();
BENCHMARK(BM_Filtered_spdlog)->Setup(open_spdlog)->Teardown(close_spdlog)->Threads(1)->UseRealTime();

// The message formatting alone, which both loggers do on every line.
void BM_Format_wvsprintf_w(benchmark::State &state) {
  wchar_t buffer[1024];
  int job = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_message(buffer, L"worker %d finished job %s in %d ms", job++, L"backup-volume-7", 42));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Format_fmt(benchmark::State &state) {
  fmt::memory_buffer buffer;
  int job = 0;
  for (auto _ : state) {
    buffer.clear();
    fmt::format_to(std::back_inserter(buffer), "worker {} finished job {} in {} ms", job++, "backup-volume-7", 42);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Format_wvsprintf_w);
BENCHMARK(BM_Format_fmt);

}  // namespace
