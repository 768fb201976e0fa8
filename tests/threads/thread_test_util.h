#pragma once
// Helpers for the thread tests: bounded waits, a latch, counting callbacks. Every wait here has a
// limit, so a fault shows as a failure, never as a hung test program.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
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

// Waits (bounded) until the thread `tid` of this process is asleep in the kernel. For a worker
// that has nothing else to block on, that means it waits in its wait call: the observable moment
// that tests would otherwise guess with a sleep.
inline bool WaitUntilAsleep(pid_t tid, std::chrono::milliseconds limit = kPatience) {
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  return WaitUntil(
      [&] {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto name_end = text.rfind(')');  // the state follows the name in parentheses
        return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
      },
      limit);
}

// The kernel ids of this process's threads. The first call starts and joins a thread of its own,
// so that a helper thread that a run-time starts along with the first new thread (the thread
// sanitizer's) is there already and is never taken for a test's worker.
inline std::set<pid_t> Threads() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  std::set<pid_t> ids;
  if (DIR *dir = ::opendir("/proc/self/task")) {
    while (const dirent *entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    ::closedir(dir);
  }
  return ids;
}

// Waits (bounded) for the one thread of this process that is not in `before`: the worker that a
// start made. 0 when none (or more than one) appeared.
inline pid_t NewThread(const std::set<pid_t> &before, std::chrono::milliseconds limit = kPatience) {
  pid_t found = 0;
  WaitUntil(
      [&] {
        found = 0;
        int count = 0;
        for (pid_t id : Threads()) {
          if (before.count(id) == 0) found = id, ++count;
        }
        if (count != 1) found = 0;
        return found != 0;
      },
      limit);
  return found;
}

// Waits (bounded) until the thread `tid` of this process has ended. A worker that has ended can
// make no more calls: the check for "nothing more happened" needs no window of time.
inline bool WaitUntilEnded(pid_t tid, std::chrono::milliseconds limit = kPatience) {
  if (tid <= 0) return false;
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  return WaitUntil(
      [&] {
        struct stat info;
        return ::stat(task.c_str(), &info) != 0;
      },
      limit);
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
  std::atomic<pid_t> tid{0};  // the kernel id of the thread of the last call
  std::mutex lock;
  std::vector<std::thread::id> threads;

  void Record() {
    {
      std::lock_guard<std::mutex> hold(lock);
      threads.push_back(std::this_thread::get_id());
    }
    tid.store(::gettid());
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
