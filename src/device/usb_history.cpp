// GetUSBList and the recorder that fills its registry branch.
#include "device/usb_history.h"

#include <ctime>

#include <hostkit/device.h>
#include <hostkit/registry.h>

#include "platform/compat/local_time.h"
#include "platform/device/backend.h"

namespace hostkit::device {
namespace {

// The text after `label` up to `end`; empty when either is missing.
std::wstring field(std::wstring_view name, std::wstring_view label, wchar_t end) {
  // Takes the first, case-sensitive match of the label: in "Disk&Ven_Acme&Prod_X", "Ven_" with end
  // "&" gives "Acme".
  const std::size_t start = name.find(label);
  if (start == std::wstring_view::npos) return {};
  const std::size_t from = start + label.size();
  const std::size_t stop = name.find(end, from);
  if (stop == std::wstring_view::npos) return {};
  return std::wstring(name.substr(from, stop - from));
}

// The 11,644,473,600 seconds from 1601 to 1970, in 100-nanosecond units.
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ull;

}  // namespace

UsbKeyFields parse_usb_key_name(std::wstring_view name) {
  UsbKeyFields f;
  const std::size_t amp = name.find(L'&');
  // Without an "&" the type stays empty; it does not become the whole name.
  if (amp != std::wstring_view::npos) f.type = std::wstring(name.substr(0, amp));
  f.vendor = field(name, L"Ven_", L'&');
  f.product = field(name, L"Prod_", L'&');
  f.revision = field(name, L"Rev_", L'#');
  return f;
}

CString usb_history_line(std::wstring_view name, std::uint64_t last_write) {
  const UsbKeyFields f = parse_usb_key_name(name);
  CString time;
  std::tm tm{};
  // The lower bound comes first because the unsigned subtraction would wrap for times before 1970.
  // The division drops fractions: 15,000,000 units past the epoch count as 1 second.
  if (last_write >= kUnixEpochAsFiletime &&
      compat::local_time(static_cast<std::time_t>((last_write - kUnixEpochAsFiletime) / 10000000ull), tm)) {
    time.Format(L"%02d-%02d-%02d  %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  }
  // "%s,%s,%s,%s,%s", joined directly so that any character of a name is kept as it is.
  const std::wstring line = f.type + L"," + f.vendor + L"," + f.product + L"," + f.revision + L"," + time.GetString();
  // The explicit length keeps a zero character within a name from ending the line early.
  return CString(line.c_str(), static_cast<int>(line.size()));
}

LONG record_usb_storage(bool refresh, int *recorded) {
  // Cleared before anything can fail, so an early return reports 0 units.
  if (recorded != nullptr) *recorded = 0;
  HKEY branch = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUsbStorageKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, &branch, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  platform::device::Backend &backend = platform::device::current();
  // The enumeration values name every disk: "USBSTOR\<kind>\<unit>" for USB storage. Their parts
  // were cleaned of "\" and control characters when they were built; they are checked again here,
  // since they become key names of the machine hive.
  for (unsigned i = 0; i < 256 && rc == ERROR_SUCCESS; ++i) {
    const std::optional<std::string> value = backend.disk_enum_value(i);
    if (!value) break;
    const std::string text = value->substr(0, value->find('\0'));
    // Position 0 makes rfind a plain prefix test.
    if (text.rfind("USBSTOR\\", 0) != 0) continue;
    // 8 is the length of "USBSTOR\". In "USBSTOR\Disk&Ven_A\123&0" the second "\" is at 18, so the
    // kind is the 10 characters from 8 and the unit is "123&0".
    const std::size_t second = text.find('\\', 8);
    if (second == std::string::npos) continue;
    const std::wstring kind = compat::from_utf8(text.substr(8, second - 8));
    const std::wstring unit = compat::from_utf8(text.substr(second + 1));
    // 255 characters is the registry's limit for a key name. A "\" in the unit would create nested
    // keys; the kind can't hold one, as it ends at the first.
    if (kind.empty() || unit.empty() || kind.size() > 255 || unit.size() > 255 || unit.find(L'\\') != std::wstring::npos)
      continue;
    const UsbKeyFields f = parse_usb_key_name(kind);
    // Vendor "Acme" and product "Flash_Disk" give "Acme Flash Disk USB Device".
    std::wstring description = f.vendor + L" " + f.product + L" USB Device";
    for (wchar_t &c : description)
      if (c == L'_') c = L' ';

    HKEY kind_key = nullptr;
    DWORD kind_disposition = 0;
    // The disposition tells a kind created here from one already present, which decides below
    // whether its default value is written.
    rc = RegCreateKeyExW(branch, kind.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &kind_key,
                         &kind_disposition);
    if (rc != ERROR_SUCCESS) break;
    HKEY unit_key = nullptr;
    DWORD unit_disposition = 0;
    rc = RegCreateKeyExW(kind_key, unit.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &unit_key,
                         &unit_disposition);
    if (rc == ERROR_SUCCESS) {
      // Only a new unit gets its values; those of a known unit are left as they are. The first
      // failed write skips the rest and becomes the function's result.
      if (unit_disposition == REG_CREATED_NEW_KEY) {
        auto set_text = [&](const wchar_t *name, const std::wstring &data) {
          const std::vector<std::uint8_t> bytes = compat::to_utf16le(data, true);
          return RegSetValueExW(unit_key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        };
        rc = set_text(L"FriendlyName", description);
        if (rc == ERROR_SUCCESS) rc = set_text(L"Class", L"DiskDrive");
        if (rc == ERROR_SUCCESS) rc = set_text(L"Service", L"disk");
      }
      // The kind's default value is its description; writing it marks the kind as seen now.
      if (rc == ERROR_SUCCESS && (refresh || kind_disposition == REG_CREATED_NEW_KEY)) {
        const std::vector<std::uint8_t> bytes = compat::to_utf16le(description, true);
        rc = RegSetValueExW(kind_key, nullptr, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
      }
      RegCloseKey(unit_key);
      // Counts units that were already recorded as well as new ones, but none whose writes failed.
      if (rc == ERROR_SUCCESS && recorded != nullptr) ++*recorded;
    }
    RegCloseKey(kind_key);
  }
  // Errors inside the loop also come through here, so the branch is closed and the first error is
  // returned.
  RegCloseKey(branch);
  return rc;
}

}  // namespace hostkit::device

int CPubFuncDevice::GetUSBList(CStringArray &lines) {
  // What is attached now is recorded first, where this process may write the machine hive.
  hostkit::device::record_usb_storage(false, nullptr);
  HKEY key = nullptr;
  // The recorder's result is ignored, so a process that may only read still lists the existing
  // history. An empty branch gives 1 and adds no lines.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, hostkit::device::kUsbStorageKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  QueryUsbKey(key, lines);
  RegCloseKey(key);
  return 1;
}

// Appends to the array without clearing it, and leaves the key open for the caller to close.
void CPubFuncDevice::QueryUsbKey(HKEY key, CStringArray &lines) {
  DWORD subkeys = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0; i < subkeys; ++i) {
    wchar_t name[255];
    // Set anew for each subkey: the call takes the buffer's size in characters, terminator
    // included, and overwrites it with the name's length without it.
    DWORD size = 255;
    FILETIME written{};
    // A subkey that can't be read is passed over and the rest are still listed.
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS) continue;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t when = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    lines.Add(hostkit::device::usb_history_line(std::wstring_view(name, size), when));
  }
}

// Passes refresh as true, so kinds attached now get a new last-write time even when already
// recorded.
LONG hostkit::devices::record_usb_storage(int *recorded) { return hostkit::device::record_usb_storage(true, recorded); }
