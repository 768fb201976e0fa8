#pragma once
// The local time of a moment, the one way the library reads it.
#include <ctime>

namespace hostkit::compat {

// Splits t into local calendar parts. The zone is read again first (tzset), since localtime_r
// alone may keep a zone read earlier and so miss a TZ that the program changed. False when t
// cannot be represented.
bool local_time(std::time_t t, std::tm &out);

}  // namespace hostkit::compat
