#pragma once
// The time stamp that starts the lines of the library's log files.
#include <cstddef>
#include <ctime>

namespace hostkit::log {

// Room for a stamp and its NUL, also for a year past 9999.
constexpr std::size_t kTimeStampBytes = 32;

// Writes the local time of t as "YYYY-MM-DD hh:mm:ss" (19 characters while the year has four
// digits) and a NUL into out; returns its length, 0 when t has no local time.
std::size_t local_time_stamp(std::time_t t, char (&out)[kTimeStampBytes]);

// The stamp of the current moment. The text is kept per thread for the second it names and the
// TZ value it was made under, so a changed TZ shows at once; a new system zone file (TZ unset)
// shows from the next second.
std::size_t local_time_stamp_now(char (&out)[kTimeStampBytes]);

}  // namespace hostkit::log
