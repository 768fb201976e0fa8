/*
 * Chooses the backend for each call: an installed replacement first, otherwise one LinuxBackend
 * built on first use.
 */
#include "platform/device/backend.h"

#include "platform/device/linux_backend.h"

namespace hostkit::platform::device {

Backend &current() {
  if (Backend *b = hostkit::compat::Replaceable<Backend>::installed()) return *b;
  static LinuxBackend machine;
  return machine;
}

}  // namespace hostkit::platform::device
