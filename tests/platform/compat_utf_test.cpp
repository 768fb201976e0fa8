/*
 * Checks the conversions between wide text, UTF-16, UTF-8 and native paths, including how damaged
 * input is replaced instead of rejected. A wide character holds a whole code point here, so one
 * above U+FFFF is a single wchar_t but two UTF-16 units. Expected values are mostly spelled out as
 * units or bytes, so an error in one direction cannot be hidden by the opposite one.
 */
#include <gtest/gtest.h>

#include "platform/compat/utf.h"

using namespace hostkit::compat;

TEST(Utf, Utf16SurrogatePairsRoundTrip) {
  std::wstring text = L"a\u00e9\u20ac\U0001F600z";
  std::u16string units = to_utf16(text);
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(from_utf16(units), text);

  // The second argument appends a zero unit: D83D DE00 0000 becomes 3D D8 00 DE 00 00, low byte
  // first.
  auto bytes = to_utf16le(L"\U0001F600", true);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}));
  EXPECT_EQ(from_utf16le(bytes.data(), bytes.size()), std::wstring(L"\U0001F600") + L'\0');
  // The third argument leaves the terminating zero out of the result; without it the zero counts
  // as text, as above.
  EXPECT_EQ(from_utf16le(bytes.data(), bytes.size(), true), L"\U0001F600");
  EXPECT_EQ(from_utf16le(bytes.data(), 3), std::wstring(1, 0xFFFD));  // odd byte dropped, lone high half
}

TEST(Utf, LoneSurrogatesBecomeReplacement) {
  const wchar_t R = 0xFFFD;
  // In D800 D800 DC00 the first unit is replaced alone and the second still pairs up to 0x10000,
  // so a bad unit must not swallow its neighbour.
  struct Case { std::u16string in; std::wstring out; } cases[] = {
      {{0xD800}, {R}},
      {{0xDC00, u'a'}, {R, L'a'}},
      {{0xD800, 0xD800, 0xDC00}, {R, static_cast<wchar_t>(0x10000)}},
      {{u'x', 0xDBFF}, {L'x', R}},
  };
  for (const auto &c : cases) EXPECT_EQ(from_utf16(c.in), c.out);
  // Wide text with a stored surrogate pair joins it; lone halves give U+FFFD or "?".
  EXPECT_EQ(to_utf8(std::wstring{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(to_utf8(std::wstring{L'a', 0xDC00}), "a?");
  // This is one past the last code point, so no surrogate pair can express it.
  EXPECT_EQ(to_utf16(std::wstring{static_cast<wchar_t>(0x110000)}), std::u16string{0xFFFD});
}

TEST(Utf, InvalidUtf8BecomesReplacementPerBadSequence) {
  const wchar_t R = 0xFFFD;
  // A valid start that is cut short counts once, so E2 82 gives one replacement. In E0 80 AF the
  // 80 may not follow E0, so no valid start exists and each byte counts alone.
  struct Case { std::string in; std::wstring out; } cases[] = {
      {"\xC3\xA9", {0xE9}},
      {"\xF0\x9F\x98\x80", {static_cast<wchar_t>(0x1F600)}},
      {"\xC3", {R}},                       // truncated at the end
      {"\xE2\x82z", {R, L'z'}},            // truncated before an ASCII byte
      {"\xC0\xAF", {R, R}},                // overlong "/"
      {"\xE0\x80\xAF", {R, R, R}},         // overlong, three bytes
      {"\xED\xA0\x80", {R, R, R}},         // encoded surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
      {"\x80z", {R, L'z'}},                // stray continuation
      {"\xFF", {R}},
  };
  for (const auto &c : cases) EXPECT_EQ(from_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf, AnsiIsUtf8AndPathsAreUtf8) {
  EXPECT_EQ(to_ansi(L"\u00fc"), "\xC3\xBC");
  EXPECT_EQ(from_ansi("\xC3\xBC"), L"\u00fc");
  EXPECT_EQ(to_native_path(L"/tmp/\u00fc\\x"), "/tmp/\xC3\xBC/x");  // a backslash separates, as "/" does
  EXPECT_EQ(to_native_path(nullptr), "");
}
