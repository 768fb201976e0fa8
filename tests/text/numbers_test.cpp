/*
 * Checks the CPubFuncString helpers that cut, count, pad, format and classify wide text. Most
 * tests walk a table of inputs and expected results, and a trace message names the row that
 * failed. Results of type CString pass through one small conversion so that gtest can compare and
 * print them as std::wstring. The tests keep no state between them, except that the random digit
 * tests touch the C runtime's global generator.
 */
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/text.h>

namespace {

// The text is copied, so the result stays valid after a temporary CString has been destroyed.
std::wstring str(const CString &s) { return std::wstring(static_cast<LPCWSTR>(s)); }

// The flag first picks the first or the last occurrence, and left picks the part before or behind
// it; the separator belongs to neither. In a\b\c, first=1 and left=0 cut at index 1 and give b\c.
// A missing or empty separator yields the literal text NULL, whereas a separator at the very edge
// yields an empty string, so the two outcomes stay distinct.
TEST(Lrchar, CutsAtFirstOrLastOccurrence) {
  struct Case {
    const wchar_t *source, *searched;
    int first, left;
    const wchar_t *expected;
  } cases[] = {
      {L"a\\b\\c", L"\\", 1, 1, L"a"},
      {L"a\\b\\c", L"\\", 1, 0, L"b\\c"},
      {L"a\\b\\c", L"\\", 0, 1, L"a\\b"},
      {L"a\\b\\c", L"\\", 0, 0, L"c"},
      {L"a\\b\\c", L"/", 1, 1, L"NULL"},
      {L"a\\b\\c", L"/", 1, 0, L"NULL"},
      {L"a\\b\\c", L"/", 0, 1, L"NULL"},
      {L"a\\b\\c", L"/", 0, 0, L"NULL"},
      {L"\\lead", L"\\", 1, 1, L""},
      {L"trail\\", L"\\", 0, 0, L""},
      {L"", L"\\", 1, 1, L"NULL"},
      {L"abc", L"", 1, 1, L"NULL"},
      // Several characters: "after" starts behind the whole occurrence in both directions.
      {L"k==v==w", L"==", 1, 1, L"k"},
      {L"k==v==w", L"==", 1, 0, L"v==w"},
      {L"k==v==w", L"==", 0, 1, L"k==v"},
      {L"k==v==w", L"==", 0, 0, L"w"},
      {L"aaa", L"aa", 0, 1, L"a"},  // the last occurrence may overlap an earlier one
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " / " << c.searched << " first=" << c.first << " left=" << c.left);
    EXPECT_EQ(str(CPubFuncString::Lrchar(c.source, c.searched, c.first, c.left)), c.expected);
  }
}

TEST(GetCharNbFromString, CountsOccurrences) {
  EXPECT_EQ(CPubFuncString::GetCharNbFromString(L"", L'a'), 0);
  EXPECT_EQ(CPubFuncString::GetCharNbFromString(L"aaa", L'a'), 3);
  EXPECT_EQ(CPubFuncString::GetCharNbFromString(L"a.b.c.d", L'.'), 3);
  EXPECT_EQ(CPubFuncString::GetCharNbFromString(L"abc", L'A'), 0);
}

TEST(GetRandNumber, GivesThatManyDigits) {
  for (int length : {1, 5, 10, 64}) {
    const std::wstring digits = str(CPubFuncString::GetRandNumber(length));
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(length));
    for (wchar_t c : digits) EXPECT_TRUE(c >= L'0' && c <= L'9') << "in " << digits;
  }
  EXPECT_EQ(str(CPubFuncString::GetRandNumber(0)), L"");
  EXPECT_EQ(str(CPubFuncString::GetRandNumber(-4)), L"");
}

// The generator is the C runtime's: every call reseeds it from the time in seconds, also a call
// that then draws nothing.
TEST(GetRandNumber, ReseedsTheRuntimeGeneratorAlsoWhenDrawingNothing) {
  auto first_draw_after_seed = [](std::time_t seed) {
    std::srand(static_cast<unsigned>(seed));
    return std::rand();
  };
  for (int length : {0, -4}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    // With a known seed and one number drawn, a call that failed to reseed would leave the second
    // number of seed 12345 as the next one.
    std::srand(12345);
    std::rand();
    // The call reads the clock between these two readings. If the second changes meanwhile it may
    // have used either value, so both seeds are accepted.
    const std::time_t before = std::time(nullptr);
    CPubFuncString::GetRandNumber(length);
    const std::time_t after = std::time(nullptr);
    // Drawn before the lambda runs, because the lambda reseeds the same global generator.
    const int next = std::rand();
    EXPECT_TRUE(next == first_draw_after_seed(before) || next == first_draw_after_seed(after));
  }
}

TEST(NumberText, ToStringAndGetNumString) {
  EXPECT_EQ(str(CPubFuncString::ToString(0)), L"0");
  EXPECT_EQ(str(CPubFuncString::ToString(-42)), L"-42");
  EXPECT_EQ(str(CPubFuncString::ToString(2147483647L)), L"2147483647");
  EXPECT_EQ(str(CPubFuncString::ToString(-2147483647L - 1)), L"-2147483648");
  // long is 64 bits here: the whole value, not its low 32 bits.
  EXPECT_EQ(str(CPubFuncString::ToString(5000000000L)), L"5000000000");
  EXPECT_EQ(str(CPubFuncString::ToString(LONG_MAX)), std::to_wstring(LONG_MAX));
  EXPECT_EQ(str(CPubFuncString::ToString(LONG_MIN)), std::to_wstring(LONG_MIN));

  // One zero goes in front of a number below ten, and for the negative values here it lands before
  // the sign: -3 gives 0-3.
  EXPECT_EQ(str(CPubFuncString::GetNumString(7)), L"07");
  EXPECT_EQ(str(CPubFuncString::GetNumString(0)), L"00");
  EXPECT_EQ(str(CPubFuncString::GetNumString(9)), L"09");
  EXPECT_EQ(str(CPubFuncString::GetNumString(10)), L"10");
  EXPECT_EQ(str(CPubFuncString::GetNumString(2024)), L"2024");
  EXPECT_EQ(str(CPubFuncString::GetNumString(-3)), L"0-3");
  EXPECT_EQ(str(CPubFuncString::GetNumString(-1)), L"0-1");
}

// Kind 0 looks for an ASCII letter, 1 for an ASCII digit and 2 for ASCII punctuation; the other
// kinds tried, 3 and -1, find nothing. One matching character is enough, and a space is not
// punctuation.
TEST(InNumberLetterSymbol, FindsACharacterOfTheKind) {
  struct Case {
    const wchar_t *text;
    int kind, expected;
  } cases[] = {
      {L"123 456", 0, 0}, {L"12a", 0, 1}, {L"Z", 0, 1}, {L"\u00e9\u4e2d", 0, 0},
      {L"abc def", 1, 0}, {L"abc9", 1, 1}, {L"\uff11", 1, 0},  // a full-width digit is not 0-9
      {L"abc 123 XYZ", 2, 0}, {L"a!", 2, 1}, {L"/", 2, 1}, {L":", 2, 1}, {L"@", 2, 1},
      {L"[", 2, 1}, {L"`", 2, 1}, {L"{", 2, 1}, {L"~", 2, 1}, {L"\x7f", 2, 0}, {L"\u00a7", 2, 0},
      {L"", 0, 0}, {L"", 1, 0}, {L"", 2, 0},
      {L"a1!", 3, 0}, {L"a1!", -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " text '" << c.text << "'");
    EXPECT_EQ(CPubFuncString::InNumberLetterSymbol(c.text, c.kind), c.expected);
  }
}

TEST(InNumberLetterSymbol, PunctuationIsExactlyTheAsciiSymbolRanges) {
  // Starts at 1 because code 0 would end the text and test the empty string instead.
  for (int code = 1; code < 256; ++code) {
    const wchar_t text[] = {static_cast<wchar_t>(code), 0};
    // Codes 33 to 126 are the printable ASCII characters without the space; taking out letters and
    // digits leaves the punctuation. The range test comes first, so iswalnum is asked about ASCII
    // codes only.
    const bool expected = code >= 33 && code <= 126 && !std::iswalnum(static_cast<wint_t>(code));
    EXPECT_EQ(CPubFuncString::InNumberLetterSymbol(text, 2), expected ? 1 : 0) << "code " << code;
  }
}

// Text longer than width keeps its first characters, whatever left says. Shorter text gets one
// copy of fill per missing character, in front for left=1 and behind for left=0. So 7 at width 3
// with fill ab lacks two characters and becomes abab7.
TEST(GetNumStr, CutsOrFills) {
  struct Case {
    const wchar_t *text;
    int width;
    const wchar_t *fill;
    int left;
    const wchar_t *expected;
  } cases[] = {
      {L"7", 3, L"0", 1, L"007"},
      {L"7", 3, L"0", 0, L"700"},
      {L"4567", 3, L"0", 1, L"456"},
      {L"4567", 3, L"0", 0, L"456"},
      {L"456", 3, L"0", 1, L"456"},
      {L"", 2, L"*", 1, L"**"},
      {L"7", 3, L"ab", 1, L"abab7"},  // several fill characters make it longer than width
      {L"7", 3, L"", 1, L"7"},
      {L"abc", 0, L"0", 1, L""},
      {L"abc", -2, L"0", 1, L""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " width " << c.width << " fill '" << c.fill << "' left " << c.left);
    EXPECT_EQ(str(CPubFuncString::GetNumStr(c.text, c.width, c.fill, c.left)), c.expected);
  }
}

// Empty text passes, so a caller that needs at least one digit has to check for emptiness itself.
TEST(IsNumberString, OnlyAsciiDigits) {
  EXPECT_EQ(CPubFuncString::IsNumberString(L""), 1);
  EXPECT_EQ(CPubFuncString::IsNumberString(L"0123456789"), 1);
  EXPECT_EQ(CPubFuncString::IsNumberString(L"12a"), 0);
  EXPECT_EQ(CPubFuncString::IsNumberString(L"-1"), 0);
  EXPECT_EQ(CPubFuncString::IsNumberString(L" 1"), 0);
  EXPECT_EQ(CPubFuncString::IsNumberString(L"1.5"), 0);
  EXPECT_EQ(CPubFuncString::IsNumberString(L"\u0661"), 0);  // an Arabic-Indic digit
}

}  // namespace
