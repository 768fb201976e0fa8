/*
 * Checks the form of new identifiers, the buffer they are returned in and what happens when the
 * random source fails. NewGuid hands out a pointer to a buffer that belongs to the calling thread,
 * so the tests copy a text before the next call overwrites it. The failure tests swap the
 * process's random source and put it back when their scope ends.
 */
#include <cwctype>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <hostkit/text.h>

#include "text/guid_source.h"

namespace {

bool failing_source(void *, std::size_t) { return false; }

// Puts a failing generator in place for the life of the object.
struct FailingGenerator {
  // Installing the failing source returns the one before it, kept here for the destructor.
  hostkit::text::RandomFill previous = hostkit::text::set_guid_random_source(&failing_source);
  ~FailingGenerator() { hostkit::text::set_guid_random_source(previous); }
};

void expect_identifier_shape(const std::wstring &id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The hyphens split the text into groups of 8, 4, 4, 4 and 12 digits.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], L'-') << id;
    } else {
      EXPECT_TRUE(std::iswdigit(id[i]) || (id[i] >= L'A' && id[i] <= L'F')) << id;
    }
  }
  EXPECT_EQ(id[14], L'4') << "version 4: " << id;
  // The top two bits of this digit are fixed at 10, which leaves 8, 9, A and B.
  EXPECT_NE(std::wstring(L"89AB").find(id[19]), std::wstring::npos) << "variant: " << id;
}

TEST(NewGuid, GivesUppercaseRandomIdentifiers) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 100; ++i) {
    const std::wstring id = CPubFuncString::NewGuid();
    expect_identifier_shape(id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(NewGuid, ReturnsTheSameBufferHoldingTheLastText) {
  wchar_t *first = CPubFuncString::NewGuid();
  const std::wstring first_text = first;
  wchar_t *second = CPubFuncString::NewGuid();
  EXPECT_EQ(first, second);
  EXPECT_NE(std::wstring(second), first_text);
}

TEST(NewGuid, GeneratorFailureKeepsThePreviousText) {
  const std::wstring last = CPubFuncString::NewGuid();
  FailingGenerator failing;
  EXPECT_EQ(std::wstring(CPubFuncString::NewGuid()), last);
}

TEST(NewGuid, GeneratorFailureBeforeAnySuccessGivesEmptyText) {
  FailingGenerator failing;
  std::wstring text = L"unset";
  // The text is copied inside the thread, while its buffer still exists.
  std::thread([&] { text = CPubFuncString::NewGuid(); }).join();  // a fresh thread's buffer
  EXPECT_EQ(text, L"");
}

TEST(NewGuid, EachThreadHasItsOwnBuffer) {
  wchar_t *mine = CPubFuncString::NewGuid();
  const std::wstring mine_text = mine;
  wchar_t *theirs = nullptr;
  std::thread([&] { theirs = CPubFuncString::NewGuid(); }).join();
  // Only the addresses are compared, since the other buffer ended with its thread.
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(std::wstring(mine), mine_text);
}

}  // namespace
