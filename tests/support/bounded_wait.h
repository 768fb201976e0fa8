#pragma once
// Bounded polling for tests: a fault shows as a failed check, never as a hung test program.
#include <chrono>
#include <functional>
#include <thread>

namespace hostkit::test {

// Generous: CI machines may have two busy cores and run under sanitizers.
constexpr std::chrono::milliseconds kPatience{10000};

// Polls `done` until it holds or `limit` passes; returns its final value.
inline bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace hostkit::test
