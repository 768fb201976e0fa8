#pragma once
#include <hostkit/export.h>

namespace hostkit {
// The library's version as "MAJOR.MINOR.PATCH".
HOSTKIT_API const char *version() noexcept;
}  // namespace hostkit
