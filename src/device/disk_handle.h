#pragma once
// Device handles of disks and volumes: what "opening \\.\PhysicalDriveN" or "\\.\X:" gives.
// The handle remembers which disk it names (by kernel name), so a disk keeps its identity while
// the handle is open even when other disks come and go.
#include <optional>
#include <string>
#include <string_view>

#include <hostkit/compat/types.h>

#include "platform/device/backend.h"
#include "platform/sync/object.h"

namespace hostkit::device {

class DiskObject final : public platform::sync::Object {
 public:
  std::string disk;     // the physical disk; empty for a volume that lies on none
  bool volume = false;  // opened as "\\.\X:"
};

// "\\.\PhysicalDrive%d" with n in decimal.
std::wstring physical_drive_name(int n);
// "\\.\PHYSICALDRIVE0" with its final digit replaced by n in decimal.
std::wstring physical_drive_upper_name(long long n);

// Opens "\\.\PhysicalDriveN" (any case), "\\.\X:" or "/dev/NAME". Null with the last error set
// (2 when there is no such device) on failure. Close with CloseHandle.
HANDLE open_device(std::wstring_view name);
// The disk object behind a handle, or null (last error 6) for a value that is not one.
platform::sync::Ref<DiskObject> lookup_disk(HANDLE handle);
// The handle as the debug messages print it ("%d").
int handle_number(HANDLE handle);

// The volume a root text names: its first character as a drive letter ("E:\", "E"), or, for a
// text that starts with "/", the mount that holds that path.
std::optional<platform::device::Volume> volume_of_root(const wchar_t *root);
// The folder a root text names in the same way; nullopt when there is no such drive.
std::optional<std::string> folder_of_root(const wchar_t *root);

}  // namespace hostkit::device

namespace hostkit::device {

// GetDriveTypeW of a root text: 1 (no root folder) when it names no drive.
std::uint32_t drive_type_of_root(const wchar_t *root);

}  // namespace hostkit::device
