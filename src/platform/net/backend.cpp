/*
 * Chooses at every call, so callers should not keep the reference beyond a scoped replacement.
 */
#include "platform/net/backend.h"

namespace hostkit::platform::net {

Backend &backend() {
  Backend *b = hostkit::compat::Replaceable<Backend>::installed();
  return b != nullptr ? *b : linux_backend();
}

}  // namespace hostkit::platform::net
