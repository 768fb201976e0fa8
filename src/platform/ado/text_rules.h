#pragma once
// Small text rules shared by connection strings, SQL names and provider names: letter case
// ignored as the C library's towlower folds it, and quoting by doubling the closing mark.
#include <cwctype>
#include <string>
#include <string_view>

namespace hostkit::platform::ado {

inline std::wstring lower(std::wstring_view text) {
  std::wstring out(text);
  for (auto &c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

inline bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// TEXT between OPEN and CLOSE, every CLOSE inside it doubled ("[a]]b]", "'it''s'", "{x}}}").
inline std::wstring enclosed(std::wstring_view text, wchar_t open, wchar_t close) {
  std::wstring out(1, open);
  for (wchar_t c : text) {
    out.push_back(c);
    if (c == close) out.push_back(c);
  }
  out.push_back(close);
  return out;
}

}  // namespace hostkit::platform::ado
