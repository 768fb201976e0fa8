/*
 * Checks CString and CStringA: tokenizing, slicing, searching, editing, comparison, conversion,
 * direct buffer access and formatting. Positions and counts are ints, and the tests fix which
 * calls clamp a bad one, which answer -1 and which throw. Wide and narrow strings convert through
 * UTF-8, so their lengths can differ for the same text. Several tests edit one string in sequence,
 * so the order of their lines matters.
 */
#include <gtest/gtest.h>
#include <hostkit/compat.h>

#include "support/throws.h"

namespace {

// Collects every token that MFC-style Tokenize returns, with the start index after each call.
std::vector<std::pair<std::wstring, int>> tokens_of(const CString &s, const wchar_t *delims, int start = 0) {
  std::vector<std::pair<std::wstring, int>> out;
  // The loop normally ends when Tokenize sets start to -1; the limit of 100 keeps a faulty
  // Tokenize from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    CString t = s.Tokenize(delims, start);
    // Stored before the end test, so each list closes with the empty token and -1.
    out.emplace_back(t.GetString(), start);
    if (start == -1) break;
  }
  return out;
}

}  // namespace

TEST(CString, TokenizeSkipsRunsOfDelimitersAndEndsWithMinusOne) {
  using V = std::vector<std::pair<std::wstring, int>>;
  // The a sits at index 2 and the comma ending it at 3, so the next search starts at 4. A token
  // that runs to the end of the text still moves past it: abc gives 4, one beyond its length.
  EXPECT_EQ(tokens_of(L",,a,,b,", L","), (V{{L"a", 4}, {L"b", 7}, {L"", -1}}));
  EXPECT_EQ(tokens_of(L"a b;c", L" ;"), (V{{L"a", 2}, {L"b", 4}, {L"c", 6}, {L"", -1}}));
  EXPECT_EQ(tokens_of(L",,,", L","), (V{{L"", -1}}));
  EXPECT_EQ(tokens_of(L"", L","), (V{{L"", -1}}));
  EXPECT_EQ(tokens_of(L"abc", L","), (V{{L"abc", 4}, {L"", -1}}));
  EXPECT_EQ(tokens_of(L"abc", L",", 10), (V{{L"", -1}}));
  // No delimiters: the rest is one token and the next call ends the loop.
  EXPECT_EQ(tokens_of(L"abc", L"", 1), (V{{L"bc", 3}, {L"", -1}}));
}

TEST(CString, TokenizeWithNegativeStartThrows) {
  CString s(L"a,b");
  // This is the value Tokenize leaves after the last token, so calling again without resetting
  // start throws.
  int start = -1;
  EXPECT_TRUE(throws_invalid_arg([&] { s.Tokenize(L",", start); }));
}

TEST(CString, PiecesClampLikeMfc) {
  CString s(L"abcdef");
  // A negative start becomes 0 without shortening the count, so (-2, 3) still gives three
  // characters. In the INT_MAX row start plus count would overflow an int, so the count has to be
  // limited another way.
  struct Case { int first, count; const wchar_t *mid; } cases[] = {
      {0, 3, L"abc"}, {2, 100, L"cdef"}, {-2, 3, L"abc"}, {4, -1, L""}, {6, 2, L""}, {10, 2, L""},
      {1, INT_MAX, L"bcdef"},
  };
  for (const auto &c : cases) EXPECT_EQ(s.Mid(c.first, c.count), c.mid) << c.first << "," << c.count;
  EXPECT_EQ(s.Mid(-3), L"abcdef");
  EXPECT_EQ(s.Mid(INT_MIN), L"abcdef");  // no overflow computing the count
  EXPECT_EQ(s.Mid(4), L"ef");
  EXPECT_EQ(s.Mid(7), L"");
  EXPECT_EQ(s.Left(-1), L"");
  EXPECT_EQ(s.Left(2), L"ab");
  EXPECT_EQ(s.Left(99), L"abcdef");
  EXPECT_EQ(s.Right(2), L"ef");
  EXPECT_EQ(s.Right(-5), L"");
  EXPECT_EQ(s.Right(99), L"abcdef");
}

TEST(CString, FindAnswersMinusOneOutOfRange) {
  CString s(L"abcabc");
  EXPECT_EQ(s.Find(L'c'), 2);
  EXPECT_EQ(s.Find(L'c', 3), 5);
  // A character search may not start at the length, unlike the substring search for an empty text
  // below.
  EXPECT_EQ(s.Find(L'c', 6), -1);
  EXPECT_EQ(s.Find(L'c', -1), -1);
  EXPECT_EQ(s.Find(L"bc", 2), 4);
  EXPECT_EQ(s.Find(L"", 6), 6);  // a substring may start at the end
  EXPECT_EQ(s.Find(L"bc", 7), -1);
  EXPECT_EQ(s.Find(L"x"), -1);
  EXPECT_EQ(s.ReverseFind(L'a'), 3);
  EXPECT_EQ(s.ReverseFind(L'x'), -1);
  EXPECT_EQ(s.FindOneOf(L"xc"), 2);
  EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
}

TEST(CString, EditingAnswersCountsAndLengths) {
  CString s(L"a.b.c");
  EXPECT_EQ(s.Replace(L'.', L'/'), 2);
  EXPECT_EQ(s, L"a/b/c");
  EXPECT_EQ(s.Replace(L"/", L"::"), 2);
  EXPECT_EQ(s, L"a::b::c");
  // An empty search text matches nothing; the string stays unchanged and the count is 0.
  EXPECT_EQ(s.Replace(L"", L"x"), 0);
  CString t(L"aaaa");
  // Matches are taken at 0 and 2. The resulting aa is not scanned again, or it would shrink
  // further.
  EXPECT_EQ(t.Replace(L"aa", L"a"), 2);  // non-overlapping, left to right
  EXPECT_EQ(t, L"aa");
  EXPECT_EQ(t.Remove(L'a'), 2);
  EXPECT_TRUE(t.IsEmpty());

  CString u(L"ace");
  EXPECT_EQ(u.Insert(1, L'b'), 4);
  // Positions are clamped: 99 appends and -5 inserts at the front. The returned length grows from
  // 4 to 6 to 7.
  EXPECT_EQ(u.Insert(99, L"fg"), 6);
  EXPECT_EQ(u.Insert(-5, L"_"), 7);
  EXPECT_EQ(u, L"_abcefg");
  EXPECT_EQ(u.Delete(0), 6);
  // The string is abcefg here; the count is cut to the three characters left. Deleting at 10 then
  // changes nothing and answers the current length.
  EXPECT_EQ(u.Delete(3, 100), 3);
  EXPECT_EQ(u.Delete(10, 1), 3);
  EXPECT_EQ(u, L"abc");
}

TEST(CString, TrimAndSpans) {
  CString s(L" \t x y \r\n");
  // Each check trims its own copy, so s keeps its spaces for the next one.
  EXPECT_EQ(CString(s).Trim(), L"x y");
  EXPECT_EQ(CString(s).TrimLeft(), L"x y \r\n");
  EXPECT_EQ(CString(s).TrimRight(), L" \t x y");
  EXPECT_EQ(CString(L"--x--").Trim(L'-'), L"x");
  // The argument is a set of characters, not a suffix: + and - are removed in either order, and
  // only from the right.
  EXPECT_EQ(CString(L"-+x+-").TrimRight(L"+-"), L"-+x");
  EXPECT_EQ(CString(L"123abc").SpanIncluding(L"0123456789"), L"123");
  EXPECT_EQ(CString(L"abc;def").SpanExcluding(L";,"), L"abc");
  EXPECT_EQ(CString(L"abc").SpanIncluding(L""), L"");
}

TEST(CString, CaseAndComparison) {
  EXPECT_EQ(CString(L"aBc").MakeUpper(), L"ABC");
  EXPECT_EQ(CString(L"aBc").MakeLower(), L"abc");
  EXPECT_EQ(CString(L"abc").MakeReverse(), L"cba");
  EXPECT_EQ(CString(L"abc").Compare(L"abd"), -1);
  EXPECT_EQ(CString(L"abd").Compare(L"abc"), 1);
  EXPECT_EQ(CString(L"abc").Compare(L"abc"), 0);
  EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
  EXPECT_EQ(CString(L"ab").CompareNoCase(L"ABC"), -1);
  EXPECT_EQ(CString(L"x").Compare(nullptr), 1);
  // Bytes above 0x7F order after ASCII, with or without case (unsigned, as the runtime compares).
  EXPECT_EQ(CStringA("\xc3\xa9").Compare("a"), 1);
  EXPECT_EQ(CStringA("\xc3\xa9").CompareNoCase("A"), 1);
  EXPECT_EQ(CStringA("a").CompareNoCase("\xc3\xa9"), -1);
  // Narrow strings change ASCII case only, leaving UTF-8 sequences intact.
  EXPECT_STREQ(CStringA("a\xc3\xa9z").MakeUpper().GetString(), "A\xc3\xa9Z");
}

TEST(CString, OperatorsWorkWithEitherOperandOrder) {
  CString a(L"ab");
  EXPECT_EQ(a + L"c", L"abc");
  EXPECT_EQ(L"c" + a, L"cab");
  EXPECT_EQ(a + L'c', L"abc");
  EXPECT_EQ(L'c' + a, L"cab");
  EXPECT_EQ(a + a, L"abab");
  // Chains, where each later step has a temporary on the left, with every kind of right operand.
  EXPECT_EQ(a + L"c" + L'd' + a + "e" + CString(L"f"), L"abcdabef");
  EXPECT_TRUE(L"ab" == a);
  EXPECT_TRUE(a != L"b");
  EXPECT_TRUE(a < L"b" && L"a" < a && a > L"a" && L"b" > a);
  EXPECT_TRUE(a <= a && a >= a && a <= L"ab" && L"ab" >= a);
  a += L'c';
  a += L"d";
  a += "e";
  EXPECT_EQ(a, L"abcde");
  EXPECT_EQ(CString(L'x', 3), L"xxx");
  EXPECT_EQ(CString(L"abcdef", 2), L"ab");
  EXPECT_EQ(CString(static_cast<const wchar_t *>(nullptr)), L"");
}

TEST(CString, IndexingThrowsOutOfRange) {
  CString s(L"ab");
  EXPECT_EQ(s[1], L'b');
  // An unsigned index must compile as well, without being ambiguous next to the int form.
  EXPECT_EQ(s[std::size_t{1}], L'b');
  EXPECT_EQ(s.GetAt(2), L'\0');  // the terminator may be read, as in MFC
  for (int i : {-1, 3}) EXPECT_TRUE(throws_invalid_arg([&] { s.GetAt(i); })) << i;
  // Writing is stricter than reading: index 2 is the terminator, which GetAt returns but SetAt
  // refuses.
  EXPECT_TRUE(throws_invalid_arg([&] { s.SetAt(2, L'x'); }));
  EXPECT_TRUE(throws_invalid_arg([&] { (void)s[3]; }));
  s.SetAt(0, L'x');
  EXPECT_EQ(s, L"xb");
}

TEST(CString, NarrowAndWideConvertThroughUtf8) {
  CString w("gr\xc3\xbc\xc3\x9f");  // UTF-8 for "grüß"
  EXPECT_EQ(w, L"gr\u00fc\u00df");
  CStringA a(w);
  EXPECT_STREQ(a.GetString(), "gr\xc3\xbc\xc3\x9f");
  CString back(a);
  EXPECT_EQ(back, w);
  // The same text is four wide characters; the two letters outside ASCII take two bytes each.
  EXPECT_EQ(a.GetLength(), 6);  // narrow lengths count bytes
}

TEST(CString, BufferRoundTrip) {
  CString s(L"old");
  wchar_t *p = s.GetBuffer(10);
  std::wcscpy(p, L"new text");
  // Writing through the pointer does not update the length. Without an argument, ReleaseBuffer
  // takes it from the terminator that wcscpy wrote.
  s.ReleaseBuffer();
  EXPECT_EQ(s, L"new text");
  // Cuts the text to new; after the X is written it reads Xew, and releasing with 2 leaves Xe.
  p = s.GetBufferSetLength(3);
  p[0] = L'X';
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, L"Xe");
}

TEST(CString, FormatPassesStringObjectsAsText) {
  CString name(L"disk");
  CStringA narrow("7");
  CString s;
  // In a wide format %S takes the narrow string; in the narrow format further down the roles are
  // swapped.
  s.Format(L"%s-%S-%d", name, narrow, 3);
  EXPECT_EQ(s, L"disk-7-3");
  s.AppendFormat(L"/%02X", 10);
  EXPECT_EQ(s, L"disk-7-3/0A");
  CStringA a;
  a.Format("%s=%S", narrow, name);
  EXPECT_STREQ(a, "7=disk");
}
