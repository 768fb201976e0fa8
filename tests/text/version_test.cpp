/*
 * Checks the validation and the comparison of version strings. A version is valid when dropping
 * the empty pieces between its dots leaves exactly four parts made of ASCII digits. The comparison
 * returns whether both versions were valid and writes the order, 1, 0 or -1, through its pointer
 * argument.
 */
#include <gtest/gtest.h>
#include <hostkit/text.h>

namespace {

TEST(IsValidVersionString, FourNumericPartsAfterDroppingEmptyOnes) {
  struct Case {
    const wchar_t *text;
    int expected;
  } cases[] = {
      {L"1.2.3.4", 1},     {L"0.0.0.0", 1},      {L"10.200.3000.40000", 1},
      {L"1..2.3.4", 1},    {L".1.2.3.4.", 1},    {L"1.2.3", 0},
      {L"1.2.3.4.5", 0},   {L"1.2.a.4", 0},      {L"1.2.3.-4", 0},
      {L"1.2.3. 4", 0},    {L"1.2.3.4 ", 0},     {L"", 0},
      {L"....", 0},        {L"1,2,3,4", 0},      {L"1.2.3.\u0664", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(CPubFuncString::IsValidVersionString(c.text), c.expected) << c.text;
}

TEST(CompareVersionInfo, ComparesPartsAsNumbers) {
  struct Case {
    const wchar_t *a, *b;
    int outcome;
  } cases[] = {
      {L"1.2.10.0", L"1.2.9.0", 1},   // numeric, not textual
      {L"1.2.9.0", L"1.2.10.0", -1},
      {L"1.0.0.0", L"1.0.0.0", 0},
      {L"2.0.0.0", L"1.9.9.9", 1},   // the most significant difference decides
      {L"1.9.9.9", L"2.0.0.0", -1},
      {L"1.0.0.1", L"1.0.0.0", 1},
      {L"01.2.3.4", L"1.2.3.4", 0},  // leading zeros do not count
      {L"1..2.3.4", L"1.2.3.4", 0},
      {L"1.2.3.4294967296", L"1.2.3.4294967295", 1},  // beyond the int range
      {L"1.2.3.99999999999999999999", L"1.2.3.99999999999999999998", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    // 77 is no possible outcome, so a call that reports success without writing the result is
    // noticed.
    int outcome = 77;
    EXPECT_EQ(CPubFuncString::CompareVersionInfo(c.a, c.b, &outcome), 1);
    EXPECT_EQ(outcome, c.outcome);
  }
}

// One invalid side is enough to fail, whether it is the first or the second.
TEST(CompareVersionInfo, InvalidVersionLeavesOutcomeAlone) {
  const wchar_t *pairs[][2] = {{L"1.2.3", L"1.2.3.4"}, {L"1.2.3.4", L"1.2.x.4"}, {L"", L""}};
  for (const auto &p : pairs) {
    int outcome = 77;
    EXPECT_EQ(CPubFuncString::CompareVersionInfo(p[0], p[1], &outcome), 0) << p[0] << " vs " << p[1];
    EXPECT_EQ(outcome, 77);
  }
}

}  // namespace
