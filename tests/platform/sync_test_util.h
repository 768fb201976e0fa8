#pragma once
// Small helpers for the sync tests: every wait has a bound, so a fault fails a test instead of
// hanging it.
#include "support/bounded_wait.h"

namespace hostkit::test {

// The same bound, as the DWORD milliseconds that the wait calls take.
constexpr unsigned long kLongWaitMs = static_cast<unsigned long>(kPatience.count());

}  // namespace hostkit::test
