// The registry store through the Win32 calls: paths, names, sizes, access and enumeration.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <hostkit/registry.h>

#include "support/temp_dir.h"

using hostkit::test::IsolatedState;

namespace {

// An open key closed at the end of the scope.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    // A failed open leaves h null and there is nothing to close. Do not copy a Key: both copies
    // would close the same handle.
    if (h) RegCloseKey(h);
  }
};

// Registry text sizes count the terminator, so "v1" becomes 6 bytes.
std::vector<BYTE> utf16z(const wchar_t *s) { return hostkit::compat::to_utf16le(s, true); }

TEST(RegistryStore, CreateOpenAndCaseInsensitiveNames) {
  IsolatedState isolated;
  Key k;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\App", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h,
                            &disposition),
            0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const auto text = utf16z(L"v1");
  ASSERT_EQ(RegSetValueExW(k.h, L"Setting", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), 0);

  Key again;
  // Same key by another spelling: case is ignored and one trailing backslash is allowed, so
  // nothing is created.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\VENDOR\\app\\", 0, nullptr, 0, KEY_READ, nullptr, &again.h,
                            &disposition),
            0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD type = 0, size = 0;
  // A null data pointer asks for type and size only, and this succeeds though size goes in as 0.
  EXPECT_EQ(RegQueryValueExW(again.h, L"SETTING", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);

  // The case of the first spelling is kept.
  wchar_t name[64];
  // name_size goes in as the size of the buffer and comes back as the length without the
  // terminator: 64 in, 3 out for App.
  DWORD name_size = 64;
  Key vendor;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\vendor", 0, KEY_READ, &vendor.h), 0);
  ASSERT_EQ(RegEnumKeyExW(vendor.h, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, L"App");
  EXPECT_EQ(name_size, 3u);

  Key missing;
  // 2 is ERROR_FILE_NOT_FOUND. The two paths below hold an empty key name, at the start or between
  // two backslashes, and are refused as malformed instead of missing.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nope", 0, KEY_READ, &missing.h), 2);
  EXPECT_EQ(missing.h, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"\\SOFTWARE", 0, KEY_READ, &missing.h), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\\\Vendor", 0, KEY_READ, &missing.h), ERROR_BAD_PATHNAME);
}

TEST(RegistryStore, SlashIsPartOfAKeyName) {
  IsolatedState isolated;
  Key k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type\\text/html", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k.h, nullptr),
            0);
  Key parent;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type", 0, KEY_READ, &parent.h), 0);
  DWORD sub_keys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(parent.h, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(sub_keys, 1u);
  Key text;
  // The count of one above would also fit a key text with html below it; only this failed open
  // shows that the slash did not split the name.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type\\text", 0, KEY_READ, &text.h), 2);
  // HKEY_CLASSES_ROOT keys live in the machine's SOFTWARE\Classes.
  Key machine;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\MIME\\Database\\Content Type\\text/html", 0, KEY_READ,
                          &machine.h),
            0);
}

TEST(RegistryStore, QuerySizeRules) {
  IsolatedState isolated;
  Key k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr), 0);
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(RegSetValueExW(k.h, L"Q", 0, REG_QWORD, eight, 8), 0);

  BYTE buf[8] = {};
  DWORD type = 0, size = 4;
  // Four bytes are offered for a value of eight: nothing is copied and size comes back as 8, so a
  // caller can enlarge the buffer and ask again.
  EXPECT_EQ(RegQueryValueExW(k.h, L"Q", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buf[0], 0) << "a buffer too small is left as it was";
  size = 8;
  EXPECT_EQ(RegQueryValueExW(k.h, L"Q", nullptr, &type, buf, &size), 0);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(std::memcmp(buf, eight, 8), 0);
  EXPECT_EQ(RegQueryValueExW(k.h, L"Q", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(k.h, L"missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueExW(k.h, L"bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);

  // The default value has the empty name, also spelled as a null name.
  const auto text = utf16z(L"default");
  ASSERT_EQ(RegSetValueExW(k.h, nullptr, 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), 0);
  size = 0;
  // Written under a null name and found under the empty one. Seven characters and the terminator
  // take 8 units, or 16 bytes.
  EXPECT_EQ(RegQueryValueExW(k.h, L"", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(RegDeleteValueW(k.h, L""), 0);
  EXPECT_EQ(RegDeleteValueW(k.h, L""), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStore, AccessRights) {
  IsolatedState isolated;
  Key writer;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\R", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &writer.h, nullptr), 0);
  Key reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\R", 0, KEY_READ, &reader.h), 0);
  const BYTE one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExW(reader.h, L"n", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  // The value n does not exist yet, and the answer is still access denied: rights are checked
  // before the value is looked up.
  EXPECT_EQ(RegDeleteValueW(reader.h, L"n"), ERROR_ACCESS_DENIED);
  Key child;
  // The right needed is that of the parent handle; asking for KEY_ALL_ACCESS on the new key does
  // not help.
  EXPECT_EQ(RegCreateKeyExW(reader.h, L"child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child.h, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(writer.h, L"n", 0, REG_DWORD, one, 4), 0);
  Key set_only;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\R", 0, KEY_SET_VALUE, &set_only.h), 0);
  DWORD size = 4;
  BYTE out[4];
  // The right to write does not include reading. n exists by now, so the refusal cannot come from
  // a missing value.
  EXPECT_EQ(RegQueryValueExW(set_only.h, L"n", nullptr, nullptr, out, &size), ERROR_ACCESS_DENIED);

  // A number that no open call gave out has to yield an error code, and so must a handle after its
  // close; neither may be followed as a pointer.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234))), ERROR_INVALID_HANDLE);
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &closed), 0);
  EXPECT_EQ(RegCloseKey(closed), 0);
  EXPECT_EQ(RegQueryValueExW(closed, L"n", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
}

TEST(RegistryStore, DeleteKeyRefusesSubkeysAndOpenHandlesSeeTheLoss) {
  IsolatedState isolated;
  Key k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\D\\inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr), 0);
  // D still holds inner, and RegDeleteKeyW takes only keys without subkeys. The order below
  // matters: inner first, then D.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\D"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\D\\INNER"), 0);
  const BYTE one[4] = {1, 0, 0, 0};
  // The handle stays open after its key is deleted, so the error names the lost key and not an
  // invalid handle, and Key can still close it.
  EXPECT_EQ(RegSetValueExW(k.h, L"n", 0, REG_DWORD, one, 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\D"), 0);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\D"), ERROR_FILE_NOT_FOUND);

  // The key made next is not reached through the handle of the deleted one.
  Key gone, later;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone.h, nullptr), 0);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone"), 0);
  // Made right after the deletion, so a store that gave Later the place of the deleted key would
  // let the old handle write into it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Later", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &later.h, nullptr), 0);
  EXPECT_EQ(RegSetValueExW(gone.h, L"planted", 0, REG_DWORD, one, 4), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(later.h, L"planted", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(gone.h, L"planted", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

TEST(RegistryStore, EnumerationAndInfo) {
  IsolatedState isolated;
  Key k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr), 0);
  for (const wchar_t *sub : {L"beta", L"Alpha", L"gamma"}) {
    Key s;
    ASSERT_EQ(RegCreateKeyExW(k.h, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s.h, nullptr), 0);
  }
  const auto a = utf16z(L"zz"), b = utf16z(L"abcdef");
  ASSERT_EQ(RegSetValueExW(k.h, L"second", 0, REG_SZ, a.data(), static_cast<DWORD>(a.size())), 0);
  ASSERT_EQ(RegSetValueExW(k.h, L"first_longer", 0, REG_SZ, b.data(), static_cast<DWORD>(b.size())), 0);

  std::vector<std::wstring> keys;
  // size is set again each round because the call replaces it with the length of the name. Only
  // ERROR_NO_MORE_ITEMS ends the loop; the ASSERT leaves the test on any other error, which could
  // otherwise repeat for ever.
  for (DWORD i = 0;; ++i) {
    wchar_t name[16];
    DWORD size = 16;
    const LSTATUS rc = RegEnumKeyExW(k.h, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, 0);
    keys.emplace_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"})) << "sorted without regard to case";
  wchar_t small[3];
  DWORD small_size = 3;
  EXPECT_EQ(RegEnumKeyExW(k.h, 0, small, &small_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  wchar_t name[32];
  DWORD name_size = 32, type = 0, data_size = 0;
  ASSERT_EQ(RegEnumValueW(k.h, 0, name, &name_size, nullptr, &type, nullptr, &data_size), 0);
  EXPECT_STREQ(name, L"second") << "values in the order they were made";
  EXPECT_EQ(data_size, 6u);
  name_size = 32;
  EXPECT_EQ(RegEnumValueW(k.h, 2, name, &name_size, nullptr, &type, nullptr, &data_size), ERROR_NO_MORE_ITEMS);

  DWORD sub_keys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(k.h, nullptr, nullptr, nullptr, &sub_keys, &max_sub, nullptr, &values, &max_name, &max_data,
                             nullptr, &written),
            0);
  EXPECT_EQ(sub_keys, 3u);
  // Name lengths count characters without a terminator: 5 for Alpha and gamma, 12 for
  // first_longer. The data size is in bytes with the terminator: abcdef takes 7 units, or 14
  // bytes.
  EXPECT_EQ(max_sub, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 12u);
  EXPECT_EQ(max_data, 14u);
  // FILETIME counts steps of 100 ns from 1601, so one step of the high half is about 429 seconds;
  // a zero or a time counted from 1970 stays far below this limit.
  EXPECT_GT(written.dwHighDateTime, 0x01D00000u) << "a FILETIME of this century";
}

TEST(RegistryStore, EightBitFormsConvertText) {
  IsolatedState isolated;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_X", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  const char text[] = "Größe";
  // The eight-bit text is UTF-8: ö and ß take two bytes each, so the array has 7 bytes and the
  // terminator. The size passed here and returned below is that of the eight-bit form, 8, and not
  // the 12 bytes stored.
  ASSERT_EQ(RegSetValueExA(k, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, L"FriendlyName", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 12u) << "stored as UTF-16LE: 5 units and the terminator";
  char back[32];
  size = sizeof back;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(k, "friendlyname", nullptr, &type, reinterpret_cast<BYTE *>(back), &size), 0);
  EXPECT_EQ(size, sizeof text);
  EXPECT_STREQ(back, text);
  char name[64];
  DWORD name_size = sizeof name;
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR", 0, KEY_READ, &parent), 0);
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "Disk&Ven_X");
  RegCloseKey(parent);
  RegCloseKey(k);
}

TEST(RegistryStore, MachineHiveIsTheStateFoldersOwnFile) {
  IsolatedState isolated;
  Key k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Where", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr), 0);
  // Checked while the key is still open, so the file has to exist as soon as the first key is
  // made.
  EXPECT_TRUE(std::filesystem::exists(isolated.root() / "state" / "registry-machine.db"));
  Key user;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Where", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user.h, nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(isolated.root() / "config" / "hostkit" / "registry-user.db"));
}

}  // namespace
