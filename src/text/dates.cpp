// Date and time text, parsing a date, comparing by calendar day.
#include <cstdint>
#include <ctime>

#include <hostkit/text.h>

#include "platform/compat/local_time.h"

namespace {

// Each field stays -1 unless parts_of fills it, and that mark travels on into the texts and the
// comparison key instead of raising an error.
struct DayParts {
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
};

// The calendar parts of a value; -1 for each part when the value is not valid.
DayParts parts_of(const COleDateTime &value) {
  DayParts parts;
  SYSTEMTIME st{};
  if (value.GetAsSystemTime(st)) {
    parts = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
  }
  return parts;
}

// The local time of one reading of the clock.
std::tm local_now() {
  std::tm local{};
  hostkit::compat::local_time(std::time(nullptr), local);
  return local;
}

}  // namespace

CString CPubFuncString::DateToString(COleDateTime value) {
  const DayParts p = parts_of(value);
  CString text;
  // GetNumString pads any number below 10 with one zero, so 7 March 2024 gives "2024-03-07". An
  // invalid value passes its -1 parts through the same padding and comes out as "0-1-0-1-0-1".
  text.Format(L"%s-%s-%s", static_cast<LPCWSTR>(GetNumString(p.year)), static_cast<LPCWSTR>(GetNumString(p.month)),
              static_cast<LPCWSTR>(GetNumString(p.day)));
  return text;
}

CString CPubFuncString::TimeToString(COleDateTime value) {
  const DayParts p = parts_of(value);
  CString text;
  text.Format(L"%s:%s:%s", static_cast<LPCWSTR>(GetNumString(p.hour)), static_cast<LPCWSTR>(GetNumString(p.minute)),
              static_cast<LPCWSTR>(GetNumString(p.second)));
  return text;
}

COleDateTime CPubFuncString::StringToDate(CString text, char separator) {
  // Going through unsigned char keeps a separator above 0x7F from being sign-extended where char
  // is signed: 0xB7 becomes 0x00B7 and can match the text.
  const auto sep = static_cast<wchar_t>(static_cast<unsigned char>(separator));
  // A missing separator leaves an empty part (0) and the search goes on in the whole rest.
  const int first = text.Find(sep);
  // "2024-3-7" with '-' has its first separator at 4, so the year is 2024 and the rest is "3-7",
  // which gives month 3 and day 7. A text of just "2024" gives year 0, month 0 and day 2024.
  const int year = _wtoi(text.Left(first < 0 ? 0 : first));
  const CString rest = text.Mid(first + 1);
  const int second = rest.Find(sep);
  const int month = _wtoi(rest.Left(second < 0 ? 0 : second));
  const int day = _wtoi(rest.Mid(second + 1));
  COleDateTime value;
  // The three numbers are passed on unchecked; whether they form a date is left to SetDate.
  value.SetDate(year, month, day);
  return value;
}

void CPubFuncString::StringToDate(COleDateTime *result, CString text, char separator) {
  *result = StringToDate(text, separator);
}

CString CPubFuncString::TodayString(CString separator) {
  const std::tm t = local_now();
  CString text;
  text.Format(L"%d%s%02d%s%02d", t.tm_year + 1900, static_cast<LPCWSTR>(separator), t.tm_mon + 1,
              static_cast<LPCWSTR>(separator), t.tm_mday);
  return text;
}

CString CPubFuncString::TimeString(CString separator) {
  const std::tm t = local_now();
  CString text;
  text.Format(L"%02d%s%02d%s%02d", t.tm_hour, static_cast<LPCWSTR>(separator), t.tm_min,
              static_cast<LPCWSTR>(separator), t.tm_sec);
  return text;
}

CString CPubFuncString::NowString(CString dateSeparator, CString middleSeparator, CString timeSeparator) {
  // One reading serves both halves, so a call at midnight cannot join the old date to the new
  // time.
  const std::tm t = local_now();
  const auto d = static_cast<LPCWSTR>(dateSeparator);
  const auto m = static_cast<LPCWSTR>(middleSeparator);
  const auto s = static_cast<LPCWSTR>(timeSeparator);
  CString text;
  text.Format(L"%02d%s%02d%s%02d%s%02d%s%02d%s%02d", t.tm_year + 1900, d, t.tm_mon + 1, d, t.tm_mday, m, t.tm_hour, s,
              t.tm_min, s, t.tm_sec);
  return text;
}

int CPubFuncString::CompareDate(COleDateTime a, COleDateTime b) {
  auto key = [](const COleDateTime &value) {
    const DayParts p = parts_of(value);
    // The year takes the highest digits, so number order is calendar order: 7 March 2024 becomes
    // 20240307, and two times on that day compare equal. An invalid value gives -10101, which
    // wraps to 4294957195 as unsigned; it therefore sorts after the valid dates and equals another
    // invalid one.
    return static_cast<std::uint32_t>((p.year * 100 + p.month) * 100 + p.day);
  };
  const std::uint32_t ka = key(a);
  const std::uint32_t kb = key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}
