/*
 * Refreshes the time zone, then fills the caller's own tm.
 */
#include "platform/compat/local_time.h"

namespace hostkit::compat {

bool local_time(std::time_t t, std::tm &out) {
  ::tzset();
  return ::localtime_r(&t, &out) != nullptr;
}

}  // namespace hostkit::compat
