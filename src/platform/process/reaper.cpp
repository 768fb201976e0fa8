#include "platform/process/reaper.h"

#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hostkit::platform::process {
namespace {

// One epoll set of the pidfds of detached children, watched by one thread. epoll_ctl may be called
// while the thread waits, so adding a child needs no wake-up.
struct Reaper {
  std::mutex mutex;
  pid_t owner = -1;  // the process whose thread watches `epoll`; a forked child starts its own
  int epoll = -1;
};

Reaper &reaper() {
  static Reaper *r = new Reaper;  // never destroyed: the thread may outlive static destruction
  return *r;
}

void watch(int epoll) {
  epoll_event events[16];
  for (;;) {
    const int n = epoll_wait(epoll, events, 16, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      const auto pid = static_cast<pid_t>(events[i].data.u64 >> 32);
      const auto pidfd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
      siginfo_t info{};
      while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
      }
      // Out of the set before the number is closed: a child being started at this moment may still
      // hold a copy of the descriptor, which would keep the entry alive under a number that the
      // next pidfd then reuses, and its stale events would close that pidfd.
      epoll_ctl(epoll, EPOLL_CTL_DEL, pidfd, nullptr);
      close(pidfd);
    }
  }
}

}  // namespace

void reap_in_background(pid_t pid, int pidfd) {
  Reaper &r = reaper();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.owner != getpid()) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll >= 0) {
      try {
        std::thread(watch, epoll).detach();
        r.epoll = epoll;
        r.owner = getpid();
      } catch (...) {
        close(epoll);
      }
    }
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | static_cast<std::uint32_t>(pidfd);
  if (r.owner == getpid() && epoll_ctl(r.epoll, EPOLL_CTL_ADD, pidfd, &event) == 0) return;
  // No watcher could be started: reap now if it has ended already, else leave it to process exit.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  close(pidfd);
}

}  // namespace hostkit::platform::process
