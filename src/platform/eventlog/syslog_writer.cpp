/*
 * Turns a Windows-style event into one syslog datagram and hands it to a local Unix socket.
 * report_event runs the whole path: the event type becomes a priority, the clock and host name are
 * read, source and text become UTF-8, format_datagram joins the fields and send_datagram delivers
 * the result. No socket is kept between events; each send opens and closes its own, so a restarted
 * daemon needs no reconnect here.
 */
#include "platform/eventlog/syslog_writer.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <hostkit/log.h>
#include <hostkit/settings.h>

#include "platform/compat/format.h"
#include "platform/compat/local_time.h"
#include "platform/compat/utf.h"

namespace hostkit::platform::eventlog {
namespace {

constexpr size_t kAppNameMax = 48;
// Also caps the timestamp field and sizes the buffer in host_name, so a change here reaches those
// too.
constexpr size_t kHostNameMax = 255;

// A header field: printable ASCII (33..126) only, so that a space or control character in an
// event source cannot shift the fields that follow. Lengths count characters.
void append_header_field(std::string &out, std::string_view text, size_t max_length) {
  // A dash is the RFC 5424 nil value; writing nothing would leave two spaces together and break
  // the field order.
  if (text.empty()) {
    out.push_back('-');
    return;
  }
  size_t length = 0;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u & 0xC0) == 0x80) continue;  // the rest of a UTF-8 sequence: one "_" stands for it
    if (length == max_length) break;
    // "Zoë App" becomes "Zo__App": one "_" for the two bytes of "ë" and one for the space.
    out.push_back(u >= 33 && u <= 126 ? c : '_');
    ++length;
  }
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Priority priority_for_event_type(unsigned short type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE: return {kFacilityUser, kSeverityError};
    case EVENTLOG_WARNING_TYPE: return {kFacilityUser, kSeverityWarning};
    case EVENTLOG_AUDIT_SUCCESS: return {kFacilityUser, kSeverityNotice};
    // The one type with another facility: its PRI is 10 * 8 + 4 = 84, while a plain warning gives
    // 1 * 8 + 4 = 12.
    case EVENTLOG_AUDIT_FAILURE: return {kFacilityAuthpriv, kSeverityWarning};
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_SUCCESS:
    default: return {kFacilityUser, kSeverityInfo};
  }
}

std::string socket_path() { return hostkit::settings::value_or("syslog_socket", "/dev/log"); }

std::string timestamp_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  hostkit::compat::local_time(now.tv_sec, local);
  long offset = local.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, or both the quotient and the remainder would be negative. An
  // offset of -12600 seconds gives "-", 12600 / 3600 = 3 and 1800 / 60 = 30, so "-03:30".
  if (offset < 0) offset = -offset;
  return hostkit::compat::format_a("%04d-%02d-%02dT%02d:%02d:%02d.%06ld%c%02ld:%02ld", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                   static_cast<long>(now.tv_nsec / 1000), sign, offset / 3600, (offset % 3600) / 60);
}

std::string host_name() {
  // Zero-filled and one byte longer than the size passed on, so the name is terminated even if
  // gethostname cuts it.
  char name[kHostNameMax + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "-";
  return name;
}

std::string format_datagram(Priority priority, std::string_view timestamp, std::string_view hostname,
                            std::string_view app_name, long pid, std::string_view message) {
  std::string out;
  out.reserve(64 + timestamp.size() + hostname.size() + app_name.size() + message.size());
  out.push_back('<');
  out += std::to_string(priority.value());
  // The 1 is the protocol version; an error event starts with "<11>1 ".
  out += ">1 ";
  append_header_field(out, timestamp, kHostNameMax);
  out.push_back(' ');
  append_header_field(out, hostname, kHostNameMax);
  out.push_back(' ');
  append_header_field(out, app_name, kAppNameMax);
  out.push_back(' ');
  out += std::to_string(pid);
  out += " - -";  // MSGID and STRUCTURED-DATA
  if (!message.empty()) {
    out.push_back(' ');
    if (!is_ascii(message)) out += "\xEF\xBB\xBF";
    out.append(message);
  }
  return out;
}

bool send_datagram(const std::string &path, std::string_view datagram) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit with its terminating null, which the copy below includes, so a length equal
  // to the array is already too long.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A syslog daemon that does not read must not stop the host for long.
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a broken socket into an error return instead of a SIGPIPE that could end
    // the host process.
    sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
                    sizeof address);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  // A failed send leaves -1, which matches no datagram size, so this one comparison covers errors
  // as well.
  return sent == static_cast<ssize_t>(datagram.size());
}

// True means that the socket took the datagram, not that a daemon has logged it.
bool report_event(std::wstring_view source, std::wstring_view message, unsigned short type) {
  const std::string datagram = format_datagram(priority_for_event_type(type), timestamp_now(), host_name(),
                                               hostkit::compat::to_utf8(source), static_cast<long>(::getpid()),
                                               hostkit::compat::to_utf8(message));
  return send_datagram(socket_path(), datagram);
}

}  // namespace hostkit::platform::eventlog
