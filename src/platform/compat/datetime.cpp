/*
 * Implements OLE date and span arithmetic, formatting and parsing over a double that counts days
 * from 30 December 1899. Calendar fields become a day number through the civil-day helpers, and
 * split turns a stored value back into fields for the getters and formatters. Before that day the
 * stored fraction runs against the sign, so comparisons, sums and differences first convert to
 * linear time. A status of valid, null or invalid travels with each value and is checked before
 * the number is used as a date.
 */
#include <hostkit/compat/datetime.h>

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/compat/local_time.h"

namespace {

constexpr long long kSecondsPerDay = 86400;
// Day numbers (days since 30 December 1899) of 1 January 100 and 31 December 9999.
constexpr long long kFirstDay = -657434;
constexpr long long kLastDay = 2958465;
// Days from 30 December 1899 to 1 January 1970.
constexpr long long kUnixEpochDay = 25569;

struct Parts {
  int year, month, day, hour, minute, second;
  int day_of_week;  // 0 = Sunday
  int day_of_year;  // 1-based
};

// Proleptic Gregorian calendar, days relative to 1 January 1970.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day falls at the end of its year and month offsets do not
  // depend on it. January 1970 is handled as month 10 of year 1969.
  y -= m <= 2;
  // Rounds down to a 400-year block for negative years too, which keeps yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The formula yields the days before a month counted from March: 0 for March, 306 for January.
  // For 1 January 1970 the result is 4 * 146097 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of days_from_civil: it finds the 400-year block, then the year in it, then the
// March-based month and day. Day 0 gives 1 January 1970.
void civil_from_days(long long z, int &year, int &month, int &day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
  // year is not counted into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked; valid_parts tests it first.
int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool valid_parts(int y, int mo, int d, int h, int mi, int s) {
  return y >= 100 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= days_in_month(y, mo) && h >= 0 &&
         h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

// The OLE value of valid parts: the day number, then the time of day added for days from
// 30 December 1899 on and subtracted before it (the fraction always counts forward).
DATE date_from_parts(int y, int mo, int d, int h, int mi, int s) {
  long long day = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kUnixEpochDay;
  // For 29 December 1899 at 06:00 the day is -1 and the time 0.25, which gives -1.25, not -0.75.
  double time = static_cast<double>(h * 3600 + mi * 60 + s) / static_cast<double>(kSecondsPerDay);
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

// Linear time in days: increases steadily across 30 December 1899, unlike the OLE encoding.
double linear_from_date(DATE dt) {
  double day = std::trunc(dt);
  // Mirrors the fraction of a negative value: -1.25 becomes -1 + 0.25 = -0.75, so later times on
  // the same day give larger numbers.
  return dt >= 0 ? dt : day + (day - dt);
}

DATE date_from_linear(double t) {
  if (t >= 0) return t;
  // Floor, not truncation, finds the day here: -0.75 lies in day -1 with 0.25 elapsed, which is
  // stored as -1.25.
  double day = std::floor(t);
  return day - (t - day);
}

// Both bounds are exclusive and one day outside the limits, because the time of day extends a
// value away from zero: 18:00 on the first day is -657434.75.
bool in_range(DATE dt) { return dt > static_cast<double>(kFirstDay - 1) && dt < static_cast<double>(kLastDay + 1); }

// Splits a value into calendar parts, rounded to the nearest second.
bool split(DATE dt, Parts &p) {
  if (!in_range(dt)) return false;  // also refuses NaN
  double whole = std::trunc(dt);
  long long day = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(dt - whole) * static_cast<double>(kSecondsPerDay));
  // Rounding can reach a full 86400 seconds. The day then moves forward by one, also for negative
  // days, as the fraction counts forward there too.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    day += 1;
  }
  // A time in the last half second of 31 December 9999 passes in_range but rounds into the year
  // 10000.
  if (day > kLastDay) return false;
  civil_from_days(day - kUnixEpochDay, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  // The second modulo makes the remainder non-negative for days before 1899-12-30: day -1 gives 5,
  // a Friday.
  p.day_of_week = static_cast<int>(((day + 6) % 7 + 7) % 7);  // day 0 was a Saturday
  p.day_of_year = static_cast<int>(day - (days_from_civil(p.year, 1, 1) + kUnixEpochDay)) + 1;
  return true;
}

bool parts_of(const COleDateTime &d, Parts &p) { return d.GetStatus() == COleDateTime::valid && split(d.m_dt, p); }

std::tm tm_from(const Parts &p) {
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_wday = p.day_of_week;
  tm.tm_yday = p.day_of_year - 1;
  // Negative means that it is not known whether daylight saving time applies.
  tm.tm_isdst = -1;
  return tm;
}

// The Microsoft runtime's "#" flag drops leading zeros; glibc spells it "-". For %#c and %#x
// (long forms) the flag is dropped.
std::wstring to_posix_format(const wchar_t *format) {
  std::wstring out;
  for (const wchar_t *p = format; *p != 0; ++p) {
    out += *p;
    if (*p != L'%') continue;
    // Copies both percent signs at once, so the second one is not taken as the start of another
    // conversion.
    if (p[1] == L'%') {
      out += *++p;
    } else if (p[1] == L'#') {
      ++p;
      // The "#" itself is never copied: "%#d" becomes "%-d", while "%#x" becomes "%x".
      if (p[1] != L'c' && p[1] != L'x') out += L'-';
    }
  }
  return out;
}

CString strftime_text(const std::tm &tm, const std::wstring &format) {
  if (format.empty()) return CString();
  // wcsftime returns 0 both for a buffer that is too small and for an empty result, so the size
  // doubles up to a fixed bound and the text is then taken as empty.
  for (std::size_t size = 128; size <= 65536; size *= 2) {
    std::wstring buf(size, L'\0');
    std::size_t n = std::wcsftime(buf.data(), size, format.c_str(), &tm);
    if (n > 0) return CString(buf.data(), static_cast<int>(n));
  }
  return CString();
}

// A small cursor over the text given to ParseDateTime.
struct Scanner {
  const wchar_t *p;
  void skip_space() {
    while (*p != 0 && std::iswspace(static_cast<wint_t>(*p))) ++p;
  }
  // Fails when another digit follows the longest allowed run, so "12345" is not read as 1234. The
  // cursor moves even on failure; a caller that may want to go back works on a copy.
  bool number(int min_digits, int max_digits, int &value) {
    int n = 0;
    value = 0;
    while (n < max_digits && *p >= L'0' && *p <= L'9') value = value * 10 + (*p++ - L'0'), ++n;
    return n >= min_digits && !(*p >= L'0' && *p <= L'9');
  }
  bool take(wchar_t c) { return *p == c ? (++p, true) : false; }
};

// Checks the form only: "25:00" is accepted here and refused later by SetDateTime. Minutes and
// seconds need two digits, and seconds may be left out.
bool parse_time(Scanner &s, int &h, int &mi, int &sec) {
  sec = 0;
  if (!s.number(1, 2, h) || !s.take(L':') || !s.number(2, 2, mi)) return false;
  if (s.take(L':') && !s.number(2, 2, sec)) return false;
  return true;
}

}  // namespace

// --- COleDateTimeSpan --------------------------------------------------------------------------

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
  // The fields are not limited to their usual ranges: 0 days and 36 hours make 1.5. Working in
  // double keeps large hour counts from overflowing an int.
  m_span = static_cast<double>(days) + (static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 +
                                        static_cast<double>(seconds)) / static_cast<double>(kSecondsPerDay);
  m_status = valid;
}

// Rounding to whole seconds first lets the getters below divide integers, so one hour, stored as
// an inexact 1/24, still reads as 3600 seconds.
long long COleDateTimeSpan::total_seconds() const { return std::llround(m_span * static_cast<double>(kSecondsPerDay)); }

// The totals are whole units cut toward zero, although returned as double: 36 hours give 1.0 day.
double COleDateTimeSpan::GetTotalDays() const { return static_cast<double>(total_seconds() / kSecondsPerDay); }
double COleDateTimeSpan::GetTotalHours() const { return static_cast<double>(total_seconds() / 3600); }
double COleDateTimeSpan::GetTotalMinutes() const { return static_cast<double>(total_seconds() / 60); }
double COleDateTimeSpan::GetTotalSeconds() const { return static_cast<double>(total_seconds()); }
// The parts keep the sign of the span: -1.5 days is -129600 seconds and reads as -1 day and -12
// hours.
LONG COleDateTimeSpan::GetDays() const { return static_cast<LONG>(total_seconds() / kSecondsPerDay); }
LONG COleDateTimeSpan::GetHours() const { return static_cast<LONG>(total_seconds() / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const { return static_cast<LONG>(total_seconds() / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const { return static_cast<LONG>(total_seconds() % 60); }

namespace {
// Invalid wins over null, and null over valid.
COleDateTimeSpan::DateTimeSpanStatus combined(COleDateTimeSpan::DateTimeSpanStatus a, COleDateTimeSpan::DateTimeSpanStatus b) {
  if (a == COleDateTimeSpan::invalid || b == COleDateTimeSpan::invalid) return COleDateTimeSpan::invalid;
  if (a == COleDateTimeSpan::null || b == COleDateTimeSpan::null) return COleDateTimeSpan::null;
  return COleDateTimeSpan::valid;
}
}  // namespace

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan &other) const {
  COleDateTimeSpan r(m_span + other.m_span);
  r.m_status = combined(m_status, other.m_status);
  return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan &other) const {
  COleDateTimeSpan r(m_span - other.m_span);
  r.m_status = combined(m_status, other.m_status);
  return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-() const {
  COleDateTimeSpan r(-m_span);
  r.m_status = m_status;
  return r;
}

// --- COleDateTime ------------------------------------------------------------------------------

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(std::time(nullptr)); }

COleDateTime &COleDateTime::operator=(std::time_t t) {
  std::tm tm{};
  if (!hostkit::compat::local_time(t, tm)) {
    m_dt = 0;
    m_status = invalid;
    return *this;
  }
  // Local time may report second 60 for a leap second, which valid_parts would refuse, so it is
  // held at 59.
  SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec);
  return *this;
}

COleDateTime &COleDateTime::operator=(const SYSTEMTIME &st) {
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  return *this;
}

// Returns 0 on success and 1 on failure. Refused fields leave the object invalid with a zero
// value, not with its former date.
int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (!valid_parts(year, month, day, hour, minute, second)) {
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  m_dt = date_from_parts(year, month, day, hour, minute, second);
  m_status = valid;
  return 0;
}

// Each getter splits the value anew. They agree because split rounds before it separates the
// fields: 23:59:59.7 reads as 00:00:00 of the next day in all of them.
int COleDateTime::GetYear() const { Parts p; return parts_of(*this, p) ? p.year : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetMonth() const { Parts p; return parts_of(*this, p) ? p.month : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetDay() const { Parts p; return parts_of(*this, p) ? p.day : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetHour() const { Parts p; return parts_of(*this, p) ? p.hour : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetMinute() const { Parts p; return parts_of(*this, p) ? p.minute : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetSecond() const { Parts p; return parts_of(*this, p) ? p.second : AFX_OLE_DATETIME_ERROR; }
// Sunday is 1 here, while Parts, SYSTEMTIME and tm count it as 0.
int COleDateTime::GetDayOfWeek() const { Parts p; return parts_of(*this, p) ? p.day_of_week + 1 : AFX_OLE_DATETIME_ERROR; }
int COleDateTime::GetDayOfYear() const { Parts p; return parts_of(*this, p) ? p.day_of_year : AFX_OLE_DATETIME_ERROR; }

bool COleDateTime::GetAsSystemTime(SYSTEMTIME &st) const {
  Parts p;
  if (!parts_of(*this, p)) return false;
  st.wYear = static_cast<WORD>(p.year);
  st.wMonth = static_cast<WORD>(p.month);
  st.wDayOfWeek = static_cast<WORD>(p.day_of_week);
  st.wDay = static_cast<WORD>(p.day);
  st.wHour = static_cast<WORD>(p.hour);
  st.wMinute = static_cast<WORD>(p.minute);
  st.wSecond = static_cast<WORD>(p.second);
  // split has already rounded to the nearest second, so no fraction is left to report.
  st.wMilliseconds = 0;
  return true;
}

bool COleDateTime::GetAsTm(std::tm &tm) const {
  Parts p;
  if (!parts_of(*this, p)) return false;
  tm = tm_from(p);
  return true;
}

CString COleDateTime::Format(LPCWSTR format) const {
  if (m_status == null) return CString();
  Parts p;
  if (!parts_of(*this, p)) return CString(L"Invalid DateTime");
  // The unsigned literal selects the flags overload, which prints the default form.
  if (format == nullptr) return Format(0u);
  return strftime_text(tm_from(p), to_posix_format(format));
}

CString COleDateTime::Format(DWORD flags, LCID) const {
  if (m_status == null) return CString();
  Parts p;
  if (!parts_of(*this, p)) return CString(L"Invalid DateTime");
  // Day zero stands for a value with a time alone. Without flags, 06:30 on that day prints as
  // "06:30:00", midnight on it as "1899-12-30", and midnight on another day as the date alone.
  bool day_zero = p.year == 1899 && p.month == 12 && p.day == 30;
  bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  bool date = (flags & VAR_TIMEVALUEONLY) == 0 && ((flags & VAR_DATEVALUEONLY) != 0 || !day_zero || midnight);
  bool time = (flags & VAR_DATEVALUEONLY) == 0 && ((flags & VAR_TIMEVALUEONLY) != 0 || !midnight);
  CString out;
  if (date) out.Format(L"%04d-%02d-%02d", p.year, p.month, p.day);
  if (date && time) out += L' ';
  if (time) out.AppendFormat(L"%02d:%02d:%02d", p.hour, p.minute, p.second);
  return out;
}

bool COleDateTime::ParseDateTime(LPCWSTR text, DWORD flags, LCID) {
  m_dt = 0;
  // Set before parsing, so an early return leaves the object invalid.
  m_status = invalid;
  if (text == nullptr) return false;
  Scanner s{text};
  s.skip_space();
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
  // Looks ahead on a copy, since a time also begins with digits. Three or four digits and a
  // separator mean a date; otherwise s still stands at the start for parse_time.
  Scanner probe = s;
  int first = 0;
  bool has_date = probe.number(3, 4, first) && (*probe.p == L'-' || *probe.p == L'/');
  if (has_date) {
    wchar_t sep = *probe.p;
    s = probe;
    y = first;
    if (!s.take(sep) || !s.number(1, 2, mo) || !s.take(sep) || !s.number(1, 2, d)) return false;
    if (*s.p == L'T' || std::iswspace(static_cast<wint_t>(*s.p))) {
      Scanner rest = s;
      bool t_separator = rest.take(L'T');
      rest.skip_space();
      // Blanks after the date may simply end the text, but a "T" must be followed by a time.
      if (*rest.p != 0 || t_separator) {
        if (!parse_time(rest, h, mi, sec)) return false;
      }
      s = rest;
    }
  } else if (!parse_time(s, h, mi, sec)) {
    return false;
  }
  s.skip_space();
  if (*s.p != 0) return false;
  if (flags & VAR_DATEVALUEONLY) h = mi = sec = 0;
  // Applied after the whole text has parsed, so the part that a flag drops must still be well
  // formed.
  if (flags & VAR_TIMEVALUEONLY) y = 1899, mo = 12, d = 30;
  return SetDateTime(y, mo, d, h, mi, sec) == 0;
}

bool COleDateTime::operator==(const COleDateTime &other) const {
  if (m_status != other.m_status) return false;
  if (m_status == valid) return m_dt == other.m_dt;
  // Two null values are equal, but two invalid ones are not.
  return m_status == null;
}

bool COleDateTime::operator<(const COleDateTime &other) const {
  // The stored numbers cannot be compared directly: 06:00 on 29 December 1899 is -1.25 and 18:00
  // is -1.75, yet the first is earlier. A value that is not valid is never less.
  return m_status == valid && other.m_status == valid && linear_from_date(m_dt) < linear_from_date(other.m_dt);
}

bool COleDateTime::operator<=(const COleDateTime &other) const {
  return m_status == valid && other.m_status == valid && linear_from_date(m_dt) <= linear_from_date(other.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan &span) const {
  COleDateTime r;
  if ((m_status != valid && m_status != null) || span.m_status == COleDateTimeSpan::invalid) {
    r.m_status = invalid;
  } else if (m_status == null || span.m_status == COleDateTimeSpan::null) {
    r.m_status = null;
  } else {
    // Adding half a day to -1.25 goes through -0.75 + 0.5 = -0.25 to -1.75, 18:00 on the same day.
    // Adding to the stored number would give -0.75, a time on the next day.
    r.m_dt = date_from_linear(linear_from_date(m_dt) + span.m_span);
    r.m_status = in_range(r.m_dt) ? valid : invalid;
  }
  return r;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan &span) const { return *this + (-span); }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime &other) const {
  COleDateTimeSpan r;
  if ((m_status != valid && m_status != null) || (other.m_status != valid && other.m_status != null)) {
    r.m_status = COleDateTimeSpan::invalid;
  } else if (m_status == null || other.m_status == null) {
    r.m_status = COleDateTimeSpan::null;
  } else {
    r.m_span = linear_from_date(m_dt) - linear_from_date(other.m_dt);
  }
  return r;
}
