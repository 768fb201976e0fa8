/*
 * Checks the printf-style formatters behind CString::Format, wsprintfW and wvsprintfW. Two routes
 * are covered: plain C variadic calls, where the format alone tells how an argument is read, and
 * variadic templates, where the argument's own type is known too. The wsprintf family adds a cap
 * of 1023 characters plus the terminator and has a few rules of its own. Most tests are tables of
 * label, result and expected text.
 */
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>
#include <hostkit/compat.h>

#include "platform/compat/format.h"

using hostkit::compat::format_a;
using hostkit::compat::format_w;

namespace {

// The result is stored as a string object, so comparing it with want compares text and not
// addresses. The format is only a label for failure messages and need not match the call exactly.
struct WideCase {
  const wchar_t *format;
  std::wstring got;
  const wchar_t *want;
};

struct NarrowCase {
  const char *format;
  std::string got;
  const char *want;
};

// wvsprintfW needs a va_list, which only a real variadic function can make. It is given no size,
// so out must have room for HOSTKIT_WSPRINTF_MAX characters.
int call_wvsprintf(wchar_t *out, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(out, format, args);
  va_end(args);
  return n;
}

// Same bridge for the variant with an explicit capacity, which counts the terminator.
int call_wvsprintf_w(wchar_t *out, std::size_t capacity, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  int n = hostkit::compat::wvsprintf_w(out, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace

TEST(Format, WideConversionsFollowMicrosoftSemantics) {
  const char narrow[] = "n\xC3\xBC";  // UTF-8
  // Results are computed while the table is built. Rows worth knowing: %hd keeps the low 16 bits,
  // so 65535 reads as -1; a negative * width means left-aligned, so -4 and 1 give a 1 with three
  // spaces after it; the 0 flag pads strings as well as numbers; and 1.005 prints as 1.00 because
  // the nearest double lies just below it.
  WideCase cases[] = {
      {L"%d", format_w(L"%d", -42), L"-42"},
      {L"%5d|%-5d|", format_w(L"%5d|%-5d|", 42, 42), L"   42|42   |"},
      {L"%+d % d", format_w(L"%+d % d", 5, 5), L"+5  5"},
      {L"%05d", format_w(L"%05d", -42), L"-0042"},
      {L"%.3d", format_w(L"%.3d", 7), L"007"},
      {L"%.0d", format_w(L"%.0d", 0), L""},
      {L"%u", format_w(L"%u", 4294967295u), L"4294967295"},
      {L"%ld", format_w(L"%ld", static_cast<LONG>(-7)), L"-7"},
      {L"%lu", format_w(L"%lu", static_cast<DWORD>(3000000000u)), L"3000000000"},
      {L"%I64d", format_w(L"%I64d", static_cast<INT64>(INT64_MIN)), L"-9223372036854775808"},
      {L"%I64u", format_w(L"%I64u", static_cast<UINT64>(UINT64_MAX)), L"18446744073709551615"},
      {L"%lld", format_w(L"%lld", 1234567890123LL), L"1234567890123"},
      {L"%I32d", format_w(L"%I32d", -1), L"-1"},
      {L"%Iu", format_w(L"%Iu", static_cast<std::size_t>(99)), L"99"},
      {L"%hd", format_w(L"%hd", 65535), L"-1"},
      {L"%02X", format_w(L"%02X", 10), L"0A"},
      {L"%02x", format_w(L"%02x", 255), L"ff"},
      {L"%02X", format_w(L"%02X", -1), L"FFFFFFFF"},  // a negative int shows all 32 bits
      {L"%#x %#X", format_w(L"%#x %#X", 255, 255), L"0xff 0XFF"},
      {L"%#x", format_w(L"%#x", 0), L"0"},
      {L"%o %#o", format_w(L"%o %#o", 8, 8), L"10 010"},
      {L"%08.3f", format_w(L"%08.3f", -3.14159), L"-003.142"},
      {L"%0.2f", format_w(L"%0.2f", 2.5), L"2.50"},
      {L"%.2f", format_w(L"%.2f", 1.005), L"1.00"},
      {L"%f", format_w(L"%f", 1.5), L"1.500000"},
      {L"%e", format_w(L"%e", 12345.678), L"1.234568e+04"},
      {L"%g", format_w(L"%g", 0.0001), L"0.0001"},
      {L"%s", format_w(L"%s", L"wide"), L"wide"},
      {L"%S", format_w(L"%S", narrow), L"n\u00fc"},
      {L"%hs %ls", format_w(L"%hs %ls", "a", L"b"), L"a b"},
      {L"%c%C", format_w(L"%c%C", L'\u00e9', 'x'), L"\u00e9x"},
      {L"[%5s][%-5s]", format_w(L"[%5s][%-5s]", L"ab", L"ab"), L"[   ab][ab   ]"},
      {L"%.2s", format_w(L"%.2s", L"abcdef"), L"ab"},
      {L"%05s", format_w(L"%05s", L"ab"), L"000ab"},
      {L"%*d|%-*d", format_w(L"%*d|%-*d|", 4, 1, 3, 2), L"   1|2  |"},
      {L"%*d", format_w(L"%*d", -4, 1), L"1   "},
      {L"%.*s", format_w(L"%.*s", 3, L"abcdef"), L"abc"},
      {L"%s", format_w(L"%s", static_cast<const wchar_t *>(nullptr)), L"(null)"},
      {L"100%%", format_w(L"100%%"), L"100%"},
      {L"%p", format_w(L"%p", reinterpret_cast<void *>(0xABC)), L"0000000000000ABC"},
      {L"%y", format_w(L"%y|%d", 3), L"%y|3"},  // unknown conversion: kept, no argument used
      {L"end%", format_w(L"end%"), L"end%"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << "format: " << hostkit::compat::to_utf8(c.format);
}

TEST(Format, NarrowConversionsSwapTheStringWidths) {
  // In a narrow format %s takes narrow text and %S wide text, which comes out as UTF-8. In the
  // %.3S row two characters need four bytes; a limit of three would split the second, so only the
  // first is kept. 1.25 is an exact tie and rounds to the even digit, 1.2.
  NarrowCase cases[] = {
      {"%s", format_a("%s", "narrow"), "narrow"},
      {"%S", format_a("%S", L"\u00fc"), "\xC3\xBC"},
      {"%ls %hs", format_a("%ls %hs", L"w", "n"), "w n"},
      {"%c%C", format_a("%c%C", 'a', L'\u00e9'), "a\xC3\xA9"},
      {"%I64d", format_a("%I64d", static_cast<INT64>(-5)), "-5"},
      {"%ld", format_a("%ld", static_cast<LONG>(INT32_MIN)), "-2147483648"},
      {"%02X%02X", format_a("%02X%02X", 0xDE, 0xAD), "DEAD"},
      {"%0.2f", format_a("%0.2f", 99.999), "100.00"},
      {"%-6.1f|", format_a("%-6.1f|", 1.25), "1.2   |"},
      {"%.3S", format_a("%.3S", L"\u00fc\u00fc"), "\xC3\xBC"},  // precision counts bytes, whole characters only
      {"%S", format_a("%S", static_cast<const wchar_t *>(nullptr)), "(null)"},
      {"%%%d%%", format_a("%%%d%%", 5), "%5%"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << "format: " << c.format;
}

TEST(Format, WvsprintfSubsetCopiesFloatsAndCapsOutput) {
  wchar_t out[HOSTKIT_WSPRINTF_MAX + 16];
  // Nine is the length of the finished text, with the copied %f counted as two characters.
  EXPECT_EQ(call_wvsprintf(out, L"%d %s %f %lu", 7, L"x", 12u), 9);
  // %f is copied and consumes nothing, so 12 goes to %lu.
  EXPECT_STREQ(out, L"7 x %f 12");

  // Where wvsprintfW differs from printf: ".0" keeps one digit, a zero character writes nothing.
  EXPECT_EQ(call_wvsprintf(out, L"[%.0d][%.0x][%c][%hc]", 0, 0, 0, 0), 10);
  EXPECT_STREQ(out, L"[0][0][][]");

  std::wstring long_text(2000, L'a');
  // A marker in the first slot past the cap: the terminator belongs at index 1023, so this one
  // must still be # after the call.
  out[HOSTKIT_WSPRINTF_MAX] = L'#';
  EXPECT_EQ(call_wvsprintf(out, L"%s", long_text.c_str()), 1023);
  EXPECT_EQ(std::wstring(out), long_text.substr(0, 1023));
  EXPECT_EQ(out[HOSTKIT_WSPRINTF_MAX], L'#');  // nothing written past the 1024 characters

  wchar_t small[4];
  // The return value is the number of characters kept, 3, and not the 6 that the full text would
  // need.
  EXPECT_EQ(call_wvsprintf_w(small, 4, L"%d", 123456), 3);
  EXPECT_STREQ(small, L"123");
}

TEST(Wsprintf, StringObjectsTravelAsTheirTextAndOutputIsCutAt1023) {
  wchar_t out[HOSTKIT_WSPRINTF_MAX + 8];
  const CString name(L"disk0");
  const CStringA model("ST1000");
  // The objects themselves are passed, not pointers from GetString. The count is 5 + 1 + 6 + 1 + 2
  // = 15.
  EXPECT_EQ(wsprintfW(out, L"%s/%S/%d", name, model, 12), 15);
  EXPECT_STREQ(out, L"disk0/ST1000/12");

  const CString long_text(L'x', 2000);
  EXPECT_EQ(wsprintfW(out, L"%s", long_text), 1023);
  EXPECT_EQ(std::wcslen(out), 1023u);
}

// Through the variadic templates the formatter knows each argument's type: a Linux long prints
// whole for %ld, LONG and DWORD stay 32 bits, and a narrower argument is widened as C converts it.
TEST(Format, TemplatesPrintIntegersAtTheirRealWidth) {
  // The generic parameter keeps each argument's own type up to the Format call; a fixed parameter
  // type would convert it first and hide the differences tested here.
  const auto wide = [](const wchar_t *format, auto value) {
    CString s;
    s.Format(format, value);
    return std::wstring(s.GetString());
  };
  // Widening follows the source type: int -1 under %llu is sign-extended to all 64 bits, while
  // unsigned 0xFFFFFFFF under %llx stays ffffffff. Narrowing keeps the low bits, so 65537 under
  // %hd and 257 under %hhu both give 1. A number given to %s prints (null) and is not used as an
  // address.
  const WideCase cases[] = {
      {L"%ld long", wide(L"%ld", 5000000000L), L"5000000000"},
      {L"%ld negative long", wide(L"%ld", -5000000000L), L"-5000000000"},
      {L"%lu unsigned long", wide(L"%lu", ULONG_MAX), L"18446744073709551615"},
      {L"%lx long", wide(L"%lx", 0x123456789abcL), L"123456789abc"},
      {L"%d long", wide(L"%d", 5000000000L), L"5000000000"},
      {L"%ld LONG", wide(L"%ld", static_cast<LONG>(-7)), L"-7"},
      {L"%lu DWORD", wide(L"%lu", static_cast<DWORD>(3000000000u)), L"3000000000"},
      {L"%lx DWORD", wide(L"%lx", static_cast<DWORD>(0xFFFFFFFFu)), L"ffffffff"},
      {L"%u int", wide(L"%u", -1), L"4294967295"},
      {L"%lld int", wide(L"%lld", -1), L"-1"},
      {L"%llu int", wide(L"%llu", -1), L"18446744073709551615"},
      {L"%llx unsigned", wide(L"%llx", 0xFFFFFFFFu), L"ffffffff"},
      {L"%I64d short", wide(L"%I64d", static_cast<short>(-3)), L"-3"},
      {L"%I64u unsigned char", wide(L"%I64u", static_cast<unsigned char>(200)), L"200"},
      {L"%hd long", wide(L"%hd", 65537L), L"1"},
      {L"%hhu int", wide(L"%hhu", 257), L"1"},
      {L"%08lX long", wide(L"%08lX", 0xABCDEF012L), L"ABCDEF012"},
      {L"%s number", wide(L"%s", 42), L"(null)"},
      {L"%.1f int", wide(L"%.1f", 3), L"3.0"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.format;

  CString none;
  none.Format(L"%d %s %ld");
  EXPECT_EQ(none, L"0 (null) 0") << "conversions past the last argument read nothing";

  CStringA narrow;
  narrow.Format("%ld/%lu", 5000000000L, static_cast<DWORD>(7));
  EXPECT_EQ(narrow, "5000000000/7");

  wchar_t out[HOSTKIT_WSPRINTF_MAX];
  EXPECT_EQ(wsprintfW(out, L"%ld|%lu|%d", 5000000000L, static_cast<ULONG>(7), -1), 15);
  EXPECT_STREQ(out, L"5000000000|7|-1");
}

// The bounded output costs what it keeps: padding and precision are counts written through the
// cut, never built whole first (INT_MAX of them would take seconds and gigabytes).
TEST(Format, HugeWidthsAndPrecisionsAreCutWithoutBeingBuilt) {
  // Static storage lets the lambdas below use the buffer without capturing it, and only lambdas
  // without captures convert to the plain function pointer in Case.
  static wchar_t out[HOSTKIT_WSPRINTF_MAX + 8];
  const std::wstring zeros(1023, L'0'), spaces(1023, L' ');
  // Each expected text is the first 1023 characters of a result near INT_MAX long. With %0*d the
  // sign comes before the zeros, so it is kept with 1022 of them; with right-aligned values the
  // digits lie far beyond the cut and only padding remains.
  struct Case {
    const char *what;
    int (*call)();
    std::wstring want;
  } cases[] = {
      {"%.*d", [] { return wsprintfW(out, L"%.*d", INT_MAX, 7); }, zeros},
      {"%.2147483647u", [] { return wsprintfW(out, L"%.2147483647u", 5u); }, zeros},
      {"%0*d", [] { return wsprintfW(out, L"%0*d", INT_MAX, -7); }, L"-" + zeros.substr(1)},
      {"%*d", [] { return wsprintfW(out, L"%*d", INT_MAX, 7); }, spaces},
      {"%-*d", [] { return wsprintfW(out, L"%-*d", INT_MAX, 7); }, L"7" + spaces.substr(1)},
      {"%#.*o", [] { return wsprintfW(out, L"%#.*o", INT_MAX, 8); }, zeros},
      {"%*s", [] { return wsprintfW(out, L"%*s", INT_MAX, L"x"); }, spaces},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.call(), 1023) << c.what;
    // All rows share one buffer, so it must be read before the next call overwrites it.
    EXPECT_EQ(std::wstring(out), c.want) << c.what;
  }
  // Small fields still come out exactly.
  EXPECT_EQ(wsprintfW(out, L"[%5.3d][%-6x][%#o][%+04d]", 7, 255, 8, 5), 26);
  // Precision is applied before width: 7 becomes 007 and is then padded to five. In %+04d the sign
  // counts toward the width, leaving three digits.
  EXPECT_STREQ(out, L"[  007][ff    ][010][+005]");
}
