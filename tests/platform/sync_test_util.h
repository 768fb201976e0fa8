#pragma once
// Small helpers for the sync tests: every wait has a bound, so a fault fails a test instead of
// hanging it.
#include <chrono>
#include <functional>
#include <thread>

namespace hostkit::test {

// A bound far above anything a correct wait needs, even on a busy machine.
constexpr unsigned long kLongWaitMs = 10000;

// Polls `done` until it is true or the bound passes; returns its last answer.
inline bool eventually(const std::function<bool()> &done, std::chrono::milliseconds bound = std::chrono::milliseconds(kLongWaitMs)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace hostkit::test
