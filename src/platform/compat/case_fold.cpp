#include "platform/compat/case_fold.h"

#include <locale.h>
#include <wctype.h>

namespace hostkit::compat {
namespace {

// C.UTF-8 has the Unicode case tables and does not depend on the caller's setlocale; without it
// (a C library that lacks it) only ASCII letters fold.
locale_t folding_locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

wchar_t fold_case(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  const locale_t loc = folding_locale();
  return loc ? static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), loc)) : c;
}

std::wstring fold_case(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t &c : out) c = fold_case(c);
  return out;
}

bool equal_no_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && fold_case(a[i]) != fold_case(b[i])) return false;
  return true;
}

}  // namespace hostkit::compat
