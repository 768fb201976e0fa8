// Serial numbers and IDENTIFY data of the physical disks.
#include "device/disk_serials.h"

#include <cstring>

#include <hostkit/device.h>
#include <hostkit/sync.h>
#include <hostkit/text.h>

#include "device/disk_handle.h"
#include "platform/compat/console.h"
#include "platform/device/backend.h"

namespace hostkit::device {

namespace dev = platform::device;

namespace {

// Tests the same characters as isspace in the C locale, but is also defined for negative char
// values, which bytes above 0x7F become where char is signed.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The disk behind an open handle of a physical drive, or empty.
std::string disk_of(HANDLE handle) {
  const platform::sync::Ref<DiskObject> object = lookup_disk(handle);
  // A volume handle gives an empty name, so requests meant for a whole drive are not sent to the
  // disk beneath a volume.
  return object && !object->volume ? object->disk : std::string();
}

}  // namespace

CString serial_from_identify(const std::uint8_t *data) {
  // The 21st byte is never written and stays zero, which terminates the text.
  char serial[21] = {};
  for (int i = 0; i < 10; ++i) {
    // Words 10 to 19 are bytes 20 to 39, and each word keeps its first character in the second
    // byte. Bytes 20 and 21 holding "BA" therefore give "AB" at the start of the serial.
    const std::uint8_t low = data[(10 + i) * 2], high = data[(10 + i) * 2 + 1];
    serial[i * 2] = static_cast<char>(high);
    serial[i * 2 + 1] = static_cast<char>(low);
  }
  // Stopping at index 1 keeps the first character, so an all-space serial becomes a single space
  // here and empty after Trim.
  for (int i = 19; i >= 1 && is_space(serial[i]); --i) serial[i] = 0;
  wchar_t wide[1024] = {};
  CPubFuncString::ToWideFromAscIIString(wide, serial);  // 20 bytes give at most 20 characters
  CString text(wide);
  text.Trim();
  return text;
}

int read_serials_smart(CStringArray &serials) {
  dev::Backend &backend = dev::current();
  int appended = 0;
  // All 16 numbers are tried whatever fails, so a gap or a disk that refuses does not hide the
  // ones after it.
  for (int n = 0; n < 16; ++n) {
    const std::wstring path = physical_drive_name(n);
    HANDLE disk = open_device(path);
    if (disk == nullptr) {
      platform::compat::console_printf("\n%d ReadPhysicalDriveInNTUsingSmart ERROR\nCreateFile(%S) returned INVALID_HANDLE_VALUE\nError Code %d\n",
                  99, path.c_str(), static_cast<int>(GetLastError()));
      continue;
    }
    DWORD error = 0;
    const std::string name = disk_of(disk);
    // The version itself is not used here; the request only decides whether the disk is asked for
    // its IDENTIFY data. Each way out of the loop body from here on has to close the handle.
    if (!backend.drive_version(name, error)) {
      platform::compat::console_printf("\n%d ReadPhysicalDriveInNTUsingSmart ERROR\nDeviceIoControl(%d, SMART_GET_VERSION) returned 0, error is %d\n",
                  118, handle_number(disk), static_cast<int>(error));
      CloseHandle(disk);
      continue;
    }
    if (const std::optional<dev::IdentifyData> data = backend.identify(name, 0xEC)) {
      serials.Add(serial_from_identify(data->data()));
      appended = 1;
    }
    CloseHandle(disk);
  }
  return appended;
}

int read_serials_admin(CStringArray &serials) {
  dev::Backend &backend = dev::current();
  int appended = 0;
  for (int n = 0; n < 16; ++n) {
    const std::wstring path = physical_drive_name(n);
    HANDLE disk = open_device(path);
    if (disk == nullptr) {
      platform::compat::console_printf("\n%d ReadPhysicalDriveInNTWithAdminRights ERROR\nCreateFile(%S) returned INVALID_HANDLE_VALUE\n", 299,
                  path.c_str());
      continue;
    }
    const std::string name = disk_of(disk);
    DWORD error = 0;
    // Starts as zeros so that a failed version request falls into the "no device" branch below,
    // which closes the handle. Such a disk prints both messages.
    dev::DriveVersion version{0, 0, 0, 0, 0};
    if (const std::optional<dev::DriveVersion> v = backend.drive_version(name, error)) {
      version = *v;
    } else {
      platform::compat::console_printf("\n%d ReadPhysicalDriveInNTWithAdminRights ERROR\nDeviceIoControl(%d, DFP_GET_VERSION) returned 0, error is %d\n",
                  319, handle_number(disk), static_cast<int>(error));
    }
    if (version.device_map == 0) {
      platform::compat::console_printf("\n%d ReadPhysicalDriveInNTWithAdminRights ERROR\nNo device found at position %d (%d)\n", 329, n,
                  static_cast<int>(version.device_map));
      CloseHandle(disk);
      continue;
    }
    // Bit 4 of the map shifted by the disk number marks an ATAPI device.
    const std::uint8_t command = ((version.device_map >> n) & 0x10) != 0 ? 0xA1 : 0xEC;
    // On disk 0 a map of 0x10 selects 0xA1, IDENTIFY PACKET DEVICE, and a map of 0x01 selects
    // 0xEC, IDENTIFY DEVICE. On disk 1 the bit that decides is 0x20.
    if (const std::optional<dev::IdentifyData> data = backend.identify(name, command)) {
      serials.Add(serial_from_identify(data->data()));
      appended = 1;
    }
    CloseHandle(disk);
  }
  return appended;
}

int read_physical_drive_serials(CStringArray &serials) {
  // One answering disk is enough to skip the second reader, even if its serial was empty, so
  // serials are not listed twice.
  if (read_serials_smart(serials)) return 1;
  return read_serials_admin(serials);
}

}  // namespace hostkit::device

using hostkit::device::DiskObject;

// Joins the serials with commas and leaves out empty ones. The flag is needed because the first
// entries may be empty: "", "A", "B" gives "A,B", where a test on the index would put a comma in
// front.
CString CPubFuncDevice::GetHardDiskSn() {
  CStringArray serials;
  if (!hostkit::device::read_physical_drive_serials(serials)) return CString();
  CString joined;
  bool first = true;
  for (INT_PTR i = 0; i < serials.GetSize(); ++i) {
    const CString &s = serials.GetAt(i);
    if (s.IsEmpty()) continue;
    if (!first) joined += L",";
    joined += s;
    first = false;
  }
  return joined;
}

// Accepts only a handle opened on a disk, not on a volume. info may be null when only the result
// matters.
int CPubFuncDevice::IdentifyDevice(HANDLE disk, _IDINFO *info) {
  const hostkit::platform::sync::Ref<DiskObject> object = hostkit::device::lookup_disk(disk);
  std::optional<hostkit::platform::device::IdentifyData> data;
  if (object && !object->volume) data = hostkit::platform::device::current().identify(object->disk, 0xEC);
  // The answer is copied whatever the result: zeros when the disk said nothing.
  if (info != nullptr) {
    if (data) std::memcpy(info, data->data(), sizeof(_IDINFO));
    else std::memset(info, 0, sizeof(_IDINFO));
  }
  return data ? 1 : 0;
}

int CPubFuncDevice::GetPhysicalDriveInfoInNT(int n, _IDINFO *info) {
  HANDLE disk = hostkit::device::open_device(hostkit::device::physical_drive_name(n));
  if (disk == nullptr) return 0;
  const int result = IdentifyDevice(disk, info);
  if (result && info != nullptr) AdjustString(reinterpret_cast<char *>(info) + 20, 50);
  CloseHandle(disk);
  return result;
}

// Swaps the bytes of each pair, moves the text to the front and zeroes the padding. Six bytes of
// two spaces and "BADC" become "ABCD" and two zeros. With an odd length the last byte is not
// swapped, and text that fills the whole length gets no terminator.
void CPubFuncDevice::AdjustString(char *text, int length) {
  if (text == nullptr || length <= 0) return;
  for (int i = 0; i + 1 < length; i += 2) std::swap(text[i], text[i + 1]);
  int leading = 0;
  while (leading < length && text[leading] == ' ') ++leading;
  if (leading > 0) {
    // Source and target overlap, which memmove allows and memcpy does not. If everything is
    // spaces, nothing is moved and the whole range is zeroed.
    std::memmove(text, text + leading, static_cast<std::size_t>(length - leading));
    std::memset(text + (length - leading), 0, static_cast<std::size_t>(leading));
  }
  // Trailing spaces of the moved text end it (the cleared bytes behind it are zero already).
  for (int i = length - leading - 1; i >= 0 && text[i] == ' '; --i) text[i] = 0;
}
