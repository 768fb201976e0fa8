#include "log/time_stamp.h"

#include <cstdlib>
#include <cstring>

#include "platform/compat/local_time.h"

namespace hostkit::log {

std::size_t local_time_stamp(std::time_t t, char (&out)[kTimeStampBytes]) {
  out[0] = '\0';
  std::tm local{};
  if (!hostkit::compat::local_time(t, local)) return 0;
  return std::strftime(out, kTimeStampBytes, "%Y-%m-%d %H:%M:%S", &local);
}

std::size_t local_time_stamp_now(char (&out)[kTimeStampBytes]) {
  // Trivially destructible, so that a line logged by a destructor at thread exit still finds it.
  struct Cache {
    std::time_t second = -1;
    bool tz_set = false;
    char tz[64] = {};  // a longer TZ value is never cached
    char stamp[kTimeStampBytes] = {};
    std::size_t length = 0;
  };
  thread_local Cache cache;
  const std::time_t now = std::time(nullptr);
  const char *tz = std::getenv("TZ");
  const bool cacheable = tz == nullptr || std::strlen(tz) < sizeof cache.tz;
  const bool same_zone = cacheable && (tz != nullptr) == cache.tz_set && (tz == nullptr || std::strcmp(cache.tz, tz) == 0);
  if (now != cache.second || !same_zone) {
    cache.length = local_time_stamp(now, cache.stamp);
    cache.second = cacheable ? now : -1;
    cache.tz_set = tz != nullptr;
    if (tz != nullptr && cacheable) std::strcpy(cache.tz, tz);
  }
  std::memcpy(out, cache.stamp, kTimeStampBytes);
  return cache.length;
}

}  // namespace hostkit::log
