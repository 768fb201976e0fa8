// Cost of the handle-based sync objects against the same job done directly with std::mutex and
// std::condition_variable (what host code would write without them).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <hostkit/sync.h>

namespace {

// A plain auto-reset event: the baseline.
class PlainEvent {
 public:
  void set() {
    {
      std::lock_guard lock(m_);
      set_ = true;
    }
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Set then wait on one thread: the uncontended path (handle lookup, lock, state change).
void BM_EventSetWait(benchmark::State &state) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(e);
    benchmark::DoNotOptimize(WaitForSingleObject(e, INFINITE));
  }
  CloseHandle(e);
}
BENCHMARK(BM_EventSetWait);

void BM_PlainEventSetWait(benchmark::State &state) {
  PlainEvent e;
  for (auto _ : state) {
    e.set();
    e.wait();
  }
}
BENCHMARK(BM_PlainEventSetWait);

// Two threads handing a token back and forth: the cost of a real wake-up.
void BM_EventPingPong(benchmark::State &state) {
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread partner([&] {
    const HANDLE set[] = {stop, ping};
    while (WaitForMultipleObjects(2, set, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  SetEvent(stop);
  partner.join();
  for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_PlainEventPingPong(benchmark::State &state) {
  PlainEvent ping, pong;
  bool stop = false;  // written before the last ping, read after it
  std::thread partner([&] {
    for (;;) {
      ping.wait();
      if (stop) return;
      pong.set();
    }
  });
  for (auto _ : state) {
    ping.set();
    pong.wait();
  }
  stop = true;
  ping.set();
  partner.join();
}
BENCHMARK(BM_PlainEventPingPong)->UseRealTime();

// Many threads each working their own event at once: shows whether the handle table serialises them.
BENCHMARK(BM_EventSetWait)->Name("BM_EventSetWaitThreads")->Threads(1)->Threads(4)->Threads(8);

BENCHMARK(BM_PlainEventSetWait)->Name("BM_PlainEventSetWaitThreads")->Threads(1)->Threads(4)->Threads(8);

// Wait-for-any over n events where only the last one is set: the cost grows with the scan.
void BM_WaitAnyLastOf(benchmark::State &state) {
  const auto n = static_cast<DWORD>(state.range(0));
  std::vector<HANDLE> events;
  for (DWORD i = 0; i < n; ++i) events.push_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  for (auto _ : state) {
    SetEvent(events.back());
    benchmark::DoNotOptimize(WaitForMultipleObjects(n, events.data(), FALSE, INFINITE));
  }
  for (HANDLE h : events) CloseHandle(h);
}
BENCHMARK(BM_WaitAnyLastOf)->Arg(2)->Arg(8)->Arg(64);

void BM_CriticalSection(benchmark::State &state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection);

void BM_ThreadCreateWait(benchmark::State &state) {
  for (auto _ : state) {
    HANDLE t = CreateThread(nullptr, 0, [](void *) -> unsigned long { return 0; }, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
}
BENCHMARK(BM_ThreadCreateWait)->UseRealTime();

void BM_PlainThreadCreateJoin(benchmark::State &state) {
  for (auto _ : state) std::thread([] {}).join();
}
BENCHMARK(BM_PlainThreadCreateJoin)->UseRealTime();

}  // namespace
