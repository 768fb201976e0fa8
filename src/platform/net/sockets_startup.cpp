/*
 * Keeps one atomic count that threads may raise and lower together.
 */
#include "platform/net/sockets_startup.h"

#include <atomic>

namespace hostkit::platform::net {
namespace {
std::atomic<int> g_started{0};
}

int start_sockets() {
  g_started.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int stop_sockets() {
  int n = g_started.load(std::memory_order_relaxed);
  // A failed exchange reloads n, so the zero check is repeated before each new try.
  while (n > 0 && !g_started.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return 0;
}

int sockets_started() { return g_started.load(std::memory_order_relaxed); }

}  // namespace hostkit::platform::net
