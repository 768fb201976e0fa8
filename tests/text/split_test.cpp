/*
 * Checks how CPubFuncString cuts text into pieces for three kinds of container, and who owns the
 * pieces afterwards. One shared table drives SplitStrToArray, which cuts at the whole delimiter; a
 * second one drives BasicSplitStrToArray, which cuts at any character of a set. The containers are
 * converted to one common vector type, so a single expected list serves them all. The pointer
 * vector and CMyStringArray hold raw strings that have to be released with ClearArray or Free,
 * while CStringArray manages its own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/text.h>

#include "support/throws.h"

namespace {

using Pieces = std::vector<std::wstring>;

struct SplitCase {
  const wchar_t *source;
  const wchar_t *delimiter;
  Pieces expected;
};

// Each case runs against all three containers, empty and with two elements already in them.
const SplitCase kSplitCases[] = {
    {L"a,b,c", L",", {L"a", L"b", L"c"}},
    {L",a,,b,", L",", {L"a", L"b"}},
    {L",,,", L",", {}},
    {L"", L",", {}},
    {L"abc", L",", {L"abc"}},
    {L"x::y:z", L"::", {L"x", L"y:z"}},
    {L"::x::::y::", L"::", {L"x", L"y"}},
    {L"a:::b", L"::", {L"a", L":b"}},  // left to right, no overlap
    {L"one<->two<->", L"<->", {L"one", L"two"}},
    {L"a,b", L"", {}},  // an empty delimiter cuts nothing
};

// The first skip elements are left out, so a test can compare just the pieces added behind older
// elements. The strings are copied and survive a later clearing of the container.
Pieces from(const std::vector<wchar_t *> &v, std::size_t skip) {
  Pieces out;
  for (std::size_t i = skip; i < v.size(); ++i) out.emplace_back(v[i]);
  return out;
}
Pieces from(const CMyStringArray &a, int skip) {
  Pieces out;
  for (int i = skip; i < a.GetSize(); ++i) out.emplace_back(a.GetAt(i));
  return out;
}
Pieces from(const CStringArray &a, int skip) {
  Pieces out;
  for (int i = skip; i < static_cast<int>(a.GetSize()); ++i) out.emplace_back(static_cast<LPCWSTR>(a.GetAt(i)));
  return out;
}

// Makes a heap copy, since a string literal must not go into a container that later releases its
// elements. The extra character holds the terminating null.
wchar_t *owned(const wchar_t *text) {
  auto *copy = new wchar_t[wcslen(text) + 1];
  wcscpy(copy, text);
  return copy;
}

TEST(SplitStrToArray, CutsAtWholeDelimiterAndDropsEmptyPieces) {
  for (const auto &c : kSplitCases) {
    SCOPED_TRACE(testing::Message() << "source '" << c.source << "' delimiter '" << c.delimiter << "'");
    const int n = static_cast<int>(c.expected.size());

    std::vector<wchar_t *> vec;
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, vec, c.delimiter), n);
    EXPECT_EQ(from(vec, 0), c.expected);
    // Needed in every round: the vector's own destructor would drop the pointers but not the
    // strings behind them.
    CPubFuncString::ClearArray(vec);

    CMyStringArray mine;
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, mine, c.delimiter), n);
    EXPECT_EQ(from(mine, 0), c.expected);
    mine.Free();

    CStringArray strings;
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, strings, c.delimiter), n);
    EXPECT_EQ(from(strings, 0), c.expected);
  }
}

TEST(SplitStrToArray, AppendsAfterExistingElementsAndCountsThem) {
  for (const auto &c : kSplitCases) {
    SCOPED_TRACE(testing::Message() << "source '" << c.source << "' delimiter '" << c.delimiter << "'");
    // SplitStrToArray returns the new size of the container, not the number of pieces: a,b,c
    // behind two old elements gives 5, and an empty source gives 2.
    const int n = static_cast<int>(c.expected.size()) + 2;

    std::vector<wchar_t *> vec{owned(L"old1"), owned(L"old2")};
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, vec, c.delimiter), n);
    EXPECT_EQ(std::wstring(vec[0]), L"old1");
    EXPECT_EQ(from(vec, 2), c.expected);
    CPubFuncString::ClearArray(vec);

    CMyStringArray mine;
    mine.Add(owned(L"old1"));
    mine.Add(owned(L"old2"));
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, mine, c.delimiter), n);
    EXPECT_EQ(std::wstring(mine.GetAt(1)), L"old2");
    EXPECT_EQ(from(mine, 2), c.expected);
    mine.Free();

    CStringArray strings;
    strings.Add(L"old1");
    strings.Add(L"old2");
    EXPECT_EQ(CPubFuncString::SplitStrToArray(c.source, strings, c.delimiter), n);
    EXPECT_EQ(from(strings, 2), c.expected);
  }
}

TEST(SplitStrToArray, PiecesAreIndependentCopies) {
  wchar_t source[] = L"ab,cd";
  std::vector<wchar_t *> vec;
  CPubFuncString::SplitStrToArray(source, vec, L",");
  // If the pieces pointed into the source buffer, this change would show up in the first one.
  source[0] = L'X';
  ASSERT_EQ(vec.size(), 2u);
  EXPECT_NE(vec[0], source);
  EXPECT_EQ(std::wstring(vec[0]), L"ab");
  CPubFuncString::ClearArray(vec);
}

struct TokenCase {
  const wchar_t *source;
  const wchar_t *set;
  Pieces expected;
};

// With the same arguments x::y:z and ::, this function gives x, y and z, while SplitStrToArray
// gives x and y:z. Empty pieces are dropped here too.
TEST(BasicSplitStrToArray, CutsAtAnyCharacterOfTheSet) {
  const TokenCase cases[] = {
      {L"a, b;;c", L", ;", {L"a", L"b", L"c"}},
      {L";;a;", L";", {L"a"}},
      {L" \t ", L" \t", {}},
      {L"", L",", {}},
      {L"plain", L",", {L"plain"}},
      {L"x::y:z", L"::", {L"x", L"y", L"z"}},  // a set, not a string
      {L"a,b", L"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "source '" << c.source << "' set '" << c.set << "'");
    CStringArray fresh;
    EXPECT_EQ(CPubFuncString::BasicSplitStrToArray(c.source, fresh, c.set), static_cast<int>(c.expected.size()));
    EXPECT_EQ(from(fresh, 0), c.expected);

    // The result counts only what this call added; earlier elements stay.
    CStringArray filled;
    filled.Add(L"keep");
    // The array is passed by address here and by reference above, so every row runs through both
    // forms of the call.
    EXPECT_EQ(CPubFuncString::BasicSplitStrToArray(c.source, &filled, c.set), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::wstring(static_cast<LPCWSTR>(filled.GetAt(0))), L"keep");
    EXPECT_EQ(from(filled, 1), c.expected);
  }
}

TEST(ClearArray, EmptiesStringArray) {
  CStringArray strings;
  CPubFuncString::SplitStrToArray(L"a,b", strings, L",");
  CPubFuncString::ClearArray(strings);
  EXPECT_EQ(strings.GetSize(), 0);
}

// The leak checker of the sanitizer build fails this test if a string is not released.
TEST(ClearArray, ReleasesEveryStringOfTheVector) {
  std::vector<wchar_t *> vec;
  CPubFuncString::SplitStrToArray(L"a,b,c", vec, L",");
  CPubFuncString::ClearArray(vec);
  EXPECT_TRUE(vec.empty());
  // A cleared vector can be filled again; the result 1 shows that nothing of the earlier three
  // pieces is still counted.
  EXPECT_EQ(CPubFuncString::SplitStrToArray(L"d", vec, L","), 1);
  CPubFuncString::ClearArray(vec);
}

TEST(CMyStringArray, AddReturnsSuccessiveIndicesAndKeepsThePointer) {
  CMyStringArray a;
  wchar_t *first = owned(L"one");
  EXPECT_EQ(a.Add(first), 0);
  EXPECT_EQ(a.Add(owned(L"two")), 1);
  EXPECT_EQ(a.Add(nullptr), 2);  // a null entry is kept and skipped by Free
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.GetCount(), 3);
  // Compares addresses, not text: Add stores the very pointer it was given and makes no copy.
  EXPECT_EQ(a.GetAt(0), first);
  EXPECT_EQ(a.GetAt(2), nullptr);
  a.Free();
  EXPECT_EQ(a.GetSize(), 0);
  // Free also restarts the numbering, so the next element gets index 0.
  EXPECT_EQ(a.Add(owned(L"again")), 0);
  a.Free();
}

bool throws_invalid_argument(const CMyStringArray &a, int index) {
  return throws_invalid_arg([&] { a.GetAt(index); });
}

// Valid indices run from 0 to the size minus one. Index 0 therefore throws while the array is
// empty and works after one Add, when 1 and -1 still throw.
TEST(CMyStringArray, GetAtOutsideTheArrayThrowsInvalidArgument) {
  CMyStringArray a;
  EXPECT_TRUE(throws_invalid_argument(a, 0));
  a.Add(owned(L"x"));
  EXPECT_FALSE(throws_invalid_argument(a, 0));
  EXPECT_TRUE(throws_invalid_argument(a, 1));
  EXPECT_TRUE(throws_invalid_argument(a, -1));
  a.Free();
}

// Only an explicit Free releases the strings. The array goes out of scope without it here, so the
// test deletes the string itself.
TEST(CMyStringArray, DestructorLeavesTheStringsToTheCaller) {
  wchar_t *text = owned(L"still mine");
  {
    CMyStringArray a;
    a.Add(text);
  }
  EXPECT_EQ(std::wstring(text), L"still mine");  // ASan reports a use after free otherwise
  delete[] text;
}

}  // namespace
