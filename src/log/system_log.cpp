// CPubFuncWin::AddToSystemLog: one event in the system log.
#include <hostkit/system.h>

#include <cerrno>

#include "platform/eventlog/syslog_writer.h"

void CPubFuncWin::AddToSystemLog(const wchar_t *source, const wchar_t *message, unsigned short type) {
  // Like an event source that cannot be registered: no source, no event.
  if (source == nullptr) return;
  const DWORD saved_error = GetLastError();
  const int saved_errno = errno;
  try {
    hostkit::platform::eventlog::report_event(source, message != nullptr ? std::wstring_view(message) : std::wstring_view(),
                                              type);
  } catch (...) {
    // Nothing is thrown to the host: an event that cannot be built is not written.
  }
  errno = saved_errno;
  SetLastError(saved_error);
}
