#pragma once
// Helpers of the IPC tests: bounded runs on another thread, descriptor and thread counts.
#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "support/bounded_wait.h"

namespace hostkit::test {

// Starts `f` on its own thread. get() waits for its result up to a bound; a call that does not
// finish is a hang, and the test program stops with a message instead of hanging.
template <class F>
class Background {
 public:
  explicit Background(F f) : future_(std::async(std::launch::async, std::move(f))) {}
  auto get(std::chrono::milliseconds limit = kPatience) {
    if (future_.wait_for(limit) != std::future_status::ready) {
      std::fprintf(stderr, "a blocking call did not return within %lld ms\n", static_cast<long long>(limit.count()));
      std::abort();
    }
    return future_.get();
  }
  bool done() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  std::future<std::invoke_result_t<F>> future_;
};

inline std::set<int> open_descriptors() {
  std::set<int> fds;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != own) fds.insert(fd);
    }
    ::closedir(d);
  }
  return fds;
}

inline std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR *d = ::opendir("/proc/self/task")) {
    while (dirent *e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace hostkit::test
