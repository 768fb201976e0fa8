/*
 * Hands callers the text of HOSTKIT_VERSION_STRING from the build version header.
 */
#include <hostkit/version.h>

#include "hostkit_build_version.h"

namespace hostkit {
const char *version() noexcept { return HOSTKIT_VERSION_STRING; }
}  // namespace hostkit
