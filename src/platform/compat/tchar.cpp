// The printing half of the generic-text names (hostkit/compat/tchar.h).
#include <hostkit/compat/tchar.h>

#include <hostkit/compat/utf.h>

#include "platform/compat/console.h"

namespace hostkit::compat::detail {

int print_utf8(std::FILE *stream, const std::wstring &text) {
  const std::string bytes = to_utf8(text);
  platform::compat::console_write(bytes, stream);
  return static_cast<int>(text.size());
}

}  // namespace hostkit::compat::detail
