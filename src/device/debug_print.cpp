#include "device/debug_print.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include <hostkit/compat/format.h>
#include <hostkit/compat/utf.h>

namespace hostkit::device {

void debug_print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = compat::vformat_a(format, args);
  va_end(args);
  // Written the way stdout is already oriented, never setting its orientation, so the host's own
  // printf or wprintf keeps working.
  if (std::fwide(stdout, 0) > 0) {
    std::fputws(compat::from_utf8(text).c_str(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

}  // namespace hostkit::device
