// CRegistry and CRegKeys: the size and result rules hosts rely on.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/registry.h>

#include "support/temp_dir.h"

using hostkit::test::IsolatedState;

namespace {

// The stored type and bytes of a value of HKLM\key.
struct Stored {
  // Result of the open, or of the query once the open worked. When it is not 0, data is empty.
  LSTATUS rc;
  DWORD type;
  std::vector<BYTE> data;
};
// Reads through the plain registry calls, not through the classes under test, so a mistake made
// the same way in a class's Write and Read cannot hide.
Stored stored(const wchar_t *key, const wchar_t *name) {
  HKEY k = nullptr;
  Stored s{RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k), 0, {}};
  if (s.rc != 0) return s;
  BYTE buf[4096];
  // Goes in as the room in buf and comes back as the bytes stored. A value above 4096 bytes would
  // end as an error in rc.
  DWORD size = sizeof buf;
  s.rc = RegQueryValueExW(k, name, nullptr, &s.type, buf, &size);
  if (s.rc == 0) s.data.assign(buf, buf + size);
  RegCloseKey(k);
  return s;
}

std::wstring repeat(wchar_t c, std::size_t n) { return std::wstring(n, c); }

TEST(CRegistry, OpenWalksDownAndKeepsTheKeyOnFailure) {
  IsolatedState isolated;
  {
    // This object ends with its block, so the walk below starts from a fresh one at the root of
    // HKLM.
    CRegistry reg;
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Host\\Settings"), 1);
  }
  CRegistry reg;
  EXPECT_EQ(reg.Open(L"SOFTWARE"), 1);
  EXPECT_EQ(reg.Open(L"Missing"), 0);
  EXPECT_EQ(reg.Open(L"host"), 1) << "the failed open left the object at SOFTWARE";
  EXPECT_EQ(reg.Open(L"SETTINGS"), 1);
  EXPECT_EQ(reg.Write(L"n", 5), 1);
  EXPECT_EQ(stored(L"SOFTWARE\\Host\\Settings", L"n").rc, 0);
  reg.Close();
  EXPECT_EQ(reg.Write(L"n", 6), 0) << "a closed object holds no key";
}

TEST(CRegistry, SizesAndTypes) {
  IsolatedState isolated;
  CRegistry reg;
  ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Sizes"), 1);
  struct Case {
    const char *what;
    // Held as a function and run in the loop, so that one table can hold calls to different
    // overloads of Write and to WriteB.
    std::function<int()> write;
    const wchar_t *name;
    DWORD type;
    // Text is stored as 16-bit units whatever the size of wchar_t: (5 + 1) * 2 = 12 bytes for
    // "hello". WriteB stores 5 * 2 + 1 = 11, one zero byte instead of a full terminator. U+1F600
    // becomes the units D83D DE00, low byte first.
    std::vector<BYTE> bytes;
  } cases[] = {
      {"text of 5 characters: 12 bytes", [&] { return reg.Write(L"t", L"hello"); }, L"t", REG_SZ,
       {'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}},
      {"WriteB of 5 characters: 11 bytes", [&] { return reg.WriteB(L"b", L"hello"); }, L"b", REG_BINARY,
       {'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, 0}},
      {"empty text: 2 bytes", [&] { return reg.Write(L"e", L""); }, L"e", REG_SZ, {0, 0}},
      {"int: 4 bytes little-endian", [&] { return reg.Write(L"i", -2); }, L"i", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"unsigned long cut to 32 bits", [&] { return reg.Write(L"u", 0x123456789ABCul); }, L"u", REG_DWORD,
       {0xBC, 0x9A, 0x78, 0x56}},
      {"a character outside the BMP is two units", [&] { return reg.Write(L"s", L"\U0001F600"); }, L"s", REG_SZ,
       {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.write(), 1) << c.what;
    const Stored s = stored(L"SOFTWARE\\Sizes", c.name);
    EXPECT_EQ(s.type, c.type) << c.what;
    EXPECT_EQ(s.data, c.bytes) << c.what;
  }
}

TEST(CRegistry, ReadLimits) {
  IsolatedState isolated;
  CRegistry reg;
  ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Limits"), 1);
  // The longest text that Read accepts: (249 + 1) * 2 = 500 bytes with the terminator.
  ASSERT_EQ(reg.Write(L"t249", repeat(L'a', 249).c_str()), 1);
  ASSERT_EQ(reg.Write(L"t250", repeat(L'b', 250).c_str()), 1);  // 502 bytes
  ASSERT_EQ(reg.Write(L"t300", repeat(L'c', 300).c_str()), 1);

  wchar_t text[251];
  std::wmemset(text, L'#', 251);
  EXPECT_EQ(reg.Read(L"t249", text), 1);
  EXPECT_EQ(std::wstring(text), repeat(L'a', 249));
  // Filled again so that the three failing reads below can be seen to leave the buffer alone.
  std::wmemset(text, L'#', 251);
  EXPECT_EQ(reg.Read(L"t250", text), 0) << "502 bytes are more than 500";
  EXPECT_EQ(reg.Read(L"t300", text), 0);
  EXPECT_EQ(reg.Read(L"missing", text), 0);
  EXPECT_EQ(text[0], L'#') << "the buffer is untouched on failure";

  // Numbers: up to 4 bytes; missing or longer values leave the result alone.
  ASSERT_EQ(reg.Write(L"n", 7), 1);
  // A start value that is not stored anywhere, so an unwanted write to i would show.
  int i = 99;
  EXPECT_EQ(reg.Read(L"missing", &i), 0);
  EXPECT_EQ(i, 99);
  EXPECT_EQ(reg.Read(L"t249", &i), 0) << "a 500-byte value is longer than 4";
  EXPECT_EQ(i, 99);
  EXPECT_EQ(reg.Read(L"n", &i), 1);
  EXPECT_EQ(i, 7);
  unsigned long ul = ULONG_MAX;  // 64 bits: the upper half must not survive
  EXPECT_EQ(reg.Read(L"n", &ul), 1);
  EXPECT_EQ(ul, 7ul);
  // A 2-byte value keeps the rest of the low 32 bits, as Windows' 4-byte read does.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Limits", 0, KEY_ALL_ACCESS, &k), 0);
  const BYTE two[2] = {0x34, 0x12};
  // Stored with the plain call because the number overloads of Write store 4 bytes.
  ASSERT_EQ(RegSetValueExW(k, L"short", 0, REG_BINARY, two, 2), 0);
  RegCloseKey(k);
  ul = 0xFFFFFFFFFFFFFFFFul;
  EXPECT_EQ(reg.Read(L"short", &ul), 1);
  // The upper 32 bits are cleared, the low 32 start as FFFFFFFF, and the two stored bytes 34 12
  // replace the lowest half: FFFF1234.
  EXPECT_EQ(ul, 0xFFFF1234ul);
}

TEST(CRegistry, PortedCodePassesDwords) {
  // Windows code declares its numbers DWORD (unsigned long there, 32 bits here).
  IsolatedState isolated;
  CRegistry reg;
  ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Dword"), 1);
  // The top bit is set, so this number would be negative as an int. It must come back with the
  // same bits.
  const DWORD written = 0xFEDCBA98u;
  EXPECT_EQ(reg.Write(L"d", written), 1);
  EXPECT_EQ(reg.Write(L"u", 5u), 1);
  const Stored s = stored(L"SOFTWARE\\Dword", L"d");
  EXPECT_EQ(s.type, REG_DWORD);
  EXPECT_EQ(s.data, (std::vector<BYTE>{0x98, 0xBA, 0xDC, 0xFE}));
  DWORD back = 0, untouched = 7;
  EXPECT_EQ(reg.Read(L"d", &back), 1);
  EXPECT_EQ(back, written);
  EXPECT_EQ(reg.Read(L"missing", &untouched), 0);
  EXPECT_EQ(untouched, 7u);

  CRegKeys keys;
  // CRegKeys answers 0 for success and an error code otherwise, the reverse of CRegistry's 1 and
  // 0. Its Read takes the number by reference.
  ASSERT_EQ(keys.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dword"), 0);
  // Cleared so that the value from the CRegistry read cannot pass for this one.
  back = 0;
  EXPECT_EQ(keys.Read(L"d", back), 0);
  EXPECT_EQ(back, written);
  EXPECT_EQ(keys.Read(L"missing", untouched), static_cast<long>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(untouched, 7u);
}

TEST(CRegistry, DeleteValueAndKey) {
  IsolatedState isolated;
  CRegistry reg;
  ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Del\\a\\b"), 1);
  CRegistry top;
  ASSERT_EQ(top.Open(L"SOFTWARE\\Del"), 1);
  EXPECT_EQ(top.DeleteKey(L"a"), 0) << "a key with subkeys is refused";
  // Works although reg still has this very key open from CreateKey. With b gone, a has no subkeys
  // left and can be deleted next.
  EXPECT_EQ(top.DeleteKey(L"a\\b"), 1);
  EXPECT_EQ(top.DeleteKey(L"a"), 1);
  ASSERT_EQ(top.Write(L"v", 1), 1);
  // Value names ignore case: "V" removes "v", so the second delete finds nothing.
  EXPECT_EQ(top.DeleteValue(L"V"), 1);
  EXPECT_EQ(top.DeleteValue(L"v"), 0);
}

TEST(CRegKeys, OpenCreatesAndReturnsCodes) {
  IsolatedState isolated;
  CRegKeys keys;
  EXPECT_EQ(keys.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Made\\Here"), 0) << "a missing subkey is made";
  EXPECT_EQ(stored(L"SOFTWARE\\Made\\Here", L"x").rc, ERROR_FILE_NOT_FOUND) << "the key exists, the value not";
  EXPECT_EQ(keys.Write(L"text", L"Same text"), 0);
  CString text;
  EXPECT_EQ(keys.Read(L"text", text), 0);
  EXPECT_EQ(text, L"Same text");

  EXPECT_EQ(keys.Write(L"long", repeat(L'x', 100).c_str()), 0);  // 202 bytes
  text = L"kept";
  // The limit for text is 200 bytes with the terminator: 100 characters need 202 and are refused,
  // 99 need exactly 200 and fit.
  EXPECT_EQ(keys.Read(L"long", text), static_cast<long>(ERROR_MORE_DATA));
  EXPECT_EQ(text, L"kept");
  EXPECT_EQ(keys.Write(L"fits", repeat(L'y', 99).c_str()), 0);  // 200 bytes
  EXPECT_EQ(keys.Read(L"fits", text), 0);
  EXPECT_EQ(text.GetLength(), 99);

  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(keys.Write(L"eight", eight, 8), 0);
  unsigned long n = 42;
  EXPECT_EQ(keys.Read(L"eight", n), static_cast<long>(ERROR_MORE_DATA));
  EXPECT_EQ(n, 42ul);
  EXPECT_EQ(keys.Write(L"n", 0xFFFFFFFFul), 0);
  // All 64 bits are set first, so the read must clear the upper half to give 0xFFFFFFFF.
  n = ULONG_MAX;
  EXPECT_EQ(keys.Read(L"n", n), 0);
  EXPECT_EQ(n, 0xFFFFFFFFul);
  unsigned char buf[8] = {};
  // The last argument is the room in buf: 4 is too little for the 8 stored bytes, and 8 is just
  // enough.
  EXPECT_EQ(keys.Read(L"eight", buf, 4), static_cast<long>(ERROR_MORE_DATA));
  EXPECT_EQ(keys.Read(L"eight", buf, 8), 0);
  EXPECT_EQ(buf[7], 8);
  EXPECT_EQ(keys.Read(L"missing", n), static_cast<long>(ERROR_FILE_NOT_FOUND));
}

TEST(CRegKeys, CopiesHoldTheirOwnHandles) {
  IsolatedState isolated;
  CRegKeys original(1);
  ASSERT_EQ(original.Open(HKEY_CURRENT_USER, L"Software\\Copy"), 0);
  CRegKeys copy(original);
  CRegKeys assigned;
  // Copy construction and assignment are separate paths. Both are taken before the original
  // closes, and what copy writes is then read through assigned.
  assigned = original;
  original.Close();
  EXPECT_EQ(copy.Write(L"a", 1ul), 0) << "the copy's handle outlives the original's close";
  unsigned long v = 0;
  EXPECT_EQ(assigned.Read(L"a", v), 0);
  EXPECT_EQ(v, 1ul);
  EXPECT_EQ(copy.DeleteKey(L"missing"), 0);
}

}  // namespace
