#include <gtest/gtest.h>

#include <hostkit/log.h>
#include <hostkit/system.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "platform/eventlog/syslog_writer.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::ScopedEnv;
using hostkit::test::TempDir;

// A syslog socket of the test's own: a Unix datagram socket bound in a temporary folder, named
// by the setting the event log reads.
class SyslogSocket {
 public:
  SyslogSocket() : path_((dir_ / "log.sock").string()), env_("HOSTKIT_SYSLOG_SOCKET", path_) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~SyslogSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

  // The next datagram, or nullopt when none arrives within the bound.
  std::optional<std::string> receive(int milliseconds = 5000) {
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  TempDir dir_;
  std::string path_;
  ScopedEnv env_;
  int fd_ = -1;
  bool bound_ = false;
};

std::string this_host() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Splits "<PRI>1 TIMESTAMP REST" into the time stamp and the datagram with it replaced by "TS".
std::pair<std::string, std::string> take_timestamp(const std::string &datagram) {
  const size_t first = datagram.find(' ');
  const size_t second = datagram.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {"", datagram};
  return {datagram.substr(first + 1, second - first - 1),
          datagram.substr(0, first + 1) + "TS" + datagram.substr(second)};
}

TEST(SystemLog, EventTypesMapOntoSyslogPriorities) {
  struct Case {
    unsigned short type;
    int pri;  // facility * 8 + severity
  };
  const Case cases[] = {
      {EVENTLOG_ERROR_TYPE, 1 * 8 + 3},      // user.err
      {EVENTLOG_WARNING_TYPE, 1 * 8 + 4},    // user.warning
      {EVENTLOG_INFORMATION_TYPE, 1 * 8 + 6},  // user.info
      {EVENTLOG_AUDIT_SUCCESS, 1 * 8 + 5},   // user.notice
      {EVENTLOG_AUDIT_FAILURE, 10 * 8 + 4},  // authpriv.warning
      {EVENTLOG_SUCCESS, 1 * 8 + 6},         // shown as information
      {0x0100, 1 * 8 + 6},                   // unknown types too
  };
  SyslogSocket socket;
  ASSERT_TRUE(socket.bound());
  const std::string tail = " " + this_host() + " BackupService " + std::to_string(::getpid()) + " - - disk D: is full";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    CPubFuncWin::AddToSystemLog(L"BackupService", L"disk D: is full", c.type);
    const auto datagram = socket.receive();
    ASSERT_TRUE(datagram.has_value());
    const auto [stamp, rest] = take_timestamp(*datagram);
    EXPECT_EQ(rest, "<" + std::to_string(c.pri) + ">1 TS" + tail);
  }
}

// The seconds of the clock the writer stamps with. std::time reads a coarse copy of it that can
// still show the previous second for a few milliseconds after the writer's clock has moved on, so
// a window taken with std::time can end before the stamp it should hold.
std::time_t realtime_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(SystemLog, TimestampIsLocalTimeWithOffset) {
  SyslogSocket socket;
  ASSERT_TRUE(socket.bound());
  const std::time_t before = realtime_seconds();
  CPubFuncWin::AddToSystemLog(L"Src", L"m", EVENTLOG_INFORMATION_TYPE);
  const std::time_t after = realtime_seconds();
  const auto datagram = socket.receive();
  ASSERT_TRUE(datagram.has_value());
  const std::string stamp = take_timestamp(*datagram).first;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(stamp, m,
                               std::regex(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})\.\d{6}([+-])(\d{2}):(\d{2}))")))
      << stamp;
  std::tm local{};
  ASSERT_NE(strptime(m[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr);
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  const long offset = (m[2] == "-" ? -1 : 1) * (std::stol(m[3]) * 3600 + std::stol(m[4]) * 60);
  EXPECT_EQ(offset, local.tm_gmtoff);
}

TEST(SystemLog, MessageAndSourceTexts) {
  struct Case {
    const wchar_t *source;
    const wchar_t *message;
    std::string app_and_after;  // from APP-NAME to the end
  };
  const std::string pid = std::to_string(::getpid());
  const std::wstring long_source(60, L'n');
  const Case cases[] = {
      {L"Svc", L"", "Svc " + pid + " - -"},          // an empty message is still an event
      {L"Svc", nullptr, "Svc " + pid + " - -"},
      {L"Svc", L"caf\u00e9 \u6e29", "Svc " + pid + " - - \xEF\xBB\xBF" "caf\xc3\xa9 \xe6\xb8\xa9"},  // BOM + UTF-8
      {L"Svc", L"two\nlines", "Svc " + pid + " - - two\nlines"},
      {L"My Service", L"m", "My_Service " + pid + " - - m"},  // no space inside a header field
      {L"", L"m", "- " + pid + " - - m"},
      {L"\u00e9v\u00e9nement", L"m", "_v_nement " + pid + " - - m"},  // printable ASCII only, one "_" a character
      {long_source.c_str(), L"m", std::string(48, 'n') + " " + pid + " - - m"},  // cut to 48
  };
  SyslogSocket socket;
  ASSERT_TRUE(socket.bound());
  const std::string head = "<11>1 TS " + this_host() + " ";
  for (const Case &c : cases) {
    CPubFuncWin::AddToSystemLog(c.source, c.message, EVENTLOG_ERROR_TYPE);
    const auto datagram = socket.receive();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(take_timestamp(*datagram).second, head + c.app_and_after);
  }
}

TEST(SystemLog, NoListenerOrNoSourceMeansNoEvent) {
  TempDir dir;
  {
    // Nothing is bound at the named socket: the call returns without an event.
    ScopedEnv env("HOSTKIT_SYSLOG_SOCKET", (dir / "nobody.sock").string());
    CPubFuncWin::AddToSystemLog(L"Svc", L"m", EVENTLOG_ERROR_TYPE);
    EXPECT_FALSE(hostkit::platform::eventlog::report_event(L"Svc", L"m", EVENTLOG_ERROR_TYPE));
  }
  {
    ScopedEnv env("HOSTKIT_SYSLOG_SOCKET", "/" + std::string(200, 'x'));  // longer than a socket path
    EXPECT_FALSE(hostkit::platform::eventlog::report_event(L"Svc", L"m", EVENTLOG_ERROR_TYPE));
  }
  SyslogSocket socket;
  ASSERT_TRUE(socket.bound());
  CPubFuncWin::AddToSystemLog(nullptr, L"m", EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(socket.receive(200), std::nullopt);
}

TEST(SystemLog, DefaultSocketIsDevLog) {
  hostkit::test::IsolatedState state;
  ScopedEnv env("HOSTKIT_SYSLOG_SOCKET", std::nullopt);
  EXPECT_EQ(hostkit::platform::eventlog::socket_path(), "/dev/log");
}

}  // namespace
