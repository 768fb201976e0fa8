/*
 * Converts between numbers and their texts without losing decimal digits on the way. DECIMAL and
 * currency values pass through a 128-bit integer holding the mantissa, from which digits_of and
 * place_radix build the text. parse_number goes the other way and produces a double along with,
 * where it fits, an exact decimal. The conversions between double and DECIMAL are built on these
 * text functions, so a change in the text format also changes them.
 */
#include "platform/ado/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace hostkit::platform::ado {
namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;


// The largest 96-bit number, 79228162514264337593543950335. It has 29 digits, but not every
// 29-digit number fits.
constexpr u128 kMaxMantissa = (static_cast<u128>(1) << 96) - 1;

u128 mantissa(const DECIMAL &d) { return (static_cast<u128>(d.Hi32) << 64) | d.Lo64; }

// Sets neither sign nor scale. m must not exceed kMaxMantissa, since the cast to 32 bits drops
// anything higher.
void set_mantissa(DECIMAL &d, u128 m) {
  d.Hi32 = static_cast<ULONG>(m >> 64);
  d.Lo64 = static_cast<ULONGLONG>(m);
}

std::wstring digits_of(u128 m) {
  // The loop below would give an empty text for zero.
  if (m == 0) return L"0";
  std::wstring out;
  while (m) {
    out.insert(out.begin(), static_cast<wchar_t>(L'0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  return out;
}

// digits (no sign) with `scale` of them after the separator; trailing fraction zeros dropped.
std::wstring place_radix(std::wstring digits, int scale, std::wstring_view radix) {
  if (scale <= 0) return digits;
  // Pads so that at least one digit stands before the separator: "5" with scale 4 becomes "00005"
  // and then "0.0005".
  if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale - digits.size() + 1, L'0');
  std::wstring whole = digits.substr(0, digits.size() - scale);
  std::wstring fraction = digits.substr(digits.size() - scale);
  while (!fraction.empty() && fraction.back() == L'0') fraction.pop_back();
  if (fraction.empty()) return whole;
  return whole + std::wstring(radix) + fraction;
}

}  // namespace

const std::wstring &locale_radix() {
  // Initialized once, even with several threads calling, so later changes of the environment have
  // no effect. newlocale builds a separate locale object and leaves the program's own locale as it
  // is.
  static std::wstring radix = [] {
    std::wstring out = L".";
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
      const char *r = ::nl_langinfo_l(RADIXCHAR, loc);
      if (r && *r) out = hostkit::compat::from_utf8(r);
      ::freelocale(loc);
    }
    return out;
  }();
  return radix;
}

std::wstring real_text(double value, int significant, std::wstring_view radix) {
  if (std::isnan(value)) return L"nan";
  if (std::isinf(value)) return value < 0 ? L"-inf" : L"inf";
  // Also catches negative zero, which is written without a sign.
  if (value == 0) return L"0";
  char buf[64];
  // One digit stands before the point, hence the minus one. The exponent is read after this
  // rounding, so 999999999999999.9 with 15 digits correctly becomes "1E+15".
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, value);
  // buf: [-]d.ddddde[+-]XX
  std::string text(buf);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const auto e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits.push_back(text[i]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::wstring wdigits(digits.begin(), digits.end());
  std::wstring out = negative ? L"-" : L"";
  // With 15 digits, 0.0001 stays plain while 0.00001 becomes "1E-05"; at the upper end 1E+15 is
  // the first power of ten with an exponent.
  if (exponent < -4 || exponent >= significant) {
    out += wdigits.substr(0, 1);
    if (wdigits.size() > 1) out += std::wstring(radix) + wdigits.substr(1);
    wchar_t ex[16];
    std::swprintf(ex, 16, L"E%c%02d", exponent < 0 ? L'-' : L'+', std::abs(exponent));
    out += ex;
    return out;
  }
  if (exponent < 0) {
    // For 0.0012 the exponent is -3, so two zeros go between the separator and "12".
    out += L"0" + std::wstring(radix) + std::wstring(-exponent - 1, L'0') + wdigits;
    return out;
  }
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  // Trailing zeros were dropped above and are put back here: 1200 has the digits "12" and exponent
  // 3, so two zeros are added.
  if (wdigits.size() <= whole) {
    out += wdigits + std::wstring(whole - wdigits.size(), L'0');
  } else {
    out += wdigits.substr(0, whole) + std::wstring(radix) + wdigits.substr(whole);
  }
  return out;
}

std::wstring decimal_text(const DECIMAL &value, std::wstring_view radix) {
  const u128 m = mantissa(value);
  std::wstring body = place_radix(digits_of(m), value.scale, radix);
  // A zero mantissa may still carry the sign bit; the test prevents "-0".
  if (m != 0 && (value.sign & DECIMAL_NEG)) body.insert(0, 1, L'-');
  return body;
}

std::wstring currency_text(LONGLONG v, std::wstring_view radix) {
  const bool negative = v < 0;
  // Negated in 128 bits, because the smallest 64-bit value has no positive counterpart in 64 bits.
  u128 m = negative ? static_cast<u128>(-(static_cast<i128>(v))) : static_cast<u128>(v);
  // The value counts ten-thousandths, so 12500 gives "1.25".
  std::wstring body = place_radix(digits_of(m), 4, radix);
  if (negative && m != 0) body.insert(0, 1, L'-');
  return body;
}

std::optional<ParsedNumber> parse_number(std::wstring_view text, std::wstring_view radix) {
  std::size_t i = 0, n = text.size();
  auto space = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  std::string digits;  // significant digits, for the double
  u128 m = 0;
  int scale = 0;
  bool overflow = false, any = false;
  int dropped_whole = 0;  // whole digits beyond 29 that did not fit the mantissa
  // Feeds each digit to both results. Once a digit does not fit, m and scale stay frozen and later
  // digits reach only the text for the double. The product cannot overflow 128 bits, since m never
  // exceeds 96.
  auto take = [&](wchar_t c, bool fraction) {
    any = true;
    digits.push_back(static_cast<char>(c));
    if (overflow) {
      if (!fraction) ++dropped_whole;
      return;
    }
    const u128 next = m * 10 + static_cast<unsigned>(c - L'0');
    if (next > kMaxMantissa || (fraction && scale == 28)) {
      overflow = true;
      if (!fraction) ++dropped_whole;
      return;
    }
    m = next;
    if (fraction) ++scale;
  };
  while (i < n && text[i] >= L'0' && text[i] <= L'9') take(text[i++], false);
  // An empty radix allows no fraction. i is at most n here, so substr does not throw at the end of
  // the text.
  if (!radix.empty() && text.substr(i, radix.size()) == radix) {
    i += radix.size();
    digits.push_back('.');
    while (i < n && text[i] >= L'0' && text[i] <= L'9') take(text[i++], true);
  }
  // Digits on one side of the separator are enough: ".5" and "5." pass, "." alone does not.
  if (!any) return std::nullopt;
  int exponent = 0;
  bool has_exponent = false;
  if (i < n && (text[i] == L'e' || text[i] == L'E')) {
    std::size_t j = i + 1;
    bool eneg = false;
    if (j < n && (text[j] == L'+' || text[j] == L'-')) eneg = text[j++] == L'-';
    // Without a digit after the "e", i stays where it is and the end test below rejects the text,
    // as for "1e+".
    if (j < n && text[j] >= L'0' && text[j] <= L'9') {
      has_exponent = true;
      while (j < n && text[j] >= L'0' && text[j] <= L'9') {
        // Stops growing at five digits, which prevents an int overflow and is already far beyond
        // the range of a double.
        if (exponent < 10000) exponent = exponent * 10 + (text[j] - L'0');
        ++j;
      }
      if (eneg) exponent = -exponent;
      i = j;
    }
  }
  while (i < n && space(text[i])) ++i;
  if (i != n) return std::nullopt;

  ParsedNumber out;
  std::string c_text = (negative ? "-" : "") + digits;
  if (has_exponent) c_text += "e" + std::to_string(exponent);
  out.real = std::strtod(c_text.c_str(), nullptr);
  if (!overflow && dropped_whole == 0) {
    // Apply the exponent to the exact decimal where it stays within 29 digits and scale 28.
    bool fits = true;
    // A positive exponent first uses up the scale: "12.5e3" has m 125 and scale 1, so s is -2 and
    // two multiplications give 12500. "12.5e-2" gives s 3, which is 125 with scale 3.
    int s = scale - exponent;
    u128 mm = m;
    while (s < 0 && fits) {
      // Tested before multiplying, so mm stays within 96 bits.
      if (mm > kMaxMantissa / 10) fits = false;
      else { mm *= 10; ++s; }
    }
    if (s > 28) fits = false;
    if (fits) {
      out.exact = true;
      set_mantissa(out.decimal, mm);
      out.decimal.scale = static_cast<BYTE>(s);
      out.decimal.sign = (negative && mm != 0) ? DECIMAL_NEG : 0;
    }
  }
  return out;
}

double decimal_to_double(const DECIMAL &value) {
  // Through the text, so the double is the one nearest to the decimal.
  const std::string t = hostkit::compat::to_utf8(decimal_text(value, L"."));
  return std::strtod(t.c_str(), nullptr);
}

std::optional<DECIMAL> decimal_from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Fifteen digits drop the binary noise: 0.1 + 0.2 becomes "0.3", that is mantissa 3 with scale
  // 1. Values such as 1E+300 parse but are not exact, and give nullopt.
  auto parsed = parse_number(real_text(value, 15, L"."), L".");
  if (!parsed || !parsed->exact) return std::nullopt;
  return parsed->decimal;
}

DECIMAL decimal_from_int(long long value) {
  DECIMAL d{};
  if (value < 0) {
    d.sign = DECIMAL_NEG;
    set_mantissa(d, static_cast<u128>(-(static_cast<i128>(value))));
  } else {
    set_mantissa(d, static_cast<u128>(value));
  }
  return d;
}

DECIMAL decimal_from_uint(unsigned long long value) {
  DECIMAL d{};
  set_mantissa(d, value);
  return d;
}

// Rounds first and tests the range afterwards; out is left alone when the result is false.
bool decimal_to_int(const DECIMAL &value, long long &out) {
  u128 m = mantissa(value);
  u128 rem = 0;
  bool rem_nonzero_below = false;
  for (int s = 0; s < value.scale; ++s) {
    // Remembers whether a digit below the current one was nonzero. That separates 2.51, which
    // becomes 3, from the tie 2.5, which goes to the even 2.
    if (rem) rem_nonzero_below = true;
    rem = m % 10;
    m /= 10;
  }
  // Half to even: the first digit removed decides, the ones after it break ties.
  if (rem > 5 || (rem == 5 && (rem_nonzero_below || (m & 1)))) ++m;
  const bool negative = (value.sign & DECIMAL_NEG) && m != 0;
  if (negative) {
    // The negative side reaches one further than the positive, so -9223372036854775808 is
    // accepted.
    if (m > static_cast<u128>(1) << 63) return false;
    out = static_cast<long long>(-static_cast<i128>(m));
  } else {
    if (m > static_cast<u128>(INT64_MAX)) return false;
    out = static_cast<long long>(m);
  }
  return true;
}

}  // namespace hostkit::platform::ado
