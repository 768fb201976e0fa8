/*
 * Checks the conversions between wide and UTF-8 text and between numbers and text. The code page
 * tests fill their buffers beforehand, so that a missing terminator or an unwanted write shows up.
 * The number tests fix the written form, then feed it back through StringToDouble to show that no
 * digit is lost. The last test repeats some of this under a process-wide comma locale, which it
 * has to undo before it returns.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/text.h>

#include "support/temp_dir.h"

namespace {

std::wstring str(const CString &s) { return std::wstring(static_cast<LPCWSTR>(s)); }

TEST(CodePageConversion, RoundTripsThroughUtf8WithTerminator) {
  char narrow[64];
  // Without this fill a stray zero in the buffer could pass for the terminator that the conversion
  // has to write.
  std::memset(narrow, 'x', sizeof narrow);
  CPubFuncString::ToAscIIFromWideString(narrow, L"h\u00e9\u4e2d\U0001F600");
  // The four characters take 1, 2, 3 and 4 bytes, which covers each length UTF-8 has.
  EXPECT_STREQ(narrow, "h\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");

  wchar_t wide[16];
  std::wmemset(wide, L'x', 16);
  CPubFuncString::ToWideFromAscIIString(wide, narrow);
  EXPECT_EQ(std::wstring(wide), L"h\u00e9\u4e2d\U0001F600");
}

TEST(CodePageConversion, InvalidInputIsReplaced) {
  wchar_t wide[16];
  // The literal is split because "\xffb" would be read as a single hexadecimal escape.
  CPubFuncString::ToWideFromAscIIString(wide, "a\xff" "b");
  EXPECT_EQ(std::wstring(wide), L"a\ufffdb");

  char narrow[16];
  // Built from numbers, since a string literal may not name a surrogate.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  CPubFuncString::ToAscIIFromWideString(narrow, lone_surrogate);
  EXPECT_EQ(narrow[0], 'a');
  EXPECT_EQ(narrow[std::strlen(narrow) - 1], 'b');
  EXPECT_GT(std::strlen(narrow), 2u);  // something stands for the unencodable character
}

TEST(CodePageConversion, NullOrEmptyInputWritesNothing) {
  // There is no terminator in this array, hence the comparison by memory. Empty input does not
  // even write a terminator, so a caller must not expect an empty string in the buffer.
  char narrow[4] = {'k', 'e', 'e', 'p'};
  CPubFuncString::ToAscIIFromWideString(narrow, L"");
  CPubFuncString::ToAscIIFromWideString(narrow, nullptr);
  EXPECT_EQ(std::memcmp(narrow, "keep", 4), 0);

  wchar_t wide[4] = {L'k', L'e', L'e', L'p'};
  CPubFuncString::ToWideFromAscIIString(wide, "");
  CPubFuncString::ToWideFromAscIIString(wide, nullptr);
  EXPECT_EQ(std::wmemcmp(wide, L"keep", 4), 0);
}

TEST(DoubleToString, ShortestTextWithAutomationExponentRule) {
  // Plain notation runs from 0.0001 up to 15 digits before the point; 0.00001 and 1e15 already
  // take an exponent, which has a sign and at least two digits. Negative zero loses its sign.
  struct Case {
    double value;
    const wchar_t *expected;
  } cases[] = {
      {0.0, L"0"},
      {-0.0, L"0"},
      {1.0, L"1"},
      {-2.5, L"-2.5"},
      {0.1, L"0.1"},
      {1.0 / 3, L"0.3333333333333333"},
      {100.0, L"100"},
      {123.456, L"123.456"},
      {0.0001, L"0.0001"},
      {0.00001, L"1E-05"},
      {1.5e-7, L"1.5E-07"},
      {999999999999999.0, L"999999999999999"},
      {1e15, L"1E+15"},
      {1.25e16, L"1.25E+16"},
      {-1e100, L"-1E+100"},
      {5e-324, L"5E-324"},
      {std::numeric_limits<double>::max(), L"1.7976931348623157E+308"},
      {std::numeric_limits<double>::infinity(), L"inf"},
      {-std::numeric_limits<double>::infinity(), L"-inf"},
      {std::numeric_limits<double>::quiet_NaN(), L"nan"},
  };
  for (const auto &c : cases) EXPECT_EQ(str(CPubFuncString::DoubleToString(c.value)), c.expected) << c.value;
}

TEST(DoubleToString, ReadsBackToTheSameNumber) {
  // The sum 0.2 + 0.1 needs 17 digits to read back exactly, and 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so the literal itself is already rounded.
  const double values[] = {0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 1e-5, 123456.789e3, 9007199254740993.0,
                           6.02214076e23, 2.2250738585072014e-308, 4.35, -7.77e-9};
  for (double v : values) {
    const CString text = CPubFuncString::DoubleToString(v);
    EXPECT_EQ(CPubFuncString::StringToDouble(text), v) << str(text);
  }
}

TEST(StringToDouble, RuntimeConversionRules) {
  // Leading blanks are skipped and reading stops at the first character that does not fit:
  // "2.5abc" gives 2.5 and "1,5" gives 1. Text with no number gives 0, the same as a real zero.
  struct Case {
    const wchar_t *text;
    double expected;
  } cases[] = {
      {L"3.25", 3.25}, {L"  -1.5e3", -1500.0}, {L"2.5abc", 2.5}, {L"abc", 0.0},
      {L"", 0.0},      {L"1E-05", 1e-5},       {L"1,5", 1.0},    {L"\t7", 7.0},
  };
  for (const auto &c : cases) EXPECT_EQ(CPubFuncString::StringToDouble(c.text), c.expected) << c.text;
}

// A host that switched to a locale whose decimal separator is a comma (as GTK programs do at
// start-up) still reads and writes numbers with a full stop. The comma locale is built for the
// test in a temporary folder; the test is skipped where the locale compiler is missing.
TEST(StringToDouble, FullStopWhateverTheLocale) {
  // Declared first so that it goes last: the locale is restored, then LOCPATH, and only then is
  // the folder deleted.
  hostkit::test::TempDir dir;
  {
    // The inner block closes the file, so that localedef reads it complete.
    std::ofstream source(dir / "comma.src");
    source << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
  }
  // localedef warns about the categories left out (and exits 1) but writes LC_NUMERIC.
  const std::string build = "timeout 60 localedef -c -i '" + (dir / "comma.src").string() + "' -f UTF-8 '" +
                            (dir / "comma.UTF-8").string() + "' >/dev/null 2>&1";
  // The exit status says nothing useful here; whether LC_NUMERIC was written decides.
  [[maybe_unused]] const int status = std::system(build.c_str());
  if (!std::filesystem::exists(dir / "comma.UTF-8" / "LC_NUMERIC")) GTEST_SKIP() << "localedef not available";
  hostkit::test::ScopedEnv path("LOCPATH", dir.str());
  // Switches the process's number locale for the life of the object, as a host would.
  struct NumberLocale {
    // Copied into a string because a later setlocale call may overwrite the text it returned. It
    // must also stay ahead of loaded, whose initialiser changes the locale.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool loaded = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
    ~NumberLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
  } comma;
  if (!comma.loaded) GTEST_SKIP() << "comma locale not loadable";
  // If the comma were not in force, the checks below would pass without proving anything.
  ASSERT_EQ(std::wcstod(L"0,5", nullptr), 0.5);  // the locale is in force

  EXPECT_EQ(CPubFuncString::StringToDouble(L"3.25"), 3.25);
  EXPECT_EQ(CPubFuncString::StringToDouble(L"3,25"), 3.0);
  EXPECT_EQ(CPubFuncString::StringToDouble(L"-1.5E-05"), -1.5e-5);
  EXPECT_EQ(str(CPubFuncString::DoubleToString(2.5)), L"2.5");
  EXPECT_EQ(CPubFuncString::StringToDouble(CPubFuncString::DoubleToString(0.1)), 0.1);
}

}  // namespace
