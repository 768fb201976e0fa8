// Physical disks: counting and opening them, their geometry, bus type and removability.
#include <hostkit/device.h>
#include <hostkit/sync.h>

#include "device/disk_handle.h"
#include "platform/device/backend.h"

namespace dev = hostkit::platform::device;
using hostkit::device::DiskObject;
using hostkit::device::lookup_disk;
using hostkit::device::open_device;
using hostkit::device::physical_drive_upper_name;

namespace {

// The disk a handle names (also the disk behind a volume handle); empty when there is none.
bool disk_behind(HANDLE handle, std::string &disk) {
  const hostkit::platform::sync::Ref<DiskObject> object = lookup_disk(handle);
  // A null object means the handle is no disk handle; an empty name means a volume that lies on no
  // physical disk.
  if (!object || object->disk.empty()) return false;
  disk = object->disk;
  return true;
}

// The Windows values of RemovableMedia, FixedMedia and BusTypeUsb, for comparison with the media
// and bus fields of geometry and property records.
constexpr std::uint32_t kRemovableMedia = 11;
constexpr std::uint32_t kFixedMedia = 12;
constexpr std::uint32_t kBusUsb = 7;

}  // namespace

// Existence is tested by opening, so a disk that is present but cannot be opened counts as
// missing.
int CPubFuncDevice::CheckPhysicalDeviceByNum(int n) {
  HANDLE disk = open_device(physical_drive_upper_name(n));
  if (disk == nullptr) return 0;
  CloseHandle(disk);
  return 1;
}

// Counts upwards from disk 0 and stops at the first one that does not open, or at 20. If disks 0,
// 1 and 3 open, the result is 2.
int CPubFuncDevice::GetPhysicalDeviceNum() {
  int count = 0;
  while (count < 20 && CheckPhysicalDeviceByNum(count)) ++count;
  return count;
}

// Gives -1 when disk 0 does not open.
int CPubFuncDevice::GetLastPhysicalDeviceNum() { return GetPhysicalDeviceNum() - 1; }

// The unsigned number is widened to long long, so a huge value stays positive; 4294967295 has ten
// digits and is refused by open_device.
HANDLE CPubFuncDevice::GetDiskHandle(UINT n) { return open_device(physical_drive_upper_name(n)); }

HANDLE CPubFuncDevice::GetDiskHandle(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return open_device(name);
}

// Also accepts a volume handle and then describes the disk behind it. The caller's structure is
// written only once the backend has answered, so it is unchanged on failure.
int CPubFuncDevice::GetMideaBasicInfo(HANDLE disk, _DISK_GEOMETRY *geometry) {
  std::string name;
  if (geometry == nullptr || !disk_behind(disk, name)) return 0;
  const std::optional<dev::Geometry> g = dev::current().geometry(name);
  if (!g) return 0;
  geometry->Cylinders.QuadPart = g->cylinders;
  geometry->MediaType = static_cast<MEDIA_TYPE>(g->media_type);
  geometry->TracksPerCylinder = g->tracks_per_cylinder;
  geometry->SectorsPerTrack = g->sectors_per_track;
  geometry->BytesPerSector = g->bytes_per_sector;
  return 1;
}

// As with the geometry, a volume handle works too, and bus keeps its old value when the result is
// 0.
int CPubFuncDevice::GetDiskBusTypeByHandle(HANDLE disk, _STORAGE_BUS_TYPE *bus) {
  std::string name;
  if (disk == INVALID_HANDLE_VALUE || bus == nullptr || !disk_behind(disk, name)) return 0;
  const std::optional<std::uint32_t> type = dev::current().bus_type(name);
  if (!type) return 0;
  *bus = static_cast<_STORAGE_BUS_TYPE>(*type);
  return 1;
}

int CPubFuncDevice::GetDiskBusTypeByPhysicalID(UINT n, _STORAGE_BUS_TYPE *bus) {
  HANDLE disk = GetDiskHandle(n);
  if (disk == nullptr) return 0;
  const int result = GetDiskBusTypeByHandle(disk, bus);
  CloseHandle(disk);
  return result;
}

int CPubFuncDevice::GetDiskBusTypeByVolmunRootName(LPCWSTR root, _STORAGE_BUS_TYPE *bus) {
  if (root == nullptr || root[0] == 0) return 0;
  HANDLE volume = nullptr;
  // A path has no drive letter to open, so its volume is looked up first and the disk under it
  // opened as /dev/NAME.
  if (root[0] == L'/') {
    const std::optional<dev::Volume> v = hostkit::device::volume_of_root(root);
    if (!v) return 0;
    if (v->disk.empty()) return 0;
    volume = open_device(L"/dev/" + hostkit::compat::from_utf8(v->disk));
  } else {
    // Only the first character counts: "E:\" and "E" both open "\\.\E:". If that volume lies on no
    // disk, the bus query below returns 0.
    const wchar_t name[] = {L'\\', L'\\', L'.', L'\\', root[0], L':', 0};
    volume = open_device(name);
  }
  if (volume == nullptr || volume == INVALID_HANDLE_VALUE) return 0;
  const int result = GetDiskBusTypeByHandle(volume, bus);
  CloseHandle(volume);
  return result;
}

int CPubFuncDevice::IsUsbDiskByVolmunRootName(LPCWSTR root) {
  _STORAGE_BUS_TYPE bus = BusTypeUnknown;
  // The result can be ignored because a failure leaves bus at BusTypeUnknown, which answers 0.
  GetDiskBusTypeByVolmunRootName(root, &bus);
  return bus == BusTypeUsb ? 1 : 0;
}

int CPubFuncDevice::IsRemoveableDiskByPhysicalID(UINT n) {
  HANDLE disk = GetDiskHandle(n);
  if (disk == nullptr) return 0;
  int removable = 0;
  _DISK_GEOMETRY geometry{};
  if (GetMideaBasicInfo(disk, &geometry)) {
    if (geometry.MediaType == kRemovableMedia) {
      removable = 1;
    } else if (geometry.MediaType == kFixedMedia) {
      // External USB hard disks usually report fixed media, so for those the bus decides. If the
      // bus query fails, the disk counts as not removable.
      _STORAGE_BUS_TYPE bus = BusTypeUnknown;
      removable = GetDiskBusTypeByHandle(disk, &bus) && bus == BusTypeUsb ? 1 : 0;
    }
  }
  CloseHandle(disk);
  return removable;
}

// The record stays filled for the caller, also when the answer is 0 because the disk is not
// removable.
int CPubFuncDevice::IsRemoveableDiskByPhysicalID(UINT n, PhysicalSysProperty *property) {
  if (!GetPhysicalSysPropertyByPhysicalID(n, property)) return 0;
  return IsRemoveableDiskByProperty(property);
}

// Returns MediaPresent rather than 1, so a removable drive with nothing in it, such as an empty
// card reader, gives 0.
int CPubFuncDevice::IsRemoveableDiskByProperty(PhysicalSysProperty *property) {
  if (property == nullptr) return 0;
  if (property->MediaType == kRemovableMedia) return property->MediaPresent;
  if (property->MediaType == kFixedMedia && property->BusType == kBusUsb) return property->MediaPresent;
  return 0;
}

int CPubFuncDevice::GetPhysicalSysPropertyByHandle(HANDLE disk, PhysicalSysProperty *property) {
  if (disk == nullptr || property == nullptr) return 0;
  _DISK_GEOMETRY geometry{};
  if (!GetMideaBasicInfo(disk, &geometry)) return 0;
  property->MediaType = geometry.MediaType;
  // A sector size of 0 is taken to mean that no medium is inserted.
  property->MediaPresent = geometry.BytesPerSector != 0 ? 1 : 0;
  _STORAGE_BUS_TYPE bus = BusTypeUnknown;
  // The media fields are already written here, so a result of 0 can leave the record partly
  // filled.
  if (!GetDiskBusTypeByHandle(disk, &bus)) return 0;
  property->BusType = bus;
  return 1;
}

int CPubFuncDevice::GetPhysicalSysPropertyByPhysicalID(UINT n, PhysicalSysProperty *property) {
  HANDLE disk = GetDiskHandle(n);
  if (disk == nullptr) return 0;
  // Set before the query, so the number is in the record even when the query then fails.
  if (property != nullptr) property->PhysicalID = n;
  const int result = GetPhysicalSysPropertyByHandle(disk, property);
  CloseHandle(disk);
  return result;
}

UINT CPubFuncDevice::GetCurentPhysicalsDeviceSysProperty(PhysicalSysProperty *properties, int onlyRemovable) {
  if (properties == nullptr) return 0;
  UINT count = 0;
  // At most 26 disks, so the caller's array of 26 records is never overrun.
  for (UINT n = 0; n < 26; ++n) {
    HANDLE disk = GetDiskHandle(n);
    if (disk == nullptr) continue;
    // Records are filled in place, and count moves on only for a disk that is kept, so the next
    // disk overwrites a rejected one. If disks 0 and 2 qualify but 1 does not, they end up in
    // records 0 and 1. Records from the returned count onwards may hold leftovers.
    PhysicalSysProperty &record = properties[count];
    record.PhysicalID = n;
    const int filled = GetPhysicalSysPropertyByHandle(disk, &record);
    CloseHandle(disk);
    if (filled && (!onlyRemovable || IsRemoveableDiskByProperty(&record))) ++count;
  }
  return count;
}

// n indexes the same backend list that open_device uses for "PhysicalDriveN", so both name the
// same disk as long as the list is unchanged.
std::string hostkit::devices::disk_name(UINT n) {
  const std::vector<std::string> disks = dev::current().disks();
  return n < disks.size() ? disks[n] : std::string();
}

// 0 stands for an unknown disk as well as for one whose geometry cannot be read.
unsigned long long hostkit::devices::disk_size(UINT n) {
  const std::string name = disk_name(n);
  if (name.empty()) return 0;
  const std::optional<dev::Geometry> g = dev::current().geometry(name);
  return g ? g->size_bytes : 0;
}
