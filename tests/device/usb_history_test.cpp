// The USB history: key names and lines of GetUSBList, and the recorder that fills the registry
// branch, on a registry store in a temporary state folder.
#include <gtest/gtest.h>

#include <hostkit/device.h>
#include <hostkit/registry.h>

#include "device/usb_history.h"
#include "device_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace dev = hostkit::platform::device;
using hostkit::device::parse_usb_key_name;

// Each field counts only when its closing mark is present. "Disk&Ven_A" has no "&" after the
// vendor, so vendor and product stay empty while the type is still read. The revision is closed by
// "#", as in "Rev_Z#1".
TEST(UsbKeyName, FieldsOfTheName) {
  struct Case {
    const wchar_t *name, *type, *vendor, *product, *revision;
  } cases[] = {
      {L"Disk&Ven_A&Prod_B&Rev_1.0", L"Disk", L"A", L"B", L""},  // no "#": the revision is empty
      {L"Disk&Ven_Generic&Prod_STORAGE_DEVICE&Rev_0819", L"Disk", L"Generic", L"STORAGE_DEVICE", L""},
      {L"CdRom&Ven_X&Prod_Y&Rev_Z#1", L"CdRom", L"X", L"Y", L"Z"},
      {L"Disk&Ven_A", L"Disk", L"", L"", L""},  // the vendor's closing "&" is missing
      {L"Other", L"", L"", L"", L""},
      {L"", L"", L"", L"", L""},
  };
  for (const Case &c : cases) {
    const hostkit::device::UsbKeyFields f = parse_usb_key_name(c.name);
    EXPECT_EQ(f.type, c.type) << c.name;
    EXPECT_EQ(f.vendor, c.vendor) << c.name;
    EXPECT_EQ(f.product, c.product) << c.name;
    EXPECT_EQ(f.revision, c.revision) << c.name;
  }
}

// Formats one moment under two time zones, so a line that ignored TZ would fail one of the two
// checks. The empty revision shows as two commas before the date.
TEST(UsbKeyName, LineWithTheLastWriteTimeInLocalTime) {
  hostkit::test::ScopedEnv tz("TZ", "UTC");
  // A FILETIME counts 100 ns steps from 1601. The Unix time 1715089509 is multiplied by 10000000
  // steps per second, then the distance from 1601 to 1970 is added.
  const std::uint64_t may_7_2024_134509 = (1715089509ull * 10000000ull) + 116444736000000000ull;
  EXPECT_EQ(hostkit::device::usb_history_line(L"Disk&Ven_A&Prod_B&Rev_1.0", may_7_2024_134509),
            CString(L"Disk,A,B,,2024-05-07  13:45:09"));
  // POSIX writes the offset with the sign reversed: "JST-9" is nine hours ahead of UTC, so
  // 13:45:09 becomes 22:45:09.
  hostkit::test::ScopedEnv tokyo("TZ", "JST-9");
  EXPECT_EQ(hostkit::device::usb_history_line(L"Disk&Ven_A&Prod_B&Rev_1.0", may_7_2024_134509),
            CString(L"Disk,A,B,,2024-05-07  22:45:09"));
}

// Gives each test its own state and a recorded machine with no devices. The scope refers to
// backend, so backend has to be declared before it: members are destroyed in reverse order.
class UsbHistory : public ::testing::Test {
 protected:
  hostkit::test::IsolatedState state;
  dev::RecordedBackend backend{dev::RecordedMachine{}};
  dev::ScopedBackend scope{backend};

  // Returns the last-write time of one kind's key under the USB branch, or 0 when the key cannot
  // be opened. Callers must rule out 0 before comparing two results, since two missing keys would
  // look equal.
  std::uint64_t last_write(const wchar_t *kind) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(hostkit::device::kUsbStorageKey) + L"\\" + kind;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    FILETIME t{};
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &t);
    RegCloseKey(key);
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  }
};

// Appends the terminating zero as part of the string, so its size counts that byte as the size of
// a registry string does.
std::string value(const std::string &text) { return text + std::string(1, '\0'); }

// The line is `fields` followed by a time "YYYY-MM-DD  hh:mm:ss".
void expect_line(const CString &line, const std::wstring &fields) {
  const std::wstring text = line.GetString();
  // A text shorter than `fields` fails here and leaves the helper, so the substr below cannot
  // start past the end and throw. The calling test itself goes on.
  ASSERT_EQ(text.substr(0, fields.size()), fields) << line.GetString();
  const std::wstring time = text.substr(fields.size());
  // Ten characters of date, two spaces and eight of time make 20.
  ASSERT_EQ(time.size(), 20u) << line.GetString();
  for (std::size_t i = 0; i < time.size(); ++i) {
    // L'0' stands for "some digit" here. In "2024-05-07  13:45:09" the dashes are at 4 and 7, the
    // spaces at 10 and 11, the colons at 14 and 17.
    const wchar_t expected = i == 4 || i == 7 ? L'-' : i == 10 || i == 11 ? L' ' : i == 14 || i == 17 ? L':' : L'0';
    if (expected == L'0') EXPECT_TRUE(time[i] >= L'0' && time[i] <= L'9') << line.GetString();
    else EXPECT_EQ(time[i], expected) << line.GetString();
  }
}

TEST_F(UsbHistory, ListIsEmptyWithoutTheBranchAndRecordsWhatIsAttached) {
  CStringArray lines;
  lines.Add(L"kept");
  // Nothing attached, nothing recorded yet: the branch is made empty, nothing is added.
  EXPECT_EQ(CPubFuncDevice::GetUSBList(lines), 1);
  // The caller's line is still there: GetUSBList appends to the array and does not clear it.
  EXPECT_EQ(lines.GetSize(), 1);

  // Six values lead to two kinds. The SCSI value is not USB storage, the two Generic units share
  // one kind, and the last two values have no usable unit name.
  backend.machine().enum_values = {value("SCSI\\Disk&Ven_ATA&Prod_Samsung&Rev_4B6Q\\7&1&0&0"),
                                   value("USBSTOR\\Disk&Ven_Generic&Prod_STORAGE_DEVICE&Rev_0819\\000000000819&0"),
                                   value("USBSTOR\\Disk&Ven_Generic&Prod_STORAGE_DEVICE&Rev_0819\\000000000819&1"),
                                   value("USBSTOR\\Disk&Ven_Kingston&Prod_DT&Rev_PMAP\\60A44C3F&0"),
                                   value("USBSTOR\\Disk&Ven_X\\..\\..\\escape"),  // a unit with "\" is not a key
                                   value("USBSTOR\\NoUnit")};
  EXPECT_EQ(CPubFuncDevice::GetUSBList(lines), 1);
  ASSERT_EQ(lines.GetSize(), 3);  // one line per kind, in name order
  EXPECT_EQ(lines[0], CString(L"kept"));
  expect_line(lines[1], L"Disk,Generic,STORAGE_DEVICE,,");
  expect_line(lines[2], L"Disk,Kingston,DT,,");

  // The unit keys exist with the values the system's device registry gives them.
  HKEY unit = nullptr;
  // Opens the second Generic unit, which shows that units sharing one kind still get a key each.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_Generic&Prod_STORAGE_DEVICE&Rev_0819\\000000000819&1", 0,
                          KEY_READ, &unit),
            ERROR_SUCCESS);
  wchar_t text[64] = {};
  // The registry counts bytes, not characters, so the whole array size is passed.
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(unit, L"FriendlyName", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size), ERROR_SUCCESS);
  RegCloseKey(unit);
  HKEY escaped = nullptr;
  // The refused unit leaves no trace: even its kind key, which would be a valid name, is not
  // created.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_X", 0, KEY_READ, &escaped),
            ERROR_SUCCESS);
}

// Separates the two ways into the branch: record_usb_storage renews the time of a kind already
// present, while GetUSBList leaves it alone.
TEST_F(UsbHistory, RecordMarksAKindAsSeenNowListingDoesNot) {
  backend.machine().enum_values = {value("USBSTOR\\Disk&Ven_A&Prod_B&Rev_1.0\\S1&0")};
  int recorded = 0;
  ASSERT_EQ(hostkit::devices::record_usb_storage(&recorded), ERROR_SUCCESS);
  EXPECT_EQ(recorded, 1);
  const std::uint64_t first = last_write(L"Disk&Ven_A&Prod_B&Rev_1.0");
  // Without this check, a key missing both times would give 0 twice and pass the equality test
  // below.
  ASSERT_NE(first, 0u);
  CStringArray lines;
  ASSERT_EQ(CPubFuncDevice::GetUSBList(lines), 1);
  EXPECT_EQ(last_write(L"Disk&Ven_A&Prod_B&Rev_1.0"), first);  // listing only adds what is missing
  ASSERT_EQ(hostkit::devices::record_usb_storage(&recorded), ERROR_SUCCESS);
  // The time must move strictly forward, so an equal stamp from a second recording counts as a
  // failure.
  EXPECT_GT(last_write(L"Disk&Ven_A&Prod_B&Rev_1.0"), first);
  ASSERT_EQ(lines.GetSize(), 1);
  expect_line(lines[0], L"Disk,A,B,,");
}

// Reads a key in another hive, so QueryUsbKey depends on the handle it gets and not on the USB
// branch. The handle remains the caller's: the test closes it after the call.
TEST_F(UsbHistory, QueryUsbKeyReadsAnyKeyOfThatForm) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Kinds", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, L"Disk&Ven_A&Prod_B&Rev_1.0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  CStringArray lines;
  CPubFuncDevice::QueryUsbKey(key, lines);
  RegCloseKey(key);
  ASSERT_EQ(lines.GetSize(), 1);
  expect_line(lines[0], L"Disk,A,B,,");
  CPubFuncDevice::QueryUsbKey(nullptr, lines);  // not a key: nothing added
  EXPECT_EQ(lines.GetSize(), 1);
}

}  // namespace
