#include "log/time_stamp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/compat/local_time.h"

namespace hostkit::log {

std::size_t local_time_stamp(std::time_t t, char (&out)[kTimeStampBytes]) {
  out[0] = '\0';
  std::tm local{};
  if (!hostkit::compat::local_time(t, local)) return 0;
  return std::strftime(out, kTimeStampBytes, "%Y-%m-%d %H:%M:%S", &local);
}

std::size_t local_time_stamp_now(char (&out)[kTimeStampBytes]) {
  struct Cache {
    std::time_t second = -1;
    bool tz_set = false;
    std::string tz;
    char stamp[kTimeStampBytes] = {};
    std::size_t length = 0;
  };
  thread_local Cache cache;
  const std::time_t now = std::time(nullptr);
  const char *tz = std::getenv("TZ");
  const bool same_zone = (tz != nullptr) == cache.tz_set && (tz == nullptr || cache.tz == tz);
  if (now != cache.second || !same_zone) {
    cache.length = local_time_stamp(now, cache.stamp);
    cache.second = now;
    cache.tz_set = tz != nullptr;
    if (tz != nullptr) cache.tz = tz;
  }
  std::memcpy(out, cache.stamp, kTimeStampBytes);
  return cache.length;
}

}  // namespace hostkit::log
