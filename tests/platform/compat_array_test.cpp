/*
 * Exercises CArray, CStringArray and CByteArray from hostkit/compat.h: refused indices and counts,
 * the results of editing calls, and use as a raw byte buffer. A test usually drives one array
 * through a chain of calls, so later expectations depend on what the earlier ones left behind.
 * Whole CArray contents are compared through items, which copies them into a vector.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <hostkit/compat.h>

#include "support/throws.h"

namespace {

std::vector<int> items(const CArray<int, int> &a) { return {a.begin(), a.end()}; }

}  // namespace

TEST(CArray, BadIndicesRaiseInvalidArgument) {
  CArray<int, int> a;
  a.Add(1);
  a.Add(2);
  const auto &c = a;
  EXPECT_TRUE(throws_invalid_arg([&] { a.GetAt(-1); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.GetAt(2); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.SetAt(2, 0); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.ElementAt(-1); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a[5] = 1; }));
  EXPECT_TRUE(throws_invalid_arg([&] { (void)c[2]; }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.RemoveAt(-1); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.RemoveAt(1, 2); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.RemoveAt(0, -1); }));
  // Adding index and count here would overflow a pointer-sized integer, so the range check must
  // refuse the call without relying on that sum.
  EXPECT_TRUE(throws_invalid_arg([&] { a.RemoveAt(1, INTPTR_MAX); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.InsertAt(-1, 0); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.InsertAt(0, 0, 0); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.SetSize(-1); }));
  EXPECT_TRUE(throws_invalid_arg([&] { a.Append(a); }));
  EXPECT_EQ(items(a), (std::vector<int>{1, 2}));  // nothing changed by the refused calls
  // The exception can also be caught as its base class.
  try {
    a.GetAt(9);
    FAIL();
  } catch (CException *e) {
    // The exception arrives as a pointer, so the handler that catches it also has to release it.
    e->Delete();
  }
}

TEST(CArray, EditingKeepsMfcResults) {
  CArray<int, int> a;
  EXPECT_EQ(a.Add(10), 0);
  EXPECT_EQ(a.Add(30), 1);
  EXPECT_EQ(a.GetUpperBound(), 1);
  a.InsertAt(1, 20);
  // With three elements present, index 5 first fills indices 3 and 4 with zeros, then writes 7
  // twice, giving seven elements.
  a.InsertAt(5, 7, 2);  // past the end: grows with zeros first
  EXPECT_EQ(items(a), (std::vector<int>{10, 20, 30, 0, 0, 7, 7}));
  a.RemoveAt(3, 2);
  EXPECT_EQ(items(a), (std::vector<int>{10, 20, 30, 7, 7}));
  a.SetSize(2);
  EXPECT_EQ(items(a), (std::vector<int>{10, 20}));
  // Index 2 held 30 before the shrink; growing again must give a zero, not the old value.
  a.SetSize(3);
  EXPECT_EQ(a[2], 0);
  CArray<int, int> b;
  b.Add(1);
  EXPECT_EQ(b.Append(a), 1);
  EXPECT_EQ(items(b), (std::vector<int>{1, 10, 20, 0}));
  b.Copy(a);
  EXPECT_EQ(items(b), items(a));
  // Both arrays hold {10, 20, 0} here. Inserting at 1 keeps b's 10 in front and pushes its 20 and
  // 0 behind the three new elements.
  b.InsertAt(1, &a);
  EXPECT_EQ(items(b), (std::vector<int>{10, 10, 20, 0, 20, 0}));
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(CStringArray, HoldsStringValues) {
  CStringArray names;
  EXPECT_EQ(names.Add(L"a"), 0);
  CString b(L"b");
  names.Add(b);
  b = L"changed";
  EXPECT_EQ(names.GetCount(), 2);
  EXPECT_EQ(names[1], L"b");
  names.SetAtGrow(3, L"d");
  EXPECT_EQ(names.GetSize(), 4);
  EXPECT_TRUE(names[2].IsEmpty());
  EXPECT_TRUE(throws_invalid_arg([&] { names.GetAt(4); }));
}

TEST(CByteArray, ServesAsAByteBuffer) {
  CByteArray bytes;
  bytes.SetSize(3);
  const BYTE data[] = {0x00, 0xFF, 0x7F};
  std::memcpy(bytes.GetData(), data, sizeof data);
  EXPECT_EQ(bytes[1], 0xFF);
  bytes.InsertAt(0, 0xAB);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.end()), (std::vector<BYTE>{0xAB, 0x00, 0xFF, 0x7F}));
  EXPECT_TRUE(throws_invalid_arg([&] { bytes.GetAt(4); }));
}
