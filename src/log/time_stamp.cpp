#include "log/time_stamp.h"

#include "platform/compat/local_time.h"

namespace hostkit::log {

std::size_t local_time_stamp(std::time_t t, char (&out)[kTimeStampBytes]) {
  out[0] = '\0';
  std::tm local{};
  if (!hostkit::compat::local_time(t, local)) return 0;
  return std::strftime(out, kTimeStampBytes, "%Y-%m-%d %H:%M:%S", &local);
}

}  // namespace hostkit::log
