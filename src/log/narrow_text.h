#pragma once
// Appends wide text to a narrow (UTF-8) line buffer without a temporary string for the common
// all-ASCII case; other text goes through the library's UTF codec.
#include <string>

#include "platform/compat/utf.h"

namespace hostkit::log {

inline void append_narrow(std::string &out, const wchar_t *text) {
  const wchar_t *p = text;
  for (; *p != L'\0'; ++p) {
    if (static_cast<unsigned long>(*p) >= 0x80) break;
    out.push_back(static_cast<char>(*p));
  }
  if (*p != L'\0') out += hostkit::compat::to_utf8(std::wstring_view(p));
}

}  // namespace hostkit::log
