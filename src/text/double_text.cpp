/*
 * Turns a double into the shortest decimal text that still reads back as the same value. The
 * standard library supplies the digits and the exponent, and the code then lays them out again as
 * plain or scientific notation, depending on the exponent.
 */
#include "text/double_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace hostkit::text {

std::wstring shortest_double_text(double value) {
  if (std::isnan(value)) return L"nan";
  if (std::isinf(value)) return value < 0 ? L"-inf" : L"inf";
  // Negative zero compares equal to zero, so it loses its sign here.
  if (value == 0) return L"0";

  // The shortest digits that read back to the same double, in scientific form "d.ddde±x".
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string sci(buf, result.ptr);
  const std::size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(sci.c_str() + e + 1);

  std::string out = negative ? "-" : "";
  // Exponents from -4 to 14 stay in plain notation; 1e15 becomes "1E+15" and 0.00001 becomes
  // "1E-05".
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "E-" : "E+";
    const std::string magnitude = std::to_string(std::abs(exponent));
    if (magnitude.size() < 2) out += '0';
    out += magnitude;
  } else if (exponent < 0) {
    // For 0.00025 the digits are "25" and the exponent is -4, so three zeros go in front.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 1500 has digits "15" and four whole places, so two zeros are added; 12.5 has "125" and two,
    // so the point falls inside.
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return std::wstring(out.begin(), out.end());
}

}  // namespace hostkit::text
