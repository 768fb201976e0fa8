/*
 * Waits for a unit to reach a service state by pausing, then asking the manager, with the pause
 * taken from a process-wide pointer that a ScopedPause can swap.
 */
#include "system/service_wait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace hostkit::system {
namespace {

class RealPause : public Pause {
 public:
  void sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

RealPause g_real;
std::atomic<Pause *> g_installed{nullptr};

}  // namespace

DWORD service_state(const std::optional<std::string> &active_state) {
  if (!active_state) return kStopped;
  if (*active_state == "active" || *active_state == "reloading") return kRunning;
  if (*active_state == "activating") return kStartPending;
  if (*active_state == "deactivating") return kStopPending;
  return kStopped;
}

Pause &pause() {
  Pause *p = g_installed.load(std::memory_order_acquire);
  return p != nullptr ? *p : g_real;
}

// Keeps the pointer it displaced, so nested scopes must end in reverse order; the replacement is
// not owned and must outlive the scope.
ScopedPause::ScopedPause(Pause &replacement) : previous_(g_installed.exchange(&replacement)) {}
ScopedPause::~ScopedPause() { g_installed.store(previous_); }

bool wait_for_state(platform::scm::Manager &manager, const std::string &unit, DWORD target, DWORD timeout_ms) {
  DWORD left = timeout_ms;
  DWORD next = left < 1000 ? left : 1000;
  do {
    pause().sleep(next);
    // The pause never exceeds what is left, so the unsigned subtraction cannot wrap: 2500 ms gives
    // pauses of 1000, 1000 and 500.
    left -= next;
    next = left > 1000 ? 1000 : left;
    if (service_state(manager.active_state(unit)) == target) return true;
  } while (left > 0);
  return false;
}

}  // namespace hostkit::system
