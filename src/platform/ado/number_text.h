#pragma once
// Number texts of the OLE Automation conversions: doubles with 15 (floats 7) significant
// digits, decimals and currency without trailing zeros, and the reading of number texts into a
// decimal or a double. The decimal separator is a parameter; locale_radix() is the one of the
// environment's LC_NUMERIC.
#include <optional>
#include <string>
#include <string_view>

#include <hostkit/ado.h>

namespace hostkit::platform::ado {

// The decimal separator of the environment's number locale (LC_ALL, LC_NUMERIC, LANG), read
// once; "." when the environment names no usable locale.
const std::wstring &locale_radix();

std::wstring real_text(double value, int significant_digits, std::wstring_view radix);
std::wstring decimal_text(const DECIMAL &value, std::wstring_view radix);
std::wstring currency_text(LONGLONG ten_thousandths, std::wstring_view radix);

// A number text: optional white space, sign, digits with the radix (and an optional exponent),
// white space. Values that fit 29 digits become an exact decimal; nullopt when it is no number.
struct ParsedNumber {
  bool exact = false;  // decimal holds the value; otherwise only real does
  DECIMAL decimal{};
  double real = 0;
};
std::optional<ParsedNumber> parse_number(std::wstring_view text, std::wstring_view radix);

// Decimal helpers (96-bit mantissa, scale 0-28).
double decimal_to_double(const DECIMAL &value);
// nullopt when the value does not fit.
std::optional<DECIMAL> decimal_from_double(double value);
DECIMAL decimal_from_int(long long value);
DECIMAL decimal_from_uint(unsigned long long value);
// Rounded to a whole number, half to even; false when outside the 64-bit signed range.
bool decimal_to_int(const DECIMAL &value, long long &out);

}  // namespace hostkit::platform::ado
