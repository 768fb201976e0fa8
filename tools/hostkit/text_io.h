#pragma once
// Wide text in and out of the tool, through the library's own UTF-8 conversions.
#include <string>
#include <vector>

#include <hostkit/text.h>

namespace hostkit::cli {

inline CString wide_arg(const std::string &arg) {
  std::vector<wchar_t> out(arg.size() + 1, L'\0');
  CPubFuncString::ToWideFromAscIIString(out.data(), arg.c_str());
  return CString(out.data());
}

inline std::string narrow_text(const wchar_t *text) {
  std::vector<char> out(4 * std::char_traits<wchar_t>::length(text) + 1, '\0');
  CPubFuncString::ToAscIIFromWideString(out.data(), text);
  return std::string(out.data());
}

}  // namespace hostkit::cli
