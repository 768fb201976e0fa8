// Tour step: a few work items on a work queue, a clock thread ticking, and a one-shot timer.
#include <atomic>
#include <cstdio>

#include <hostkit/sync.h>
#include <hostkit/threads.h>

#include "command.h"

namespace hostkit::cli {
namespace {

struct SquareItem : ThreadPool::WorkItemBase {
  int value = 0;
  long result = 0;
  std::atomic<bool> done{false};
  void DoWork(void *worker_name) override {
    result = static_cast<long>(value) * value;
    std::printf("   item %d ran on worker \"%s\": %d * %d = %ld\n", value, static_cast<const char *>(worker_name), value,
                value, result);
  }
  void Abort() override { done.store(true); }
};

int count_tick(void *ticks) {
  static_cast<std::atomic<int> *>(ticks)->fetch_add(1);
  return 0;
}

std::atomic<long> g_clock_fired{0};
void on_clock(long param) { g_clock_fired.store(param); }

// Waits up to `limit_ms` for `done`; the tour never hangs.
template <class Done>
bool wait_for(Done done, DWORD limit_ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > limit_ms) return false;
    Sleep(5);
  }
  return true;
}

bool tour_threads() {
  bool ok = true;

  // A queue of two workers, each with a parameter of its own. Items are taken in insertion order;
  // with two workers they may finish in another.
  const char *names[2] = {"left", "right"};
  void *params[2] = {const_cast<char *>(names[0]), const_cast<char *>(names[1])};
  ThreadPool::CWorkQueue queue;
  if (!queue.Create(2, 16, params)) {
    std::printf("   could not create the work queue\n");
    return false;
  }
  SquareItem items[4];
  std::printf("   inserting before SetExitFlag(0): %s\n", queue.InsertWorkItem(&items[0]) ? "accepted" : "refused");
  queue.SetExitFlag(0);
  for (int i = 0; i < 4; ++i) {
    items[i].value = i + 2;
    ok = queue.InsertWorkItem(&items[i]) == 1 && ok;
  }
  ok = wait_for([&] { return items[0].done && items[1].done && items[2].done && items[3].done; }, 5000) && ok;
  queue.Destroy();
  std::fflush(stdout);

  // A clock thread from the factory, calling back every 20 ms for a moment.
  std::atomic<int> ticks{0};
  ThreadOp::CClockThread *clock = ThreadOp::ThreadManager::CreateBasicClockThread(
      1, 20, reinterpret_cast<void *>(&count_tick), &ticks, 1);
  if (clock == nullptr) return false;
  Sleep(150);
  clock->Abort();  // stops, waits, frees
  std::printf("   clock thread (20 ms) ticked %d times in about 150 ms\n", ticks.load());
  ok = ticks.load() > 0 && ok;

  // A one-shot timer of 300 ms, fired early by StopClock.
  CClock timer;
  timer.StartClock(7, reinterpret_cast<void *>(&on_clock), 300);
  timer.StopClock();
  ok = wait_for([&] { return timer.GetOutTimeFlag() == 1; }, 5000) && ok;
  std::printf("   timer fired early with parameter %ld after StopClock\n", g_clock_fired.load());
  return ok && g_clock_fired.load() == 7;
}

HOSTKIT_TOUR_STEP(50, "Threads and work queue", tour_threads);

}  // namespace
}  // namespace hostkit::cli
