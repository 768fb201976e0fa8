#pragma once
// Lower-case folding that does not depend on the process locale: Unicode's simple lower-case
// mappings from a built-in table, so every process of the machine folds a text the same way
// (names that ignore case, such as pipe names, must meet whatever LC_CTYPE each program runs in).
#include <string>
#include <string_view>

namespace hostkit::compat {

// The simple lower-case mapping of one code point; other values (also surrogates and values past
// U+10FFFF) come back unchanged.
char32_t fold_case(char32_t c) noexcept;
std::wstring fold_case(std::wstring_view text);

}  // namespace hostkit::compat
