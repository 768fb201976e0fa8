// Four-part version strings: validity and numeric comparison.
#include <cwchar>
#include <string_view>

#include <hostkit/text.h>

namespace {

// Compares two digit strings as decimal numbers of any length: -1, 0 or 1.
int compare_decimal(std::wstring_view a, std::wstring_view b) {
  auto strip = [](std::wstring_view s) {
    while (s.size() > 1 && s.front() == L'0') s.remove_prefix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Splits a version text into its four parts; false unless there are exactly four and each is
// digits only.
bool version_parts(const wchar_t *text, CStringArray &parts) {
  if (text == nullptr || CPubFuncString::SplitStrToArray(text, parts, L".") != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!CPubFuncString::IsNumberString(parts.GetAt(i))) return false;
  return true;
}

}  // namespace

int CPubFuncString::IsValidVersionString(const wchar_t *text) {
  CStringArray parts;
  return version_parts(text, parts) ? 1 : 0;
}

int CPubFuncString::CompareVersionInfo(const wchar_t *versionA, const wchar_t *versionB, int *outcome) {
  CStringArray partsA;
  CStringArray partsB;
  if (!version_parts(versionA, partsA) || !version_parts(versionB, partsB)) return 0;
  *outcome = 0;
  for (int i = 0; i < 4; ++i) {
    // Numeric comparison of the digit texts: the same order as comparing their integer values,
    // without the saturation of a text-to-int conversion for parts beyond the int range.
    const int order = compare_decimal(partsA.GetAt(i).str(), partsB.GetAt(i).str());
    if (order != 0) {
      *outcome = order;
      break;
    }
  }
  return 1;
}
