// The text helpers of CPubFuncString on arbitrary text, each against a small model: splitting at a
// delimiter string, cutting at an occurrence, counting, the digit and version checks, version
// comparison as numbers of any length, the number text round trip and the narrow conversions.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/compat.h>
#include <hostkit/text.h>

#include "support/fuzz_input.h"

namespace {

using hostkit::compat::to_utf8;

// The helpers get their text through c_str() and so see it only up to the first NUL; cutting here
// keeps the models on the same text. Without a NUL, find gives npos and the whole string stays.
std::wstring cut_at_nul(std::wstring s) { return s.substr(0, s.find(L'\0')); }

// Empty pieces are dropped, so "a,,b" cut at "," gives "a" and "b". An empty delimiter gives no
// pieces, and the early return is needed: find would match it at from each time and the loop would
// never advance.
std::vector<std::wstring> model_split(const std::wstring &s, const std::wstring &d) {
  std::vector<std::wstring> out;
  if (d.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(d, from);
    const std::wstring piece = s.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from);
    if (!piece.empty()) out.push_back(piece);
    if (at == std::wstring::npos) break;
    from = at + d.size();
  }
  return out;
}

// An empty string passes, so the model expects IsNumberString to return 1 for it.
bool all_digits(const std::wstring &s) {
  for (wchar_t c : s)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// Because model_split drops empty pieces, extra dots do no harm: "1..2.3.4." still has four parts
// and counts as valid.
bool model_valid_version(const std::wstring &s) {
  const auto parts = model_split(s, L".");
  if (parts.size() != 4) return false;
  for (const auto &p : parts)
    if (!all_digits(p)) return false;
  return true;
}

// With leading zeros gone, the longer number is the larger, and at equal length text order is
// numeric order: "007" against "10" becomes "7" against "10", giving -1. A number of zeros only
// becomes empty, so "0" equals "000". Nothing is converted to an integer, so no length can
// overflow.
int compare_numbers(std::wstring a, std::wstring b) {
  a.erase(0, std::min(a.find_first_not_of(L'0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of(L'0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

// The entry added beforehand shows that the CString form appends and returns the size of the whole
// array, hence the + 1. The raw pointer form is expected to return the number of pieces.
void splitting(const std::wstring &text, const std::wstring &delimiter) {
  CStringArray pieces;
  pieces.Add(L"kept");
  const int n = CPubFuncString::SplitStrToArray(text.c_str(), pieces, delimiter.c_str());
  const auto model = model_split(text, delimiter);
  FUZZ_CHECK(n == static_cast<int>(model.size()) + 1);
  FUZZ_CHECK(pieces.GetSize() == n && pieces[0] == L"kept");
  for (std::size_t i = 0; i < model.size(); ++i) FUZZ_CHECK(std::wstring(pieces[static_cast<INT_PTR>(i) + 1].GetString()) == model[i]);
  std::vector<wchar_t *> raw;
  FUZZ_CHECK(CPubFuncString::SplitStrToArray(text.c_str(), raw, delimiter.c_str()) == static_cast<int>(model.size()));
  for (std::size_t i = 0; i < model.size(); ++i) FUZZ_CHECK(model[i] == raw[i]);
  CPubFuncString::ClearArray(raw);
  FUZZ_CHECK(raw.empty());
}

// A non-zero first picks the first occurrence, otherwise the last; left picks the side that is
// kept. For "a-b-c" and "-", first 0 and left 1 give "a-b". Text not found, or an empty search,
// yields the literal "NULL".
void cutting(const std::wstring &text, const std::wstring &searched, int first, int left) {
  const CString got = CPubFuncString::Lrchar(text.c_str(), searched.c_str(), first, left);
  const std::size_t at = searched.empty() ? std::wstring::npos : first ? text.find(searched) : text.rfind(searched);
  const std::wstring want = at == std::wstring::npos ? L"NULL" : left ? text.substr(0, at) : text.substr(at + searched.size());
  FUZZ_CHECK(std::wstring(got.GetString()) == want);
  if (!searched.empty()) {
    const int count = CPubFuncString::GetCharNbFromString(text.c_str(), searched[0]);
    FUZZ_CHECK(count == static_cast<int>(std::count(text.begin(), text.end(), searched[0])));
  }
}

void versions(const std::wstring &a, const std::wstring &b) {
  FUZZ_CHECK(CPubFuncString::IsNumberString(a.c_str()) == (all_digits(a) ? 1 : 0));
  const bool va = model_valid_version(a), vb = model_valid_version(b);
  FUZZ_CHECK(CPubFuncString::IsValidVersionString(a.c_str()) == (va ? 1 : 0));
  // A value no comparison yields, so the check below can tell that a failed call left the result
  // untouched.
  int outcome = 99;
  const int ok = CPubFuncString::CompareVersionInfo(a.c_str(), b.c_str(), &outcome);
  FUZZ_CHECK(ok == (va && vb ? 1 : 0));
  if (!ok) {
    FUZZ_CHECK(outcome == 99);
    return;
  }
  const auto pa = model_split(a, L"."), pb = model_split(b, L".");
  int want = 0;
  for (std::size_t i = 0; i < 4 && want == 0; ++i) want = compare_numbers(pa[i], pb[i]);
  FUZZ_CHECK(outcome == want);
}

void numbers(double value, const std::wstring &fill, int width, int fill_left) {
  const CString text = CPubFuncString::DoubleToString(value);
  const double back = CPubFuncString::StringToDouble(text.GetString());
  // NaN never equals itself, so its text is checked instead of the round trip.
  if (std::isnan(value)) {
    FUZZ_CHECK(text == L"nan");
  } else {
    FUZZ_CHECK(back == value);
    FUZZ_CHECK(text.Find(L',') < 0);
  }
  // Fixed width: cut to width, or filled on one side.
  const std::wstring digits = text.GetString();
  // The remainder keeps the sign, so width runs from -63 to 63; zero and negative widths must give
  // an empty string.
  width = width % 64;
  const CString fixed = CPubFuncString::GetNumStr(text, width, fill.c_str(), fill_left);
  std::wstring want = digits;
  if (static_cast<int>(digits.size()) > width) {
    want = width > 0 ? digits.substr(0, static_cast<std::size_t>(width)) : std::wstring();  // Left() clamps
  } else if (width > static_cast<int>(digits.size())) {
    std::wstring pad;
    // The whole fill string is added once per missing character, so a longer fill overshoots the
    // width: three digits, width 5 and fill "ab" give seven characters. An empty fill adds
    // nothing.
    for (int i = static_cast<int>(digits.size()); i < width; ++i) pad += fill;
    want = fill_left ? pad + digits : digits + pad;
  }
  FUZZ_CHECK(std::wstring(fixed.GetString()) == want);
}

void conversions(const std::wstring &wide, const std::string &narrow) {
  // Room for four bytes per character and the terminator. The non-zero filling means the
  // terminator has to come from the call itself.
  std::vector<char> out(wide.size() * 4 + 1, '\x7F');
  CPubFuncString::ToAscIIFromWideString(out.data(), wide.c_str());
  if (!wide.empty()) FUZZ_CHECK(std::string(out.data()) == to_utf8(wide));
  std::vector<wchar_t> back(narrow.size() + 1, L'\x7F');
  CPubFuncString::ToWideFromAscIIString(back.data(), narrow.c_str());
  if (!narrow.empty()) FUZZ_CHECK(std::wstring(back.data()) == hostkit::compat::from_utf8(narrow));
  // The kinds of characters.
  const auto has = [&](auto pred) { return std::any_of(wide.begin(), wide.end(), pred) ? 1 : 0; };
  FUZZ_CHECK(CPubFuncString::InNumberLetterSymbol(wide.c_str(), 0) ==
             has([](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }));
  FUZZ_CHECK(CPubFuncString::InNumberLetterSymbol(wide.c_str(), 1) == has([](wchar_t c) { return c >= L'0' && c <= L'9'; }));
  // These four ranges are printable ASCII without the space, digits and letters.
  FUZZ_CHECK(CPubFuncString::InNumberLetterSymbol(wide.c_str(), 2) == has([](wchar_t c) {
               return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
             }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  switch (in.byte() % 5) {
    case 0: {
      // Read into a variable first: the order in which arguments are evaluated is unspecified, so
      // two reads within one call could give the same input different meanings under different
      // compilers.
      const std::wstring delimiter = cut_at_nul(in.wide_text(4));
      splitting(cut_at_nul(in.wide_text(512)), delimiter);
      break;
    }
    case 1: {
      const int first = in.byte() & 1, left = in.byte() & 1;
      const std::wstring searched = cut_at_nul(in.wide_text(4));
      cutting(cut_at_nul(in.wide_text(512)), searched, first, left);
      break;
    }
    case 2: {
      const std::wstring a = cut_at_nul(in.wide_text(64));
      versions(a, cut_at_nul(in.wide_text(64)));
      break;
    }
    case 3: {
      double value;
      const auto bits = in.integral<std::uint64_t>();
      // Copying the bits lets the input reach any double, including infinities, NaNs and
      // subnormals.
      std::memcpy(&value, &bits, sizeof value);
      const int width = in.integral<std::int8_t>(), fill_left = in.byte() & 1;
      numbers(value, cut_at_nul(in.wide_text(3)), width, fill_left);
      break;
    }
    default: {
      const std::wstring wide = cut_at_nul(in.wide_text(256));
      // Takes all remaining bytes, so the wide text has to be read before it.
      std::string narrow = in.rest();
      conversions(wide, narrow.substr(0, narrow.find('\0')));
      break;
    }
  }
  return 0;
}
