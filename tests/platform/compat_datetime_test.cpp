/*
 * Checks COleDateTime and COleDateTimeSpan: validation, the encoding of dates as day counts,
 * rounding, arithmetic, formatting, parsing and time zones. A DATE counts days from 30 December
 * 1899, and its fraction is the time of day even when the number is negative, so -1.25 is 06:00 on
 * the 29th. Many expectations follow from that rule. Results are mostly compared as text through
 * parts, while m_dt is read directly where the encoding itself matters.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <hostkit/compat.h>

#include "support/temp_dir.h"

namespace {

// No part is checked and the remaining fields stay zero, so a test can build 30 February on
// purpose and has no weekday to pass in.
SYSTEMTIME system_time(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME st{};
  st.wYear = y, st.wMonth = mo, st.wDay = d, st.wHour = h, st.wMinute = mi, st.wSecond = s;
  return st;
}

// Prints without zero padding, so expected strings read like 2024-5-7 9:5:3. A date whose parts
// cannot be had prints the error value in each place.
std::string parts(const COleDateTime &d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", d.GetYear(), d.GetMonth(), d.GetDay(), d.GetHour(),
                d.GetMinute(), d.GetSecond());
  return buf;
}

}  // namespace

TEST(COleDateTime, ImpossiblePartsAreInvalid) {
  // Covers the century rule (1900 has no 29 February, 2000 does) and both ends of the year range:
  // 99 is refused, not read as a short form of 1999, while 100 and 9999 are accepted.
  struct Case { int y, mo, d, h, mi, s; bool ok; } cases[] = {
      {2024, 2, 29, 0, 0, 0, true},   {2023, 2, 29, 0, 0, 0, false}, {2024, 2, 30, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, false},  {2000, 2, 29, 0, 0, 0, true},  {2024, 13, 1, 0, 0, 0, false},
      {2024, 0, 1, 0, 0, 0, false},   {2024, 4, 31, 0, 0, 0, false}, {2024, 1, 0, 0, 0, 0, false},
      {10000, 1, 1, 0, 0, 0, false},  {99, 12, 31, 0, 0, 0, false},  {100, 1, 1, 0, 0, 0, true},
      {9999, 12, 31, 23, 59, 59, true}, {2024, 1, 1, 24, 0, 0, false}, {2024, 1, 1, 0, 60, 0, false},
      {2024, 1, 1, 0, 0, 60, false},  {2024, 1, 1, -1, 0, 0, false},
  };
  for (const auto &c : cases) {
    COleDateTime d;
    // SetDateTime answers 0 for success and 1 for failure, the reverse of a boolean, and the
    // status must agree with it.
    int rc = d.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(rc, c.ok ? 0 : 1) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    EXPECT_EQ(d.GetStatus(), c.ok ? COleDateTime::valid : COleDateTime::invalid);
  }
  COleDateTime bad(2024, 2, 30, 0, 0, 0);
  EXPECT_EQ(bad.GetYear(), AFX_OLE_DATETIME_ERROR);
  EXPECT_EQ(bad.GetSecond(), AFX_OLE_DATETIME_ERROR);
  SYSTEMTIME st{};
  EXPECT_FALSE(bad.GetAsSystemTime(st));
  COleDateTime null_value;
  null_value.SetStatus(COleDateTime::null);
  EXPECT_FALSE(null_value.GetAsSystemTime(st));
}

TEST(COleDateTime, OleValuesAndNegativeDates) {
  // The weekday runs from 1 for Sunday to 7 for Saturday. The row for -0.5 lands on 30 December at
  // noon, the same moment as 0.5, because the whole part is zero and the fraction counts forward.
  struct Case { DATE dt; const char *parts; int day_of_week; } cases[] = {
      {0.0, "1899-12-30 0:0:0", 7},         {1.0, "1899-12-31 0:0:0", 1},
      {2.5, "1900-1-1 12:0:0", 2},          {-1.0, "1899-12-29 0:0:0", 6},
      {-1.25, "1899-12-29 6:0:0", 6},       {-0.5, "1899-12-30 12:0:0", 7},
      {45419.0, "2024-5-7 0:0:0", 3},       {45419.37711805556, "2024-5-7 9:3:3", 3},
      {-657434.0, "100-1-1 0:0:0", 6},      {2958465.0, "9999-12-31 0:0:0", 6},
  };
  for (const auto &c : cases) {
    COleDateTime d(c.dt);
    EXPECT_EQ(parts(d), c.parts) << c.dt;
    EXPECT_EQ(d.GetDayOfWeek(), c.day_of_week) << c.dt;
  }
  EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 29, 6, 0, 0).m_dt, -1.25);
  // 28 December is day -2 and 18:00 is 0.75 of a day. The fraction is added to the magnitude,
  // giving -2.75 and not -1.25.
  EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 28, 18, 0, 0).m_dt, -2.75);
  EXPECT_DOUBLE_EQ(COleDateTime(1900, 1, 1, 12, 0, 0).m_dt, 2.5);
  // Outside 100..9999 the parts cannot be had.
  EXPECT_EQ(COleDateTime(-657435.0).GetYear(), AFX_OLE_DATETIME_ERROR);
  EXPECT_EQ(COleDateTime(2958466.0).GetYear(), AFX_OLE_DATETIME_ERROR);
  EXPECT_EQ(COleDateTime(std::nan("")).GetYear(), AFX_OLE_DATETIME_ERROR);
}

TEST(COleDateTime, SplittingRoundsToTheNearestSecond) {
  const double second = 1.0 / 86400.0;
  COleDateTime almost_midnight(45419.0 + 86399.6 * second);
  EXPECT_EQ(parts(almost_midnight), "2024-5-8 0:0:0");  // carried into the next day
  EXPECT_EQ(parts(COleDateTime(45419.0 + 10.4 * second)), "2024-5-7 0:0:10");
  // Day -1 with 86399.7 seconds rounds up to a full day, so the carry must move forward from 29 to
  // 30 December although the encoded number is negative.
  EXPECT_EQ(parts(COleDateTime(-1.0 - 86399.7 * second)), "1899-12-30 0:0:0");
  EXPECT_EQ(COleDateTime(2958465.0 + 86399.9 * second).GetYear(), AFX_OLE_DATETIME_ERROR);  // would be year 10000
}

TEST(COleDateTime, SystemTimeRoundTrips) {
  SYSTEMTIME cases[] = {
      system_time(2024, 5, 7, 9, 5, 3), system_time(1899, 12, 30, 0, 0, 0), system_time(1899, 12, 29, 6, 0, 0),
      system_time(1800, 3, 1, 23, 59, 59), system_time(100, 1, 1, 0, 0, 1), system_time(9999, 12, 31, 23, 59, 59),
      system_time(2000, 2, 29, 12, 30, 45),
  };
  for (const auto &in : cases) {
    COleDateTime d(in);
    ASSERT_EQ(d.GetStatus(), COleDateTime::valid) << in.wYear;
    SYSTEMTIME out{};
    ASSERT_TRUE(d.GetAsSystemTime(out));
    EXPECT_EQ(std::make_tuple(out.wYear, out.wMonth, out.wDay, out.wHour, out.wMinute, out.wSecond),
              std::make_tuple(in.wYear, in.wMonth, in.wDay, in.wHour, in.wMinute, in.wSecond));
    // SYSTEMTIME counts weekdays from 0 and GetDayOfWeek from 1. The inputs all carry 0, so this
    // also shows that the weekday is computed and not copied through.
    EXPECT_EQ(out.wDayOfWeek + 1, d.GetDayOfWeek());
  }
  EXPECT_EQ(COleDateTime(system_time(2024, 2, 30, 0, 0, 0)).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(COleDateTime(2024, 12, 31, 0, 0, 0).GetDayOfYear(), 366);
  EXPECT_EQ(COleDateTime(2023, 3, 1, 0, 0, 0).GetDayOfYear(), 60);
}

TEST(COleDateTime, ArithmeticAcrossDayZero) {
  COleDateTime d(-1.25);  // 29 Dec 1899 06:00
  // Arithmetic has to leave the encoded form first: -1.25 is -0.75 days on a straight time line,
  // and adding 1 gives 0.25. Adding to the raw number would give -0.25, which reads as the same
  // 06:00 here but breaks for other values.
  COleDateTime later = d + COleDateTimeSpan(1.0);
  EXPECT_EQ(parts(later), "1899-12-30 6:0:0");
  EXPECT_DOUBLE_EQ(later.m_dt, 0.25);
  EXPECT_EQ(parts(d + 0.75), "1899-12-30 0:0:0");
  EXPECT_EQ(parts(COleDateTime(0.25) - 0.5), "1899-12-29 18:0:0");
  EXPECT_DOUBLE_EQ((COleDateTime(0.25) - 0.5).m_dt, -1.75);

  // Half of 28 February plus the whole leap day makes 1.5 days.
  COleDateTimeSpan span = COleDateTime(2024, 3, 1, 0, 0, 0) - COleDateTime(2024, 2, 28, 12, 0, 0);
  EXPECT_DOUBLE_EQ(span.m_span, 1.5);
  // Subtracting the encoded values would give 0.25 + 1.25 = 1.5, half a day too much.
  EXPECT_DOUBLE_EQ((later - d).m_span, 1.0);  // linear, not the raw encoded difference
  EXPECT_TRUE(d < later && later > d && d <= d && !(later < d));
  EXPECT_TRUE(COleDateTime(-1.25) < COleDateTime(-1.5));  // -1.5 is later on the same day

  COleDateTime bad(2024, 2, 30, 0, 0, 0);
  EXPECT_EQ((bad + 1.0).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ((bad - d).GetStatus(), COleDateTimeSpan::invalid);
  EXPECT_FALSE(bad == bad);  // invalid values are never equal
  // The start is 31 December 9999, so one more day leaves the supported range and the sum becomes
  // invalid.
  EXPECT_EQ((COleDateTime(2958465.0) + 1.0).GetStatus(), COleDateTime::invalid);
  COleDateTime n;
  n.SetStatus(COleDateTime::null);
  // Null survives arithmetic as null and does not turn into invalid; unlike invalid, it also
  // equals itself.
  EXPECT_EQ((n + 1.0).GetStatus(), COleDateTime::null);
  EXPECT_TRUE(n == n);
}

TEST(COleDateTimeSpan, WholeUnits) {
  COleDateTimeSpan s(3, 1, 5, 12);
  EXPECT_EQ(s.GetDays(), 3);
  EXPECT_EQ(s.GetHours(), 1);
  EXPECT_EQ(s.GetMinutes(), 5);
  EXPECT_EQ(s.GetSeconds(), 12);
  // Totals drop the remainder: the span is a little over 3.04 days, yet 3.0 is expected. Minutes
  // come to 3 * 1440 + 60 + 5 = 4385, without the 12 seconds.
  EXPECT_EQ(s.GetTotalDays(), 3.0);
  EXPECT_EQ(s.GetTotalHours(), 73.0);
  EXPECT_EQ(s.GetTotalMinutes(), 4385.0);
  EXPECT_EQ(s.GetTotalSeconds(), 263112.0);
  COleDateTimeSpan neg = -s;
  // Negative spans truncate toward zero, so -3.04 days gives -3 and not -4.
  EXPECT_EQ(neg.GetDays(), -3);
  EXPECT_EQ(neg.GetTotalHours(), -73.0);
  EXPECT_EQ(neg.GetSeconds(), -12);
}

TEST(COleDateTime, FormatAndParse) {
  COleDateTime d(2024, 5, 7, 9, 5, 3);
  EXPECT_EQ(d.Format(L"%Y-%m-%d %H:%M:%S"), L"2024-05-07 09:05:03");
  // The # flag drops the leading zero. Day 128 is 31 + 29 + 31 + 30 + 7 in a leap year.
  EXPECT_EQ(d.Format(L"%#d.%#m.%y %A %j %%"), L"7.5.24 Tuesday 128 %");
  // Without a format, a midnight time is left out, and so is the date when the value lies on day
  // zero; the next two checks show each case.
  EXPECT_EQ(d.Format(), L"2024-05-07 09:05:03");
  EXPECT_EQ(COleDateTime(2024, 5, 7, 0, 0, 0).Format(), L"2024-05-07");
  EXPECT_EQ(COleDateTime(0.5).Format(), L"12:00:00");
  EXPECT_EQ(d.Format(VAR_DATEVALUEONLY), L"2024-05-07");
  EXPECT_EQ(d.Format(VAR_TIMEVALUEONLY), L"09:05:03");
  EXPECT_EQ(COleDateTime(2024, 2, 30, 0, 0, 0).Format(L"%Y"), L"Invalid DateTime");

  struct Case { const wchar_t *text; DWORD flags; const char *parts; } ok[] = {
      {L"2024-05-07 09:05:03", 0, "2024-5-7 9:5:3"},
      {L" 2024/5/7 ", 0, "2024-5-7 0:0:0"},
      {L"2024-05-07", 0, "2024-5-7 0:0:0"},
      {L"2024-05-07T23:59", 0, "2024-5-7 23:59:0"},
      {L"13:45:09", 0, "1899-12-30 13:45:9"},
      {L"2024-05-07 09:05:03", VAR_DATEVALUEONLY, "2024-5-7 0:0:0"},
      {L"2024-05-07 09:05:03", VAR_TIMEVALUEONLY, "1899-12-30 9:5:3"},
  };
  for (const auto &c : ok) {
    COleDateTime p;
    EXPECT_TRUE(p.ParseDateTime(c.text, c.flags)) << hostkit::compat::to_utf8(c.text);
    EXPECT_EQ(parts(p), c.parts) << hostkit::compat::to_utf8(c.text);
  }
  // Includes a missing day, mixed separators, trailing text and a T with no time after it: the
  // whole text must match, not only a prefix.
  const wchar_t *bad[] = {L"", L"2024-02-30", L"2024-13-01", L"2024-05", L"2024-05-07 25:00",
                          L"2024-05/07", L"tomorrow", L"2024-05-07 09:05:03 x", L"2024-05-07T", nullptr};
  for (const wchar_t *text : bad) {
    COleDateTime p;
    EXPECT_FALSE(p.ParseDateTime(text)) << (text ? hostkit::compat::to_utf8(text) : "null");
    EXPECT_EQ(p.GetStatus(), COleDateTime::invalid);
  }
}

TEST(COleDateTime, TimeTIsLocalTime) {
  {
    hostkit::test::ScopedEnv tz("TZ", "UTC");
    tzset();
    COleDateTime d(static_cast<std::time_t>(1715072703));  // 2024-05-07 09:05:03 UTC
    EXPECT_EQ(parts(d), "2024-5-7 9:5:3");
    // In this notation the sign is inverted, so JST-9 lies nine hours east of UTC and 09:05
    // becomes 18:05. tzset must follow each change, or the C library may keep using the earlier
    // zone.
    hostkit::test::ScopedEnv tokyo("TZ", "JST-9");
    tzset();
    EXPECT_EQ(parts(COleDateTime(static_cast<std::time_t>(1715072703))), "2024-5-7 18:5:3");
  }
  // Both overrides have gone out of scope here, so the zone is read again before the current time
  // is taken.
  tzset();
  COleDateTime now = COleDateTime::GetCurrentTime();
  EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
  EXPECT_GE(now.GetYear(), 2024);
}
