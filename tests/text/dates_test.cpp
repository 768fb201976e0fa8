/*
 * Checks the date functions: writing a COleDateTime as text, parsing text into one, comparing two
 * by day, and writing the current time. Invalid dates run through all the fixed-value tests,
 * because these functions hand them on as values instead of reporting an error. The clock tests
 * cannot know the exact second, so they set a time zone, read the clock on both sides of the call
 * and accept the text for either reading.
 */
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <hostkit/text.h>

#include "support/temp_dir.h"

namespace {

std::wstring str(const CString &s) { return std::wstring(static_cast<LPCWSTR>(s)); }

// There is no 30 February, so SetDate leaves the value with an invalid status.
COleDateTime invalid_value() {
  COleDateTime value;
  value.SetDate(2024, 2, 30);
  return value;
}

TEST(DateTimeText, TwoDigitParts) {
  // Parts below 10 get a "0" in front, the year included, but the year is not padded to four
  // digits: 100 stays "100". An invalid value has the parts -1, so each is written as "0-1", and
  // three of them joined by "-" give 0-1-0-1-0-1.
  struct Case {
    COleDateTime value;
    const wchar_t *date, *time;
  } cases[] = {
      {COleDateTime(2024, 5, 7, 9, 5, 3), L"2024-05-07", L"09:05:03"},
      {COleDateTime(2023, 12, 31, 23, 59, 59), L"2023-12-31", L"23:59:59"},
      {COleDateTime(1899, 12, 30, 0, 0, 0), L"1899-12-30", L"00:00:00"},
      {COleDateTime(1850, 6, 15, 18, 30, 0), L"1850-06-15", L"18:30:00"},  // before the epoch
      {COleDateTime(100, 1, 1, 0, 0, 0), L"100-01-01", L"00:00:00"},
      {COleDateTime(9999, 12, 31, 12, 0, 0), L"9999-12-31", L"12:00:00"},
      {invalid_value(), L"0-1-0-1-0-1", L"0-1:0-1:0-1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(str(CPubFuncString::DateToString(c.value)), c.date);
    EXPECT_EQ(str(CPubFuncString::TimeToString(c.value)), c.time) << c.date;
  }
}

TEST(StringToDate, ParsesYearMonthDayAtMidnight) {
  struct Case {
    const wchar_t *text;
    char separator;
    int year, month, day;
  } cases[] = {
      {L"2024/5/7", '/', 2024, 5, 7},
      {L"2024-05-07", '-', 2024, 5, 7},
      {L"2024.12.31", '.', 2024, 12, 31},
      {L" 2024- 2- 29", '-', 2024, 2, 29},  // _wtoi skips leading blanks
      {L"2024-5-7 13:45", '-', 2024, 5, 7},  // the day stops at the first non-digit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    const COleDateTime value = CPubFuncString::StringToDate(c.text, c.separator);
    ASSERT_EQ(value.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(value.GetYear(), c.year);
    EXPECT_EQ(value.GetMonth(), c.month);
    EXPECT_EQ(value.GetDay(), c.day);
    EXPECT_EQ(value.GetHour(), 0);
    EXPECT_EQ(value.GetMinute(), 0);
    EXPECT_EQ(value.GetSecond(), 0);

    // Starts as a different valid date with a time that is not midnight, so both an untouched
    // value and a leftover time would fail the comparison.
    COleDateTime written(1999, 1, 1, 1, 1, 1);
    CPubFuncString::StringToDate(&written, c.text, c.separator);
    EXPECT_EQ(written, value);
  }
}

TEST(StringToDate, ImpossibleOrMalformedTextGivesInvalidValue) {
  // The rows cover days and months that do not exist, 29 February in a common year, years outside
  // 100 to 9999, and a separator that is missing, too few or not the one given.
  struct Case {
    const wchar_t *text;
    char separator;
  } cases[] = {
      {L"2024-02-30", '-'}, {L"2023-02-29", '-'}, {L"2024-13-01", '-'}, {L"2024-00-10", '-'},
      {L"2024-01-00", '-'}, {L"2024-04-31", '-'}, {L"10000-01-01", '-'}, {L"99-01-01", '-'},
      {L"20240507", '-'},   {L"2024/05/07", '-'}, {L"2024-05", '-'},    {L"", '-'},
      {L"a-b-c", '-'},
  };
  for (const auto &c : cases) {
    COleDateTime value = CPubFuncString::StringToDate(c.text, c.separator);
    EXPECT_EQ(value.GetStatus(), COleDateTime::invalid) << c.text;
    // Valid beforehand: malformed text has to overwrite it with an invalid value, not leave the
    // old date standing.
    COleDateTime written(1999, 1, 1, 1, 1, 1);
    CPubFuncString::StringToDate(&written, c.text, c.separator);
    EXPECT_EQ(written.GetStatus(), COleDateTime::invalid) << c.text;
  }
}

TEST(CompareDate, ComparesCalendarDaysOnly) {
  // The year decides first, then the month, then the day: 31 January comes before 1 February
  // although 31 is greater than 1. Two invalid values compare as equal, so a result of 0 does not
  // prove that either is a date.
  struct Case {
    COleDateTime a, b;
    int expected;
  } cases[] = {
      {COleDateTime(2024, 5, 7, 1, 0, 0), COleDateTime(2024, 5, 7, 23, 59, 59), 0},
      {COleDateTime(2024, 5, 7, 23, 59, 59), COleDateTime(2024, 5, 7, 0, 0, 0), 0},
      {COleDateTime(2023, 12, 31, 23, 0, 0), COleDateTime(2024, 1, 1, 1, 0, 0), -1},
      {COleDateTime(2024, 1, 1, 0, 0, 0), COleDateTime(2023, 12, 31, 23, 59, 59), 1},
      {COleDateTime(2024, 1, 31, 0, 0, 0), COleDateTime(2024, 2, 1, 0, 0, 0), -1},
      {COleDateTime(1850, 1, 1, 0, 0, 0), COleDateTime(1950, 1, 1, 0, 0, 0), -1},
      // An invalid value has the parts -1, which order after every valid day.
      {invalid_value(), COleDateTime(9999, 12, 31, 0, 0, 0), 1},
      {COleDateTime(100, 1, 1, 0, 0, 0), invalid_value(), -1},
      {invalid_value(), invalid_value(), 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CPubFuncString::CompareDate(c.a, c.b), c.expected)
        << str(CPubFuncString::DateToString(c.a)) << " vs " << str(CPubFuncString::DateToString(c.b));
  }
}

// The local time of a reading, shifted by offset_hours east of UTC, as "%Y<d>%m<d>%d<m>%H<t>%M<t>%S".
std::wstring expected_text(std::time_t when, int offset_hours, const char *format) {
  when += offset_hours * 3600;
  std::tm t{};
  gmtime_r(&when, &t);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &t);
  // Widening byte by byte is enough, as the formats used produce only ASCII.
  return std::wstring(buf, buf + std::strlen(buf));
}

// Runs make() under a fixed zone and checks it against a reading of the clock taken before and
// one taken after (the second may have changed in between).
void expect_current(const char *tz, int offset_hours, const char *format, CString (*make)()) {
  // Has to be in place before make() runs, and puts the old zone back on return.
  hostkit::test::ScopedEnv zone("TZ", tz);
  const std::time_t before = std::time(nullptr);
  const std::wstring text = str(make());
  const std::time_t after = std::time(nullptr);
  const std::wstring a = expected_text(before, offset_hours, format);
  const std::wstring b = expected_text(after, offset_hours, format);
  EXPECT_TRUE(text == a || text == b) << "got " << text << ", expected " << a << " or " << b;
}

TEST(CurrentTimeText, LocalDateAndTimeWithSeparators) {
  // The sign in a TZ string counts westwards, so "EAST-14" is 14 hours ahead of UTC and "WEST11"
  // is 11 behind. These two are 25 hours apart and never share a date, so code that used UTC for
  // the date would fail in at least one of them.
  for (const auto &[tz, offset] : {std::pair{"UTC0", 0}, std::pair{"EAST-14", 14}, std::pair{"WEST11", -11}}) {
    SCOPED_TRACE(tz);
    expect_current(tz, offset, "%Y-%m-%d", [] { return CPubFuncString::TodayString(L"-"); });
    expect_current(tz, offset, "%Y%m%d", [] { return CPubFuncString::TodayString(L""); });
    expect_current(tz, offset, "%H:%M:%S", [] { return CPubFuncString::TimeString(L":"); });
    expect_current(tz, offset, "%Y-%m-%d %H:%M:%S", [] { return CPubFuncString::NowString(L"-", L" ", L":"); });
    expect_current(tz, offset, "%Y/%m/%dT%H.%M.%S", [] { return CPubFuncString::NowString(L"/", L"T", L"."); });
  }
}

TEST(CurrentTimeText, Shape) {
  // Separators may be longer than one character or empty. With all three empty, NowString gives 4
  // + 5 * 2 = 14 digits.
  EXPECT_TRUE(std::regex_match(str(CPubFuncString::TodayString(L" - ")), std::wregex(LR"(\d{4} - \d\d - \d\d)")));
  EXPECT_TRUE(std::regex_match(str(CPubFuncString::TimeString(L"")), std::wregex(LR"(\d{6})")));
  EXPECT_TRUE(std::regex_match(str(CPubFuncString::NowString(L"", L"", L"")), std::wregex(LR"(\d{14})")));
}

}  // namespace
