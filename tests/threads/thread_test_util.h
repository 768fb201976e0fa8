#pragma once
// Helpers for the thread tests: bounded waits, a latch, counting callbacks. Every wait here has a
// limit, so a fault shows as a failure, never as a hung test program.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/bounded_wait.h"

namespace hostkit::test {

using namespace std::chrono_literals;

// Runs `action` on a helper thread and waits up to `limit` for it. An action that does not finish
// means a deadlock: the test program stops with a message instead of hanging.
inline void RunBounded(const char *what, std::function<void()> action, std::chrono::milliseconds limit = kPatience) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread runner([done, action = std::move(action)] {
    action();
    done->store(true);
  });
  if (!WaitUntil([&] { return done->load(); }, limit)) {
    std::fprintf(stderr, "%s did not finish within %lld ms: deadlock\n", what, static_cast<long long>(limit.count()));
    std::abort();
  }
  runner.join();
}

// A gate that threads wait at until it is opened; waits are bounded.
class Latch {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit = kPatience) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts calls of a host callback and remembers the threads it ran on.
struct CallCounter {
  std::atomic<int> calls{0};
  std::mutex lock;
  std::vector<std::thread::id> threads;

  void Record() {
    {
      std::lock_guard<std::mutex> hold(lock);
      threads.push_back(std::this_thread::get_id());
    }
    calls.fetch_add(1);
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> hold(lock);
    return threads;
  }
  // The callback form of the thread objects: int (*)(void *).
  static int Callback(void *self) {
    static_cast<CallCounter *>(self)->Record();
    return 0;
  }
};

inline void *Fn(int (*f)(void *)) { return reinterpret_cast<void *>(f); }

}  // namespace hostkit::test
