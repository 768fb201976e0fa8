#include "platform/net/backend.h"

#include <atomic>

namespace hostkit::platform::net {
namespace {
std::atomic<Backend *> g_installed{nullptr};
}

Backend &backend() {
  Backend *b = g_installed.load(std::memory_order_acquire);
  return b != nullptr ? *b : linux_backend();
}

ScopedBackend::ScopedBackend(Backend &replacement)
    : previous_(g_installed.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedBackend::~ScopedBackend() { g_installed.store(previous_, std::memory_order_release); }

}  // namespace hostkit::platform::net
