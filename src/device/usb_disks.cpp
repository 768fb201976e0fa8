// USB disks by number and by drive letter, and the removable drives.
#include <hostkit/device.h>
#include <hostkit/sync.h>

#include "device/disk_handle.h"
#include "platform/device/backend.h"

namespace dev = hostkit::platform::device;

namespace {

// The device instance identifier of disk n, through the disk interfaces; empty when not found.
CString instance_of_disk(std::uint32_t n) {
  const std::optional<std::vector<dev::DiskInterface>> interfaces = dev::current().disk_interfaces();
  if (!interfaces) return CString();
  for (const dev::DiskInterface &i : *interfaces) {
    // The interface detail (a 4-byte size and the UTF-16 path with its terminator) must fit the
    // 1024 bytes the lookup reads it into.
    const std::size_t detail = 4 + 2 * (hostkit::compat::to_utf16(hostkit::compat::from_utf8(i.path)).size() + 1);
    if (i.path.empty() || detail > 1024) continue;
    if (!i.device_number || *i.device_number != n) continue;
    std::wstring id = hostkit::compat::from_utf8(i.instance_id);
    if (id.size() > 259) id.resize(259);  // a 260-character buffer
    return CString(id.c_str());
  }
  return CString();
}

}  // namespace

CString CPubFuncDevice::GetUsbDiskSn(int n) {
  if (n < 0) return CString();  // -1 and other negative numbers name no disk
  return instance_of_disk(static_cast<std::uint32_t>(n));
}

CString CPubFuncDevice::GetUsbDiskSn(wchar_t letter) {
  const wchar_t root[] = {letter, L':', L'\\', 0};
  const std::optional<dev::Volume> volume = hostkit::device::volume_of_root(root);
  if (!volume || volume->disk.empty()) return CString();
  const std::vector<std::string> disks = dev::current().disks();
  for (std::size_t n = 0; n < disks.size(); ++n)
    if (disks[n] == volume->disk) return instance_of_disk(static_cast<std::uint32_t>(n));
  return CString();
}

int CPubFuncDevice::GetLocalRemoveDisks(CString *roots) {
  if (roots == nullptr) return 0;
  int next = 0;
  // A: and B: (floppy drives) are never listed.
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    const wchar_t root[] = {letter, L':', L'\\', 0};
    const std::uint32_t type = hostkit::device::drive_type_of_root(root);
    if (type == dev::kDriveNoRootDir || type == dev::kDriveRemote || type == dev::kDriveCdrom) continue;
    if (type == dev::kDriveFixed && !IsUsbDiskByVolmunRootName(root)) continue;
    roots[next++] = root;
  }
  return 0;
}
