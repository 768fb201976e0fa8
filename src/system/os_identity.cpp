// The running system's descriptive name (GetOSVer).
#include <hostkit/system.h>

#include <cwchar>

#include "platform/compat/console.h"
#include "platform/compat/utf.h"
#include "platform/osinfo/os_release.h"

int CPubFuncWin::GetOSVer(LPWSTR buffer) {
  const auto release = hostkit::platform::osinfo::read_os_release();
  if (!release) return 0;
  // The name and the edition, each piece followed by one space.
  auto pretty = release->find("PRETTY_NAME");
  std::string name = (pretty != release->end() && !pretty->second.empty() ? pretty->second : std::string("Linux")) + " ";
  if (auto variant = release->find("VARIANT"); variant != release->end() && !variant->second.empty())
    name += variant->second + " ";
  if (buffer != nullptr) {
    std::wstring text = hostkit::compat::from_utf8(name);
    if (text.size() > 259) text.resize(259);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  }
  // The build line goes to standard output, never into the buffer.
  const auto k = hostkit::platform::osinfo::kernel();
  hostkit::platform::compat::console_printf("%s (Build %d) ", k.release.c_str(), k.build);
  return 1;
}

CString CPubFuncWin::GetOSVer() {
  wchar_t buffer[260] = {};
  GetOSVer(buffer);
  return CString(buffer);
}
