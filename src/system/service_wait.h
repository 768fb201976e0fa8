#pragma once
// The waiting loop of the service start and stop calls, written against the manager seam and a
// replaceable pause so that it can run on a recorded manager with a fake clock.
#include <optional>
#include <string>

#include <hostkit/compat/types.h>

#include "platform/scm/manager.h"

namespace hostkit::system {

// Service states, with the values Windows gives them.
constexpr DWORD kStopped = 1;
constexpr DWORD kStartPending = 2;
constexpr DWORD kStopPending = 3;
constexpr DWORD kRunning = 4;

// A unit's ActiveState as a service state: active (and reloading) = running, activating = start
// pending, deactivating = stop pending, anything else (inactive, failed) = stopped.
DWORD service_state(const std::optional<std::string> &active_state);

class Pause {
 public:
  virtual ~Pause() = default;
  virtual void sleep(DWORD milliseconds) = 0;
};
// The pause in force: the one installed for tests, else a real sleep.
Pause &pause();

class ScopedPause {
 public:
  explicit ScopedPause(Pause &replacement);
  ~ScopedPause();
  ScopedPause(const ScopedPause &) = delete;
  ScopedPause &operator=(const ScopedPause &) = delete;

 private:
  Pause *previous_;
};

// Pauses min(T, 1000) ms, then while time is left: takes the pause off the time left, makes the
// next pause 1000 ms or what is left when that is 1000 or less, queries the state and ends with
// true when it is `target`; false once the time is used up. T = 0 queries once after a pause of 0.
bool wait_for_state(platform::scm::Manager &manager, const std::string &unit, DWORD target, DWORD timeout_ms);

}  // namespace hostkit::system
