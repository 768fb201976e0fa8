#include "platform/device/backend.h"

#include <atomic>

#include "platform/device/linux_backend.h"

namespace hostkit::platform::device {
namespace {

std::atomic<Backend *> replacement{nullptr};

}  // namespace

Backend &current() {
  if (Backend *b = replacement.load(std::memory_order_acquire)) return *b;
  static LinuxBackend machine;
  return machine;
}

ScopedBackend::ScopedBackend(Backend &b) : previous_(replacement.exchange(&b, std::memory_order_acq_rel)) {}

ScopedBackend::~ScopedBackend() { replacement.store(previous_, std::memory_order_release); }

}  // namespace hostkit::platform::device
