#pragma once
// The system event log on Linux: one RFC 5424 syslog datagram per event, written to the local
// syslog socket (/dev/log, or the socket that the setting "syslog_socket" names).
#include <string>
#include <string_view>

namespace hostkit::platform::eventlog {

// Syslog facilities and severities used for events.
constexpr int kFacilityUser = 1;
constexpr int kFacilityAuthpriv = 10;
constexpr int kSeverityError = 3;
constexpr int kSeverityWarning = 4;
constexpr int kSeverityNotice = 5;
constexpr int kSeverityInfo = 6;

struct Priority {
  int facility;
  int severity;
  int value() const { return facility * 8 + severity; }
};

// The syslog priority of a Windows event type: error -> user.err, warning -> user.warning,
// information (and success, and anything unknown) -> user.info, audit success -> user.notice,
// audit failure -> authpriv.warning.
Priority priority_for_event_type(unsigned short type);

// The socket that events go to: the setting "syslog_socket", else /dev/log.
std::string socket_path();

// The time as RFC 5424 wants it: local time with microseconds and the UTC offset,
// e.g. "2024-05-07T13:45:09.123456+02:00".
std::string timestamp_now();

// This machine's name for the HOSTNAME field ("-" when it has none).
std::string host_name();

// One datagram: "<PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - - MSG". Header fields keep only
// printable ASCII without spaces (others become "_"), APP-NAME is cut to 48 characters, an
// empty field is "-". MSG is UTF-8, prefixed with a byte order mark when it is not plain ASCII;
// an empty message leaves MSG out.
std::string format_datagram(Priority priority, std::string_view timestamp, std::string_view hostname,
                            std::string_view app_name, long pid, std::string_view message);

// Sends one datagram to the Unix datagram socket at path; false when nothing listens there or
// the send fails (waiting at most a second for room in the socket's queue).
bool send_datagram(const std::string &path, std::string_view datagram);

// Builds and sends one event; returns whether it was sent.
bool report_event(std::wstring_view source, std::wstring_view message, unsigned short type);

}  // namespace hostkit::platform::eventlog
