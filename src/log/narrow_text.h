#pragma once
// Appends wide text to a narrow (UTF-8) line buffer. The common all-ASCII text is copied in one
// pass without a temporary string; text from the first other character on goes through the
// library's UTF codec.
#include <cstddef>
#include <cwchar>
#include <string>

#include "platform/compat/utf.h"

namespace hostkit::log {

inline void append_narrow(std::string &out, const wchar_t *text, std::size_t length) {
  const std::size_t start = out.size();
  out.resize(start + length);
  char *dest = out.data() + start;
  std::size_t i = 0;
  for (; i < length; ++i) {
    const wchar_t c = text[i];
    if (static_cast<unsigned long>(c) >= 0x80) break;
    dest[i] = static_cast<char>(c);
  }
  if (i < length) {
    out.resize(start + i);
    out += hostkit::compat::to_utf8(std::wstring_view(text + i, length - i));
  }
}

inline void append_narrow(std::string &out, const wchar_t *text) { append_narrow(out, text, std::wcslen(text)); }

}  // namespace hostkit::log
