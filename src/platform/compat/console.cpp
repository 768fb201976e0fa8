// Printing to standard output without orienting it (see console.h).
#include "platform/compat/console.h"

#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <string>
#include <unistd.h>

#include "platform/compat/format.h"
#include "platform/compat/utf.h"

namespace hostkit::platform::compat {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void console_write(std::string_view utf8, std::FILE *stream) {
  if (stream == nullptr) stream = stdout;
  if (stream == nullptr || utf8.empty()) return;
  ::flockfile(stream);  // one print stays whole against other threads' prints
  if (std::fwide(stream, 0) < 0) {
    ::fwrite_unlocked(utf8.data(), 1, utf8.size(), stream);
  } else {
    // fflush and fileno do not orient a stream; the byte functions would.
    ::fflush_unlocked(stream);
    const int fd = ::fileno_unlocked(stream);
    if (fd >= 0) write_all(fd, utf8);
  }
  ::funlockfile(stream);
}

void console_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = hostkit::compat::vformat_a(format, args);
  va_end(args);
  console_write(text);
}

void console_wprintf(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = hostkit::compat::vformat_w(format, args);
  va_end(args);
  console_write(hostkit::compat::to_utf8(text));
}

}  // namespace hostkit::platform::compat
