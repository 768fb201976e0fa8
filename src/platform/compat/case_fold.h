#pragma once
// Case-insensitive name matching as Windows does it for INI and registry names: each character is
// folded to upper case by the Unicode simple mapping, the same whatever the process locale is.
#include <string>
#include <string_view>

namespace hostkit::compat {

wchar_t fold_case(wchar_t c);
std::wstring fold_case(std::wstring_view text);
bool equal_no_case(std::wstring_view a, std::wstring_view b);

}  // namespace hostkit::compat
