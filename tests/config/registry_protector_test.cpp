// RegProtector: one pass puts back changed and removed values, and writes nothing else.
#include <gtest/gtest.h>
#include <hostkit/registry.h>

#include "platform/registry/hive.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

using hostkit::test::IsolatedState;
using hostkit::test::WaitUntil;

namespace {

constexpr const wchar_t *kKey = L"SOFTWARE\\Guarded";

// Joins the two halves of the key's FILETIME into one 64-bit number, so that two readings can be
// compared with a single ==.
std::uint64_t last_write() {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k), 0);
  FILETIME t{};
  EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &t), 0);
  RegCloseKey(k);
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::pair<DWORD, std::wstring> value(const wchar_t *name) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k), 0);
  BYTE buf[600] = {};
  DWORD size = sizeof buf, type = 0;
  const LSTATUS rc = RegQueryValueExW(k, name, nullptr, &type, buf, &size);
  RegCloseKey(k);
  // Any failed query is reported as type 0 and a marker text, so a test can look at .second alone
  // to tell a missing value from a written one.
  if (rc != 0) return {0, L"<missing>"};
  return {type, hostkit::compat::from_utf16le(buf, size, true)};
}

class Protector : public ::testing::Test {
 protected:
  void SetUp() override {
    CRegistry reg;
    // The key has to exist before a pass, since DoProtect makes no missing keys. Server itself is
    // only listed here, so the first DoProtect of each test finds it absent.
    ASSERT_EQ(reg.CreateKey(kKey), 1);
    protector.AddItem(kKey, L"Server", L"db1");
  }
  IsolatedState isolated;
  RegProtector protector;
};

TEST_F(Protector, PutsBackDeletedChangedAndOtherTypedValues) {
  protector.AddItem(kKey, L"Mode", L"strict");
  protector.DoProtect();
  EXPECT_EQ(value(L"Server"), std::make_pair(REG_SZ, std::wstring(L"db1"))) << "a missing value is written";

  CRegistry reg;
  ASSERT_EQ(reg.Open(kKey), 1);
  ASSERT_EQ(reg.Write(L"Server", L"DB1"), 1);  // differs in case only
  ASSERT_EQ(reg.Write(L"Mode", 3), 1);          // a number of another type
  protector.DoProtect();
  EXPECT_EQ(value(L"Server"), std::make_pair(REG_SZ, std::wstring(L"db1")));
  EXPECT_EQ(value(L"Mode"), std::make_pair(REG_SZ, std::wstring(L"strict")));

  ASSERT_EQ(reg.DeleteValue(L"Server"), 1);
  protector.DoProtect();
  EXPECT_EQ(value(L"Server").second, L"db1");
}

TEST_F(Protector, AnEqualValueIsNotRewritten) {
  protector.DoProtect();
  // The first pass wrote the missing Server, so the time is read after it; the second pass then
  // has nothing to change.
  const std::uint64_t before = last_write();
  // The clock moves on; a rewrite would be seen as a later time.
  const std::uint64_t start = hostkit::platform::registry::filetime_now();
  ASSERT_TRUE(WaitUntil([&] { return hostkit::platform::registry::filetime_now() != start; }));
  protector.DoProtect();
  EXPECT_EQ(last_write(), before);
}

TEST_F(Protector, MissingKeysAreNotMadeAndFreedItemsWriteNothing) {
  protector.AddItem(L"SOFTWARE\\NotThere", L"x", L"y");
  protector.AddItem(static_cast<RegItem *>(nullptr));
  protector.DoProtect();
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NotThere", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  protector.FreeItems();
  CRegistry reg;
  ASSERT_EQ(reg.Open(kKey), 1);
  // Deleted after FreeItems: an item still held would put db1 back in the next pass.
  ASSERT_EQ(reg.DeleteValue(L"Server"), 1);
  protector.DoProtect();
  EXPECT_EQ(value(L"Server").second, L"<missing>");
}

TEST_F(Protector, HeapItemsAndLongTextsAreCut) {
  // The test hands the item over and never deletes it.
  auto *item = new RegItem{};
  wcscpy(item->key, kKey);
  wcscpy(item->name, L"Owned");
  wcscpy(item->value, L"by the protector");
  protector.AddItem(item);
  const std::wstring long_text(300, L'z');
  protector.AddItem(kKey, L"Long", long_text.c_str());
  protector.DoProtect();
  EXPECT_EQ(value(L"Owned").second, L"by the protector");
  // The text of 300 characters is cut to 259, not refused. With its terminator that is 260 units
  // or 520 bytes, which still fits the 600-byte buffer in value().
  EXPECT_EQ(value(L"Long").second, std::wstring(259, L'z'));
}

}  // namespace
