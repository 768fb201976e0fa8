// Drives: the disk and partition behind a letter, free space, volume serial numbers.
#include "device/drive_space.h"

#include <hostkit/device.h>
#include <hostkit/files.h>
#include <hostkit/system.h>

#include "device/disk_handle.h"
#include "platform/device/backend.h"

namespace dev = hostkit::platform::device;

namespace hostkit::device {

CString space_text(long long bytes) {
  // The true count is divided (no 32-bit wrap); the quotient is held as a float, as it always was.
  const float kilobytes = static_cast<float>(bytes / 1024);
  // The factor is exactly 1/1024, so the switch to M comes precisely at 1024 K: 1048576 bytes give
  // "1.00 M". Integer division has already dropped part kilobytes, so 1536 bytes give "1.00 K".
  // There is no larger unit.
  const float megabytes = kilobytes * 0.0009765625f;
  CString text;
  if (megabytes >= 1.0f) text.Format(L"%0.2f M", static_cast<double>(megabytes));
  else text.Format(L"%0.2f K", static_cast<double>(kilobytes));
  return text;
}

std::uint32_t volume_serial_from_uuid(std::string_view uuid) {
  std::string hex;
  for (char c : uuid) {
    if (c == '-') continue;
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // One character that is neither a dash nor a hex digit rejects the whole identifier, and 0 is
    // the answer for "no serial".
    if (!digit) return 0;
    hex.push_back(c);
  }
  if (hex.size() < 8) return 0;
  // Sixteen digits are a 64-bit serial, of which the low half is used: 0123456789ABCDEF gives
  // 0x89ABCDEF. Other lengths use the first eight digits, so 1A2B-3C4D gives 0x1A2B3C4D.
  const std::string_view bits = hex.size() == 16 ? std::string_view(hex).substr(8) : std::string_view(hex).substr(0, 8);
  std::uint32_t value = 0;
  // Setting bit 0x20 turns A to F into lower case, so one subtraction serves both cases.
  for (char c : bits) value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return value;
}

}  // namespace hostkit::device

namespace {

// Uses the backend's available figure, whereas CPubFuncSys::GetDiskSpace reports free. A result of
// 0 can mean a full drive, an unknown root or a failed query.
long free_bytes(const wchar_t *root) {
  const std::optional<std::string> folder = hostkit::device::folder_of_root(root);
  if (!folder) return 0;
  const std::optional<dev::Space> space = dev::current().space(*folder);
  return space ? static_cast<long>(space->available) : 0;
}

}  // namespace

int CPubFuncDevice::GetDriveInfo(char letter, int &disk, int &partition) {
  // Going through unsigned char keeps a letter above 0x7F from being sign-extended into a
  // different wide character.
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\', 0};
  const std::optional<dev::Volume> volume = hostkit::device::volume_of_root(root);
  if (!volume || volume->disk.empty()) return 0;
  const std::vector<std::string> disks = dev::current().disks();
  // The index in this list is the N of "PhysicalDriveN", since open_device counts through the same
  // list.
  for (std::size_t n = 0; n < disks.size(); ++n) {
    if (disks[n] != volume->disk) continue;
    disk = static_cast<int>(n);
    // disk is already set on this return, but partition is not.
    if (volume->partition == 0) return 0;  // the volume fills the disk: no partition
    // The backend counts partitions from 1 and the caller gets them from 0, so the first partition
    // is 0.
    partition = static_cast<int>(volume->partition) - 1;
    return 1;
  }
  return 0;
}

long CPubFuncDevice::GetDiskSpaceSpace(wchar_t letter) {
  const wchar_t root[] = {letter, L':', L'\\', 0};
  return free_bytes(root);
}

long CPubFuncDevice::GetDiskSpaceSpace(LPCWSTR root) { return free_bytes(root); }

long FileOp::FileOpJet::GetDiskSpaceSpace(LPCWSTR root) { return free_bytes(root); }

CString CPubFuncDevice::GetDiskSpaceSpaceString(LPCWSTR root) { return hostkit::device::space_text(free_bytes(root)); }

CString CPubFuncDevice::GetDiskSpaceSpaceString(long bytes) { return hostkit::device::space_text(bytes); }

// Either pointer may be null if that figure is not wanted, and both targets keep their values when
// the result is 0.
int CPubFuncSys::GetDiskSpace(CString root, unsigned long long *free, unsigned long long *total) {
  const std::optional<std::string> folder = hostkit::device::folder_of_root(root.GetString());
  if (!folder) return 0;
  const std::optional<dev::Space> space = dev::current().space(*folder);
  if (!space) return 0;
  if (free != nullptr) *free = space->free;
  if (total != nullptr) *total = space->total;
  return 1;
}

// The serial is derived from the volume's identifier text, so 0 covers both an unknown volume and
// an identifier that yields no serial.
ULONG CPubFuncSys::GetDriverSerialNb(CString root) {
  const std::optional<dev::Volume> volume = hostkit::device::volume_of_root(root.GetString());
  return volume ? hostkit::device::volume_serial_from_uuid(volume->uuid) : 0;
}
