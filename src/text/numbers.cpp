// Cutting at a searched text, counting, random digits, number text, character classes,
// fixed-width padding, code-page conversions and double text.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include <hostkit/text.h>

#include "platform/compat/utf.h"
#include "text/double_text.h"

namespace {

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_ascii_punctuation(wchar_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

}  // namespace

CString CPubFuncString::Lrchar(CString source, CString searched, int first, int left) {
  const std::wstring_view text = source.str();
  const std::wstring_view needle = searched.str();
  if (needle.empty()) return CString(L"NULL");
  const std::size_t pos = first ? text.find(needle) : text.rfind(needle);
  if (pos == std::wstring_view::npos) return CString(L"NULL");
  return CString(left ? text.substr(0, pos) : text.substr(pos + needle.size()));
}

int CPubFuncString::GetCharNbFromString(CString source, wchar_t character) {
  int count = 0;
  for (wchar_t c : source.str())
    if (c == character) ++count;
  return count;
}

CString CPubFuncString::GetRandNumber(int length) {
  // Reseeded at every call, also one that draws nothing: the generator's state is the host's too.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  if (length <= 0) return CString();
  std::wstring digits;
  while (digits.size() < static_cast<std::size_t>(length)) {
    // The Windows runtime's generator yields 0..32767; keep that range so the digit mix matches.
    digits += std::to_wstring(std::rand() % 32768);
  }
  digits.resize(static_cast<std::size_t>(length));
  return CString(std::move(digits));
}

CString CPubFuncString::ToString(long value) {
  CString text;
  // The formatter reads "l" as 32 bits (a Windows long); a Linux long needs the 64-bit size.
  text.Format(L"%lld", static_cast<long long>(value));
  return text;
}

CString CPubFuncString::GetNumString(int value) {
  CString text;
  text.Format(value < 10 ? L"0%d" : L"%d", value);
  return text;
}

int CPubFuncString::InNumberLetterSymbol(CString text, int kind) {
  bool (*matches)(wchar_t) = nullptr;
  switch (kind) {
    case 0: matches = is_ascii_letter; break;
    case 1: matches = is_digit; break;
    case 2: matches = is_ascii_punctuation; break;
    default: return 0;
  }
  for (wchar_t c : text.str())
    if (matches(c)) return 1;
  return 0;
}

CString CPubFuncString::GetNumStr(CString text, int width, CString fill, int fillLeft) {
  const int length = text.GetLength();
  if (length > width) return width > 0 ? text.Left(width) : CString();
  if (length == width) return text;
  CString padding;
  for (int i = 0; i < width - length; ++i) padding += fill;
  return fillLeft ? padding + text : text + padding;
}

void CPubFuncString::ToAscIIFromWideString(char *output, const wchar_t *input) {
  if (input == nullptr || *input == L'\0') return;
  const std::string narrow = hostkit::compat::to_ansi(input);
  std::memcpy(output, narrow.c_str(), narrow.size() + 1);
}

void CPubFuncString::ToWideFromAscIIString(wchar_t *output, const char *input) {
  if (input == nullptr || *input == '\0') return;
  const std::wstring wide = hostkit::compat::from_ansi(input);
  std::wmemcpy(output, wide.c_str(), wide.size() + 1);
}

CString CPubFuncString::DoubleToString(double value) { return CString(hostkit::text::shortest_double_text(value)); }

double CPubFuncString::StringToDouble(const wchar_t *text) {
  // The runtime's conversion rules, but always with a full stop, as DoubleToString writes it: a
  // host that switched to its user's locale (GTK programs do at start-up) would otherwise read
  // "3.25" as 3 where the comma is the decimal separator.
  static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return text == nullptr ? 0.0 : wcstod_l(text, nullptr, c_numbers);
}

int CPubFuncString::IsNumberString(const wchar_t *text) {
  for (; *text != L'\0'; ++text)
    if (!is_digit(*text)) return 0;
  return 1;
}
