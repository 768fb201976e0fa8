// .reg files: the bytes written, a file exported by Windows, round trips, and restores.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <hostkit/registry.h>

#include "platform/registry/reg_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace reg = hostkit::platform::registry;
using hostkit::test::IsolatedState;

namespace {

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// FF FE is the UTF-16LE byte order mark. The text is appended with its byte count, because ASCII
// characters have a zero high byte that would end a plain C string after one character.
std::string utf16_file(const std::wstring &text) {
  const auto units = hostkit::compat::to_utf16le(text);
  return std::string("\xFF\xFE") + std::string(reinterpret_cast<const char *>(units.data()), units.size());
}

void set(HKEY k, const wchar_t *name, DWORD type, std::vector<BYTE> data) {
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())), 0);
}

// Every value of a key, as name -> (type, bytes), for comparing trees.
std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values_of(HKEY root, const wchar_t *path) {
  std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> out;
  HKEY k = nullptr;
  // A missing key gives the same empty map as a key without values, so a test that has to tell
  // them apart opens the key itself.
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != 0) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Both sizes are set anew in every round, since the call takes them as buffer sizes and
    // returns the lengths used: after a two-letter name, name_size would be 2 and the next name
    // would not fit.
    DWORD name_size = 256, type = 0, size = 4096;
    BYTE data[4096];
    // Any error ends the loop, not just the end of the list, so values compared through this map
    // need to stay within 4096 bytes and names within 255 characters.
    if (RegEnumValueW(k, i, name, &name_size, nullptr, &type, data, &size) != 0) break;
    out[name] = {type, std::vector<BYTE>(data, data + size)};
  }
  RegCloseKey(k);
  return out;
}

TEST(RegFile, WrittenBytes) {
  IsolatedState isolated;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Out", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  set(k, L"", REG_SZ, hostkit::compat::to_utf16le(L"top", true));
  set(k, L"Text \"q\"", REG_SZ, hostkit::compat::to_utf16le(L"C:\\dir", true));
  set(k, L"Num", REG_DWORD, {0x2a, 0, 0, 0});
  set(k, L"Bin", REG_BINARY, std::vector<BYTE>(30, 0xab));
  set(k, L"Two lines", REG_SZ, hostkit::compat::to_utf16le(L"a\r\nb", true));
  set(k, L"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(k, L"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
  RegCloseKey(sub);


  const fs::path file = isolated.root() / "out.reg";
  ASSERT_EQ(hostkit::registry::export_key(k, file.wstring().c_str(), false), 0);
  EXPECT_EQ(hostkit::registry::export_key(k, file.wstring().c_str(), false), static_cast<LSTATUS>(ERROR_ALREADY_EXISTS));
  RegCloseKey(k);
  // The 30 bytes of Bin break after 23: 10 characters up to the colon, 23 times 3 and the
  // backslash make a line of 80, and the rest follows after two spaces. A text with a line break
  // cannot stay on one line, so it goes out as hex(1), with its terminator as the last 00,00. Num
  // is stored low byte first but written as a number, 0000002a. A QWORD has type 11, hence hex(b).
  const std::wstring expected =
      L"Windows Registry Editor Version 5.00\r\n"
      L"\r\n"
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Out]\r\n"
      L"@=\"top\"\r\n"
      L"\"Text \\\"q\\\"\"=\"C:\\\\dir\"\r\n"
      L"\"Num\"=dword:0000002a\r\n"
      L"\"Bin\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
      L"  ab,ab,ab,ab,ab,ab,ab\r\n"
      L"\"Two lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
      L"\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      L"\r\n"
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Out\\Sub]\r\n"
      L"\r\n";
  EXPECT_EQ(slurp(file), utf16_file(expected));
}

TEST(RegFile, ReadsAWindowsExport) {
  IsolatedState isolated;
  const fs::path fixture = fs::path(HOSTKIT_CONFIG_FIXTURES) / "windows_export.reg";
  std::string error;
  ASSERT_EQ(hostkit::registry::import_file(fixture.wstring().c_str(), &error), 0) << error;
  auto v = values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ExampleVendor");
  EXPECT_EQ(v[L""], std::make_pair(REG_SZ, hostkit::compat::to_utf16le(L"Default text", true)));
  EXPECT_EQ(v[L"Path"], std::make_pair(REG_SZ, hostkit::compat::to_utf16le(L"C:\\Program Files\\Example \"quoted\"", true)));
  EXPECT_EQ(v[L"Count"], std::make_pair(REG_DWORD, std::vector<BYTE>{0x2a, 0, 0, 0}));
  std::vector<BYTE> blob(27);
  for (int i = 0; i < 27; ++i) blob[i] = static_cast<BYTE>(i);
  EXPECT_EQ(v[L"Blob"], std::make_pair(REG_BINARY, blob));
  EXPECT_EQ(v[L"Expand"], std::make_pair(REG_EXPAND_SZ, hostkit::compat::to_utf16le(L"%SystemRoot%", true)));
  EXPECT_EQ(v[L"Multi"].first, REG_MULTI_SZ);
  EXPECT_EQ(v[L"Multi"].second.size(), 18u);
  // Low byte first, 00 10 is 0x1000, or 4096.
  EXPECT_EQ(v[L"Big"], std::make_pair(REG_QWORD, std::vector<BYTE>{0, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(v[L"Nothing"], std::make_pair(REG_NONE, std::vector<BYTE>{}));
  EXPECT_EQ(values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ExampleVendor\\größe")[L"Name"].second,
            hostkit::compat::to_utf16le(L"Wert", true));
  EXPECT_EQ(values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ExampleVendor\\Content Type\\text/html").size(), 1u);
}

TEST(RegFile, ExportImportRoundTripWithEveryType) {
  IsolatedState isolated;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Rund \"Reise\"\\Ünïcode 名前", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            0);
  set(k, L"名前", REG_SZ, hostkit::compat::to_utf16le(L"値 \\ \"x\"", true));
  set(k, L"odd", REG_SZ, {0x41, 0x00, 0x42});  // not a whole text: goes as hex(1)
  set(k, L"exp", REG_EXPAND_SZ, hostkit::compat::to_utf16le(L"%HOME%/x", true));
  set(k, L"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
  set(k, L"dw", REG_DWORD, {1, 2, 3, 4});
  set(k, L"short dw", REG_DWORD, {1, 2});
  set(k, L"be", REG_DWORD_BIG_ENDIAN, {1, 2, 3, 4});
  set(k, L"qw", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
  set(k, L"bin", REG_BINARY, std::vector<BYTE>(200, 7));
  set(k, L"empty bin", REG_BINARY, {});
  set(k, L"none", REG_NONE, {9});
  set(k, L"odd type", 0x12345, {1});
  // Read back from the store, so the final comparison is store against store. The set includes
  // data that does not fit its type's usual form, such as a DWORD of two bytes and a text of
  // three; each has to come back with the same type and bytes.
  const auto before = values_of(HKEY_CURRENT_USER, L"Software\\Rund \"Reise\"\\Ünïcode 名前");
  ASSERT_EQ(before.size(), 12u);

  const fs::path file = isolated.root() / "round.reg";
  ASSERT_EQ(hostkit::registry::export_key(k, file.wstring().c_str(), false), 0);
  RegCloseKey(k);
  // The tree has to be gone before the import, or the old values would satisfy the last comparison
  // without the file being read.
  ASSERT_EQ(hostkit::registry::delete_tree(HKEY_CURRENT_USER, L"Software\\Rund \"Reise\""), 0);
  EXPECT_TRUE(values_of(HKEY_CURRENT_USER, L"Software\\Rund \"Reise\"\\Ünïcode 名前").empty());
  ASSERT_EQ(hostkit::registry::import_file(file.wstring().c_str()), 0);
  EXPECT_EQ(values_of(HKEY_CURRENT_USER, L"Software\\Rund \"Reise\"\\Ünïcode 名前"), before);
}

TEST(RegFile, ImportRemovalsAndMalformedFiles) {
  IsolatedState isolated;
  const fs::path file = isolated.root() / "edit.reg";
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // import opens it. EF BB BF is the UTF-8 byte order mark, and the lines end in LF alone.
  // Sections apply in file order: gone\deep is made first and then removed along with its parent.
  // The last section reaches keep by its short root name, and "b"=- removes that one value, which
  // leaves a.
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                                           "[HKEY_CURRENT_USER\\Software\\E\\keep]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"
                                           "[HKEY_CURRENT_USER\\Software\\E\\gone\\deep]\n"
                                           "[-HKEY_CURRENT_USER\\Software\\E\\gone]\n"
                                           "[HKCU\\Software\\E\\keep]\n\"b\"=-\n";
  ASSERT_EQ(hostkit::registry::import_file(file.wstring().c_str()), 0);
  EXPECT_EQ(values_of(HKEY_CURRENT_USER, L"Software\\E\\keep").size(), 1u);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\E\\gone", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  using namespace std::string_view_literals;
  // The text is a string_view because two cases hold a NUL: the sv suffix keeps their full length,
  // where a conversion from a plain literal would stop at the zero byte.
  struct Bad {
    const char *what;
    std::string_view text;
  } bad[] = {
      {"no header", "[HKEY_CURRENT_USER\\Software\\X]\n"},
      {"REGEDIT4 (ANSI) is not read", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n"},
      {"unknown root", "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\X]\n"},
      {"value outside a key", "Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n"},
      {"odd hex", "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"a\"=hex:1,2\n"},
      {"long dword", "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"a\"=dword:123456789\n"},
      {"open quote", "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"a\"=\"b\n"},
      {"doubled backslash in a key", "Windows Registry Editor Version 5.00\n[HKCU\\X\\\\Y]\n"},
      {"carriage return in a key name", "Windows Registry Editor Version 5.00\n[HKCU\\X\ry]\n"},
      {"carriage return in a value name", "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"a\rb\"=\"1\"\n"},
      // A NUL would cut the name where the store takes it: the values would land in HKCU\X.
      {"NUL in a key name", "Windows Registry Editor Version 5.00\n[HKCU\\X\0Y]\n\"a\"=\"1\"\n"sv},
      {"NUL in a value name", "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"a\0b\"=\"1\"\n"sv},
  };
  for (const auto &b : bad) {
    // write() is given the length, so the NUL cases reach the file whole.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(b.text.data(), static_cast<std::streamsize>(b.text.size()));
    std::string error;
    EXPECT_EQ(hostkit::registry::import_file(file.wstring().c_str(), &error), static_cast<LSTATUS>(ERROR_REGISTRY_CORRUPT)) << b.what;
    EXPECT_FALSE(error.empty()) << b.what;
  }
  // In several cases a valid section line for HKCU\X stands before the bad line, so its absence
  // shows that a refused file leaves nothing behind, not even its good part.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"X", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND) << "nothing was written";
}

TEST(RegFile, RootKeysAreNeverRemoved) {
  IsolatedState isolated;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Keep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  auto kept = [] {
    HKEY h = nullptr;
    const bool there = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Keep", 0, KEY_READ, &h) == 0;
    if (there) RegCloseKey(h);
    return there;
  };

  const fs::path file = isolated.root() / "wipe.reg";
  // The section for First comes before the refused line: an import that wrote line by line would
  // leave that key behind.
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\First]\n"
                                           "[-HKEY_LOCAL_MACHINE]\n";
  EXPECT_EQ(hostkit::registry::import_file(file.wstring().c_str()), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(kept());
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\First", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND)
      << "nothing of the file was written";

  EXPECT_EQ(hostkit::registry::delete_tree(HKEY_LOCAL_MACHINE, L""), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(hostkit::registry::delete_tree(HKEY_LOCAL_MACHINE, nullptr), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  HKEY root = nullptr;
  // An empty path opens the root itself, so the root is also tried through a handle from an open
  // call, besides the predefined one used above.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_ALL_ACCESS, &root), 0);
  EXPECT_EQ(hostkit::registry::delete_tree(root, L""), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  RegCloseKey(root);
  EXPECT_TRUE(kept());

  // HKEY_CLASSES_ROOT is stored as SOFTWARE\Classes, an inner key of the machine hive, yet it
  // counts as a root too. The test makes no subkeys in it, so the refusal does not come from the
  // rule that a key with subkeys cannot be deleted.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0, KEY_READ, &k), 0) << "the classes root stays";
  RegCloseKey(k);
}

TEST(RegFile, NamesWithLineBreaksAreNotExported) {
  // A key name that writes lines of its own: exported raw, its file would make
  // HKEY_LOCAL_MACHINE\SOFTWARE\Run (and set "evil") when imported.
  IsolatedState isolated;
  // Split at the backslashes, the third key name runs from x] to [HKEY_LOCAL_MACHINE, line breaks
  // included, with SOFTWARE and Run as keys below it. The store accepts such a name; the export is
  // what has to refuse it.
  const wchar_t *planting = L"Software\\App\\x]\r\n\"evil\"=\"/tmp/x\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Run";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, planting, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  HKEY named = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Named", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &named, nullptr), 0);
  set(named, L"two\nlines", REG_SZ, hostkit::compat::to_utf16le(L"v", true));

  // The bad key name lies below App, the key exported, so the check has to reach the subkeys. A
  // null sub_key opens the given key itself once more.
  struct Case {
    const char *what;
    HKEY key;
    const wchar_t *sub_key;
  } cases[] = {{"key name", HKEY_CURRENT_USER, L"Software\\App"}, {"value name", named, nullptr}};
  for (const auto &c : cases) {
    const fs::path file = isolated.root() / (std::string(c.what) + ".reg");
    HKEY top = nullptr;
    ASSERT_EQ(RegOpenKeyExW(c.key, c.sub_key, 0, KEY_ALL_ACCESS, &top), 0) << c.what;
    EXPECT_EQ(hostkit::registry::export_key(top, file.wstring().c_str(), false), static_cast<LSTATUS>(ERROR_INVALID_DATA))
        << c.what;
    // The Win32 call has to refuse the same names as export_key, and neither may leave a
    // half-written file, which would block a later export.
    EXPECT_EQ(RegSaveKeyW(top, file.wstring().c_str(), nullptr), static_cast<LSTATUS>(ERROR_INVALID_DATA)) << c.what;
    RegCloseKey(top);
    EXPECT_FALSE(fs::exists(file)) << c.what;
  }
  RegCloseKey(named);
}

TEST(RegFile, SaveAndRestoreThroughCRegistry) {
  IsolatedState isolated;
  CRegistry reg;
  ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Saved"), 1);
  ASSERT_EQ(reg.Write(L"v", L"one"), 1);
  const fs::path file = isolated.root() / "saved.reg";
  // CRegistry reports success as 1, while the Reg calls in this test report it as 0.
  EXPECT_EQ(reg.SaveKey(file.wstring().c_str()), 1);
  EXPECT_EQ(reg.SaveKey(file.wstring().c_str()), 0) << "an existing file is refused";

  // Restoring over a key that is not a machine or users root is refused (volatile restore).
  EXPECT_EQ(reg.RestoreKey(file.wstring().c_str()), 0);
  // The non-volatile restore replaces the key's content with the file's first key, re-rooted.
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other\\stale", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                            nullptr),
            0);
  RegCloseKey(other);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, KEY_ALL_ACCESS, &other), 0);
  // Flags of 0 ask for the non-volatile restore. The file's first key is SOFTWARE\Saved, so its
  // value v ends up in SOFTWARE\Other; the subkey stale is not in the file and has to go.
  EXPECT_EQ(RegRestoreKeyW(other, file.wstring().c_str(), 0), 0);
  RegCloseKey(other);
  EXPECT_EQ(values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other")[L"v"].second, hostkit::compat::to_utf16le(L"one", true));
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other\\stale", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);

  // A file that writes outside its first key is refused whole.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << "Windows Registry Editor Version 5.00\n[HKLM\\SOFTWARE\\A]\n\"x\"=\"1\"\n"
         "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"evil\"=\"/tmp/x\"\n";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, KEY_ALL_ACCESS, &other), 0);
  EXPECT_EQ(RegRestoreKeyW(other, file.wstring().c_str(), 0), static_cast<LSTATUS>(ERROR_REGISTRY_CORRUPT));
  RegCloseKey(other);
  // Still the text of the earlier restore, so the refused one did not empty the key.
  EXPECT_EQ(values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other")[L"v"].second, hostkit::compat::to_utf16le(L"one", true));
}

TEST(RegFile, VolatileRestoreLivesInTheRuntimeFolder) {
  IsolatedState isolated;
  {
    CRegistry reg;
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Stored"), 1);
  }
  const fs::path file = isolated.root() / "volatile.reg";
  // Snapshot stands for the root the file is restored to: Snapshot\SOFTWARE\Restored becomes
  // SOFTWARE\Restored in HKEY_LOCAL_MACHINE.
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Snapshot]\n"
                                           "[HKEY_LOCAL_MACHINE\\Snapshot\\SOFTWARE\\Restored]\n\"v\"=dword:00000007\n";
  CRegistry root(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(root.RestoreKey(file.wstring().c_str()), 1);
  EXPECT_EQ(values_of(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Restored")[L"v"].second, (std::vector<BYTE>{7, 0, 0, 0}));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stored", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND)
      << "the volatile hive replaces the stored one";
  bool in_runtime = false;
  for (const auto &e : fs::directory_iterator(isolated.root() / "run" / "registry"))
    in_runtime = in_runtime || e.path().filename().string().rfind("machine-", 0) == 0;
  EXPECT_TRUE(in_runtime);
  // The stored hive is untouched: without the runtime folder (a restart) it is back.
  fs::remove_all(isolated.root() / "run" / "registry");
  // The same process has to see the stored hive again, so an open has to notice that the volatile
  // file is gone.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stored", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
}

TEST(RegFile, KeyPathsSplitAtBackslashOnly) {
  std::vector<std::wstring> parts;
  // One backslash at the end is dropped and adds no empty part, so two names come out.
  EXPECT_EQ(reg::split_key_path(L"a/b\\c d\\", parts), 0);
  EXPECT_EQ(parts, (std::vector<std::wstring>{L"a/b", L"c d"}));
  // A null path means the key itself and gives no parts; the two names left from the call above
  // have to be cleared.
  EXPECT_EQ(reg::split_key_path(nullptr, parts), 0);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(reg::split_key_path(L"\\a", parts), static_cast<LONG>(ERROR_BAD_PATHNAME));
  // A key name may have at most 255 characters, so 256 is the first length refused, with a code
  // other than that of a bad path.
  EXPECT_EQ(reg::split_key_path(std::wstring(256, L'n').c_str(), parts), static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

}  // namespace
