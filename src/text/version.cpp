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

}  // namespace

int CPubFuncString::IsValidVersionString(const wchar_t *text) {
  if (text == nullptr) return 0;
  CStringArray parts;
  if (SplitStrToArray(text, parts, L".") != 4) return 0;
  for (int i = 0; i < 4; ++i)
    if (!IsNumberString(parts.GetAt(i))) return 0;
  return 1;
}

int CPubFuncString::CompareVersionInfo(const wchar_t *versionA, const wchar_t *versionB, int *outcome) {
  if (!IsValidVersionString(versionA) || !IsValidVersionString(versionB)) return 0;
  *outcome = 0;
  CStringArray partsA;
  CStringArray partsB;
  SplitStrToArray(versionA, partsA, L".");
  SplitStrToArray(versionB, partsB, L".");
  for (int i = 0; i < 4; ++i) {
    // Numeric comparison of the digit texts: the same order as comparing their integer values,
    // without the saturation of a text-to-int conversion for parts beyond the int range.
    const CString &a = partsA.GetAt(i);
    const CString &b = partsB.GetAt(i);
    const int order = compare_decimal(std::wstring_view(a, static_cast<std::size_t>(a.GetLength())),
                                      std::wstring_view(b, static_cast<std::size_t>(b.GetLength())));
    if (order != 0) {
      *outcome = order;
      break;
    }
  }
  return 1;
}
