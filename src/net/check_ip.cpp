#include <hostkit/net.h>

#include <algorithm>
#include <cwchar>

#include <arpa/inet.h>

#include "platform/compat/utf.h"

int CPubFuncNet::CheckIP(LPCWSTR text) {
  if (text == nullptr) return 0;
  const std::wstring_view t(text);
  if (t.empty() || t.size() > 21 || t.find(L'.') == std::wstring_view::npos) return 0;
  if (std::count(t.begin(), t.end(), L'.') < 3) return 0;
  // inet_addr's forms: up to four parts, each decimal, octal (leading 0) or hexadecimal (0x).
  return ::inet_addr(hostkit::compat::to_ansi(t).c_str()) != INADDR_NONE ? 1 : 0;
}
