/*
 * Gives the Microsoft-named C runtime functions for parsing numbers and comparing text without
 * case, built on two templates that serve narrow and wide characters alike. The exported functions
 * choose the range or length limit and pass in the space test or the folding function. A null text
 * is handled before it is read: the parsers set errno to EINVAL and return zero, the comparers
 * take it as an empty string.
 */
#include <hostkit/compat/crt.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace {

// Reads the leading decimal integer, clamping to [min, max] and setting ERANGE on overflow.
template <class Ch, class IsSpace>
long long leading_integer(const Ch *p, long long min, long long max, IsSpace is_space) {
  if (p == nullptr) {
    errno = EINVAL;
    return 0;
  }
  while (*p != 0 && is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulate the magnitude in unsigned arithmetic; limit is the largest magnitude allowed.
  unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(min) : static_cast<unsigned long long>(max);
  unsigned long long value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests before multiplying, so value never wraps. For limit 2147483647 and value 214748364,
    // digit 7 passes but digit 8 gives (limit - 8) / 10 = 214748363 and counts as overflow.
    if (!overflow && value > (limit - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) {
    errno = ERANGE;
    return negative ? min : max;
  }
  return negative ? static_cast<long long>(0ULL - value) : static_cast<long long>(value);
}

// Orders by the first differing folded character. The zero test after it stops at a shared
// terminator, so a count of SIZE_MAX means no length limit.
template <class Ch, class Fold>
int compare_folded(const Ch *a, const Ch *b, std::size_t count, Fold fold) {
  static const Ch empty[1] = {0};
  if (a == nullptr) a = empty;
  if (b == nullptr) b = empty;
  for (std::size_t i = 0; i < count; ++i) {
    auto x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

wchar_t fold_wide(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
// Folds ASCII letters only; bytes from 0x80 up compare by their unsigned value, after ASCII.
unsigned char fold_narrow(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool wide_space(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
bool narrow_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

extern "C" int _wtoi(const wchar_t *text) {
  return static_cast<int>(leading_integer(text, INT_MIN, INT_MAX, wide_space));
}

// Clamps to 32 bits, the width of a Windows long, even where long is wider here.
extern "C" long _wtol(const wchar_t *text) {
  return static_cast<long>(leading_integer(text, INT32_MIN, INT32_MAX, wide_space));
}

extern "C" long long _wtoi64(const wchar_t *text) {
  return leading_integer(text, LLONG_MIN, LLONG_MAX, wide_space);
}

extern "C" long long _atoi64(const char *text) {
  return leading_integer(text, LLONG_MIN, LLONG_MAX, narrow_space);
}

extern "C" double _wtof(const wchar_t *text) {
  if (text == nullptr) {
    errno = EINVAL;
    return 0.0;
  }
  return std::wcstod(text, nullptr);
}

extern "C" int _wcsicmp(const wchar_t *a, const wchar_t *b) { return compare_folded(a, b, SIZE_MAX, fold_wide); }
extern "C" int _wcsnicmp(const wchar_t *a, const wchar_t *b, std::size_t count) {
  return compare_folded(a, b, count, fold_wide);
}
extern "C" int _stricmp(const char *a, const char *b) { return compare_folded(a, b, SIZE_MAX, fold_narrow); }
extern "C" int _strnicmp(const char *a, const char *b, std::size_t count) {
  return compare_folded(a, b, count, fold_narrow);
}
