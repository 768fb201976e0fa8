/*
 * Checks the wide and narrow number parsers and the case-insensitive comparisons against tables
 * and single calls. Parsing takes the longest valid prefix and clamps values out of range, with
 * errno telling a clamped result from a real limit. Comparisons answer exactly -1, 0 or 1, not
 * just a sign.
 */
#include <cerrno>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>
#include <hostkit/compat.h>

TEST(Crt, WtoiReadsTheLeadingDecimalInteger) {
  struct Case { const wchar_t *text; int value; bool range_error; } cases[] = {
      {L"42", 42, false},          {L"  \t\n-17xyz", -17, false}, {L"+8", 8, false},
      {L"", 0, false},             {L"abc", 0, false},            {L"- 5", 0, false},
      {L"0x1A", 0, false},         {L"12.9", 12, false},          {L"007", 7, false},
      {L"2147483647", INT_MAX, false}, {L"-2147483648", INT_MIN, false},
      {L"2147483648", INT_MAX, true},  {L"-2147483649", INT_MIN, true},
      {L"99999999999999999999999", INT_MAX, true},
  };
  for (const auto &c : cases) {
    // Both INT_MAX rows return the same number, so only errno separates them; clearing it keeps an
    // ERANGE from the previous row out of this one.
    errno = 0;
    EXPECT_EQ(_wtoi(c.text), c.value) << hostkit::compat::to_utf8(c.text);
    EXPECT_EQ(errno == ERANGE, c.range_error) << hostkit::compat::to_utf8(c.text);
    // _wtol has the same 32-bit range as on Windows.
    EXPECT_EQ(_wtol(c.text), c.value) << hostkit::compat::to_utf8(c.text);
  }
  errno = 0;
  EXPECT_EQ(_wtoi(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Crt, Wtoi64AndWtof) {
  EXPECT_EQ(_wtoi64(L" -9223372036854775808"), LLONG_MIN);
  EXPECT_EQ(_wtoi64(L"9223372036854775807"), LLONG_MAX);
  errno = 0;
  EXPECT_EQ(_wtoi64(L"9223372036854775808"), LLONG_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_wtoi64(L"4294967296 bytes"), 4294967296LL);
  EXPECT_EQ(_atoi64(" 12345678901"), 12345678901LL);
  EXPECT_DOUBLE_EQ(_wtof(L"  3.25abc"), 3.25);
  EXPECT_DOUBLE_EQ(_wtof(L"-1e3"), -1000.0);
  EXPECT_DOUBLE_EQ(_wtof(L"x1"), 0.0);
}

TEST(Crt, CaseInsensitiveComparisons) {
  EXPECT_EQ(_wcsicmp(L"Hello", L"hELLO"), 0);
  EXPECT_EQ(_wcsicmp(L"abc", L"ABD"), -1);
  EXPECT_EQ(_wcsicmp(L"abcd", L"ABC"), 1);
  EXPECT_EQ(_wcsicmp(nullptr, L""), 0);
  // The limit of 3 stops before X and y are compared.
  EXPECT_EQ(_wcsnicmp(L"abcX", L"ABCy", 3), 0);
  // The limit exceeds both lengths, so the shorter string ends first and orders lower.
  EXPECT_EQ(_wcsnicmp(L"ab", L"abc", 5), -1);
  EXPECT_EQ(_stricmp("KEY", "key"), 0);
  EXPECT_EQ(_stricmp("a", "B"), -1);
  EXPECT_EQ(_strnicmp("Section1", "sectionZ", 7), 0);
}
