// The generic-text, memory and interlocked names that ported code uses.
#include <hostkit/compat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the wide-text, memory-block and interlocked names that ported code calls, by giving each
// a small input and comparing return values and buffer contents. The first three tests cover
// formatting into arrays, heap memory and streams as well as string copies with and without a
// bound; the last covers raw bytes and atomic operations. The tests share no state, but within a
// test later lines often start from the buffer or value that earlier lines left behind.
TEST(CompatTchar, FormatsFollowMicrosoftSemanticsAndBounds) {
  TCHAR path[MAX_PATH];
  CString folder = _T("logs");
  // %s is wide text in a wide format, also when the argument is a CString.
  EXPECT_EQ(_stprintf(path, _T("%s\\%s.%S"), folder, _T("app"), "log"), 12);
  EXPECT_STREQ(path, L"logs\\app.log");

  TCHAR small[6];
  EXPECT_EQ(_stprintf(small, _T("%d"), 1234567), -1);  // an array bounds the output
  EXPECT_STREQ(small, L"12345");
  // A pointer carries no size, so this form runs without a bound and the caller must provide the
  // room.
  TCHAR *heap = new TCHAR[32];
  EXPECT_EQ(_stprintf(heap, _T("%04x"), 0xbe), 4);
  EXPECT_STREQ(heap, L"00be");
  delete[] heap;

  struct Case {
    size_t count;
    int result;
    const wchar_t *text;  // what the buffer holds afterwards (the rest was 'x')
  };
  // With count 8 the five letters and the terminator fit. With 5 the letters fit exactly and no
  // terminator is written, so the sixth x shows. With 3 only hel is stored and the result is -1.
  const Case cases[] = {{8, 5, L"hello"}, {5, 5, L"hellox"}, {3, -1, L"helxxx"}};
  for (const Case &c : cases) {
    TCHAR buffer[7];
    wmemset(buffer, L'x', 6);
    // Index 6 lies past the filled part and ends the text even when the call writes no terminator,
    // so the comparison below stays inside the buffer.
    buffer[6] = L'\0';
    EXPECT_EQ(_sntprintf(buffer, c.count, _T("%s"), _T("hello")), c.result) << c.count;
    EXPECT_STREQ(buffer, c.text) << c.count;
  }

  TCHAR safe[4] = L"abc";
  // Text that does not fit empties the buffer instead of being cut: long needs five places with
  // its terminator and the array has four.
  EXPECT_EQ(_stprintf_s(safe, _T("%s"), _T("long")), -1);
  EXPECT_STREQ(safe, L"");
  EXPECT_EQ(_stprintf_s(safe, 4, _T("%d"), 42), 2);
  EXPECT_STREQ(safe, L"42");
}

TEST(CompatTchar, StringNamesAndBoundedCopies) {
  TCHAR text[16];
  _tcscpy(text, _T("Disk"));
  _tcscat(text, _T(" C:"));
  EXPECT_EQ(_tcslen(text), 7u);
  EXPECT_EQ(_tcscmp(text, _T("Disk C:")), 0);
  EXPECT_STREQ(_tcsrchr(text, L' '), L" C:");
  EXPECT_STREQ(_tcsupr(text), L"DISK C:");
  EXPECT_EQ(_tcsicmp(text, _T("disk c:")), 0);

  TCHAR bounded[5];
  EXPECT_EQ(_tcscpy_s(bounded, _T("four")), 0);
  // The word four already fills all five places, so appending one character fails, and the failure
  // also clears what was there.
  EXPECT_EQ(_tcscat_s(bounded, _T("x")), ERANGE);
  EXPECT_STREQ(bounded, L"");
  EXPECT_EQ(_tcscpy_s(bounded, 5, _T("12345")), ERANGE);
  // The count of 3 limits the copy first, so the five-character source is no error here: three
  // characters and a terminator fit in 5.
  EXPECT_EQ(_tcsncpy_s(bounded, 5, _T("12345"), 3), 0);
  EXPECT_STREQ(bounded, L"123");
}

TEST(CompatTchar, PrintingLeavesTheStreamsOrientationAlone) {
  std::FILE *stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  // The result counts characters, not bytes: 4 for the word, then =, 7 and ; make 7, while the
  // file receives 8 bytes because the accented letter takes two in UTF-8.
  EXPECT_EQ(_ftprintf(stream, _T("%s=%d;"), _T("caf\u00e9"), 7), 7);
  // A mode of 0 only asks. A wide write would have made the stream wide-oriented, and the narrow
  // output below could then fail.
  EXPECT_EQ(std::fwide(stream, 0), 0);
  std::fputs("narrow", stream);  // a host's own narrow output still works after it
  std::rewind(stream);
  char back[32] = {};
  ASSERT_NE(std::fgets(back, sizeof back, stream), nullptr);
  EXPECT_STREQ(back, "caf\xc3\xa9=7;narrow");
  std::fclose(stream);
}

TEST(CompatMemory, BlocksAndInterlockedResults) {
  BYTE block[8];
  FillMemory(block, sizeof block, 0xAB);
  ZeroMemory(block, 4);
  BYTE copy[8];
  CopyMemory(copy, block, sizeof block);
  EXPECT_EQ(copy[3], 0);
  EXPECT_EQ(copy[4], 0xAB);
  // The ranges overlap by six bytes, so the move must act as if through a temporary: the four
  // zeros land at 1 to 4 and the first 0xAB goes from 4 to 5.
  MoveMemory(block + 1, block, 7);
  EXPECT_EQ(block[4], 0);
  EXPECT_EQ(block[5], 0xAB);

  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  // Increment and decrement return the new value, but the exchange calls return the former one: 5
  // comes out as 9 goes in, then 9 comes out as 3 is added, leaving 12.
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 12);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  long wide = 1L << 40;  // `long` of ported code is 64 bits here
  EXPECT_EQ(InterlockedIncrement(&wide), (1L << 40) + 1);
  LONGLONG big = 0;
  EXPECT_EQ(InterlockedExchangeAdd64(&big, 1LL << 33), 0);
  int a = 0, b = 0;
  PVOID volatile slot = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, &a), &a);
  EXPECT_EQ(slot, &b);

  // Increments from several threads are never lost.
  volatile LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&counter] {
      for (int i = 0; i < 20000; ++i) InterlockedIncrement(&counter);
    });
  // Joining must come before the read and before counter goes out of scope, since the threads hold
  // it by reference.
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
