#pragma once
// COleDateTime and COleDateTimeSpan: the OLE automation date, a day count since 30 December 1899
// 00:00 held in a double, with a status.
//
// - The integer part counts days, the fraction the time of day. Before 30 December 1899 the value
//   is negative but its fraction still counts forward from midnight: -1.25 is 29 December 1899
//   06:00. Arithmetic and comparisons work on the linear time behind this encoding.
// - Years 100 to 9999 are representable; setting any other year, an impossible date (30 February,
//   month 13) or time (hour 24) gives the status invalid.
// - Splitting a value into parts rounds to the nearest second (carrying into the next day).
// - Parts of a value whose status is not valid read as AFX_OLE_DATETIME_ERROR (-1);
//   GetAsSystemTime fails for it.
#include <ctime>

#include <hostkit/compat/string.h>
#include <hostkit/compat/types.h>

using DATE = double;
using LCID = DWORD;

constexpr int AFX_OLE_DATETIME_ERROR = -1;
// Format and ParseDateTime flags.
constexpr DWORD VAR_TIMEVALUEONLY = 0x00000001;
constexpr DWORD VAR_DATEVALUEONLY = 0x00000002;
constexpr LCID LANG_USER_DEFAULT = 0x0400;

class HOSTKIT_API COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() : m_span(0), m_status(valid) {}
  COleDateTimeSpan(double days) : m_span(days), m_status(valid) {}
  COleDateTimeSpan(LONG days, int hours, int minutes, int seconds) { SetDateTimeSpan(days, hours, minutes, seconds); }

  void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }

  // Whole units of the span rounded to the nearest second (MFC answers whole numbers here
  // although the type is double). Negative spans give negative parts.
  double GetTotalDays() const;
  double GetTotalHours() const;
  double GetTotalMinutes() const;
  double GetTotalSeconds() const;
  LONG GetDays() const;
  LONG GetHours() const;
  LONG GetMinutes() const;
  LONG GetSeconds() const;

  operator double() const { return m_span; }

  COleDateTimeSpan operator+(const COleDateTimeSpan &other) const;
  COleDateTimeSpan operator-(const COleDateTimeSpan &other) const;
  COleDateTimeSpan operator-() const;
  COleDateTimeSpan &operator+=(const COleDateTimeSpan &other) { return *this = *this + other; }
  COleDateTimeSpan &operator-=(const COleDateTimeSpan &other) { return *this = *this - other; }
  bool operator==(const COleDateTimeSpan &other) const { return m_status == other.m_status && m_span == other.m_span; }
  bool operator!=(const COleDateTimeSpan &other) const { return !(*this == other); }
  bool operator<(const COleDateTimeSpan &other) const { return m_span < other.m_span; }
  bool operator>(const COleDateTimeSpan &other) const { return m_span > other.m_span; }
  bool operator<=(const COleDateTimeSpan &other) const { return m_span <= other.m_span; }
  bool operator>=(const COleDateTimeSpan &other) const { return m_span >= other.m_span; }

  double m_span;
  DateTimeSpanStatus m_status;

 private:
  long long total_seconds() const;
};

class HOSTKIT_API COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  // The current local date and time, to the second.
  static COleDateTime GetCurrentTime();

  COleDateTime() : m_dt(0), m_status(valid) {}
  COleDateTime(DATE dt) : m_dt(dt), m_status(valid) {}
  // A time_t is converted to local time, as MFC does.
  COleDateTime(std::time_t t) { *this = t; }
  COleDateTime(const SYSTEMTIME &st) { *this = st; }
  COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
  }

  COleDateTime &operator=(DATE dt) {
    m_dt = dt;
    m_status = valid;
    return *this;
  }
  COleDateTime &operator=(std::time_t t);
  COleDateTime &operator=(const SYSTEMTIME &st);

  // Each answers 0 on success and 1 (the status invalid) when the parts are out of range.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
  int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday
  int GetDayOfYear() const;  // 1 = 1 January
  bool GetAsSystemTime(SYSTEMTIME &st) const;
  bool GetAsTm(std::tm &tm) const;

  // strftime codes (%Y %m %d %H %M %S %A %B %j ...; "%#d" drops the leading zero as in the
  // Microsoft runtime). A null value formats as "", an invalid one as "Invalid DateTime".
  CString Format(LPCWSTR format) const;
  // Without a format: "YYYY-MM-DD HH:MM:SS", the date alone when the time is midnight, the time
  // alone when the date is 30 December 1899 (the day zero); VAR_DATEVALUEONLY and
  // VAR_TIMEVALUEONLY pick one part. The locale argument is ignored.
  CString Format(DWORD flags = 0, LCID locale = LANG_USER_DEFAULT) const;

  // Accepts, with optional white space around: "YYYY-MM-DD", "YYYY/MM/DD", either followed by a
  // space or "T" and a time; a time alone: "HH:MM" or "HH:MM:SS" (day zero). Months, days and
  // hours may have one digit. VAR_DATEVALUEONLY drops a time, VAR_TIMEVALUEONLY a date. Anything
  // else, or impossible parts, gives the status invalid and false.
  bool ParseDateTime(LPCWSTR text, DWORD flags = 0, LCID locale = LANG_USER_DEFAULT);

  operator DATE() const { return m_dt; }

  // Equal when both are valid with the same value, or both null.
  bool operator==(const COleDateTime &other) const;
  bool operator!=(const COleDateTime &other) const { return !(*this == other); }
  // Orderings hold only between two valid values.
  bool operator<(const COleDateTime &other) const;
  bool operator>(const COleDateTime &other) const { return other < *this; }
  bool operator<=(const COleDateTime &other) const;
  bool operator>=(const COleDateTime &other) const { return other <= *this; }

  // Date plus or minus a span (or a number of days); date minus date is a span. A null operand
  // gives a null result, an invalid one an invalid result, as does a result outside the range.
  COleDateTime operator+(const COleDateTimeSpan &span) const;
  COleDateTime operator-(const COleDateTimeSpan &span) const;
  COleDateTime operator+(double days) const { return *this + COleDateTimeSpan(days); }
  COleDateTime operator-(double days) const { return *this - COleDateTimeSpan(days); }
  COleDateTime &operator+=(const COleDateTimeSpan &span) { return *this = *this + span; }
  COleDateTime &operator-=(const COleDateTimeSpan &span) { return *this = *this - span; }
  COleDateTimeSpan operator-(const COleDateTime &other) const;

  DATE m_dt;
  DateTimeStatus m_status;
};
