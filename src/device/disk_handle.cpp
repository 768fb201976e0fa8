/*
 * Turns device names into handles and root texts into folders and volumes. open_device recognises
 * three forms of name, a /dev/ path, a drive letter and a disk number, and ends either in
 * publish_disk or in fail, which sets the last error and returns null. A disk number is looked up
 * once in the backend's current list; from then on the handle's object holds the kernel name. Root
 * texts pass through folder_of_root, whose folder volume_of_root hands to the backend.
 */
#include "device/disk_handle.h"

#include <cwctype>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/format.h>
#include <hostkit/compat/utf.h>

namespace hostkit::device {

namespace dev = platform::device;

std::wstring physical_drive_name(int n) { return compat::format_w(L"\\\\.\\PhysicalDrive%d", n); }

std::wstring physical_drive_upper_name(long long n) {
  // The final 0 is removed before the number is appended, so 12 gives PHYSICALDRIVE12 and not
  // PHYSICALDRIVE012.
  std::wstring name = L"\\\\.\\PHYSICALDRIVE0";
  name.pop_back();
  return name + std::to_wstring(n);
}

namespace {

bool iequal_prefix(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(prefix[i]))) return false;
  return true;
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE publish_disk(std::string disk, bool volume) {
  auto *object = new DiskObject;
  object->disk = std::move(disk);
  object->volume = volume;
  return platform::sync::publish(object);
}

HANDLE open_disk_named(const std::string &disk) {
  // The error reported if the backend refuses the disk without setting a code of its own.
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (!dev::current().open_disk(disk, error)) return fail(error);
  return publish_disk(disk, false);
}

}  // namespace

HANDLE open_device(std::wstring_view name) {
  dev::Backend &backend = dev::current();
  if (iequal_prefix(name, L"/dev/")) {
    const std::string disk = compat::to_utf8(name.substr(5));
    // Only the "/dev/" prefix ignores case. The rest must equal a listed disk name exactly, so a
    // partition name is refused unless the backend lists it as a disk.
    for (const std::string &d : backend.disks())
      if (d == disk) return open_disk_named(d);
    return fail(ERROR_FILE_NOT_FOUND);
  }
  if (!iequal_prefix(name, L"\\\\.\\")) return fail(ERROR_FILE_NOT_FOUND);
  const std::wstring_view rest = name.substr(4);
  if (rest.size() == 2 && rest[1] == L':') {
    const std::wstring root{rest[0], L':', L'\\'};
    const std::optional<dev::Volume> volume = volume_of_root(root.c_str());
    if (!volume) return fail(ERROR_FILE_NOT_FOUND);
    // A volume is published without the open_disk check that disks go through, and its disk name
    // may be empty.
    return publish_disk(volume->disk, true);
  }
  if (!iequal_prefix(rest, L"PhysicalDrive")) return fail(ERROR_FILE_NOT_FOUND);
  const std::wstring_view digits = rest.substr(13);
  // At most nine digits, so n stays below 1000000000 and cannot overflow. Leading zeros are
  // accepted: "007" is disk 7.
  if (digits.empty() || digits.size() > 9) return fail(ERROR_FILE_NOT_FOUND);
  std::size_t n = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return fail(ERROR_FILE_NOT_FOUND);
    n = n * 10 + static_cast<std::size_t>(c - L'0');
  }
  const std::vector<std::string> disks = backend.disks();
  if (n >= disks.size()) return fail(ERROR_FILE_NOT_FOUND);
  return open_disk_named(disks[n]);
}

platform::sync::Ref<DiskObject> lookup_disk(HANDLE handle) { return platform::sync::lookup_as<DiskObject>(handle); }

int handle_number(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

std::optional<std::string> folder_of_root(const wchar_t *root) {
  if (root == nullptr || root[0] == 0) return std::nullopt;
  if (root[0] == L'/') return compat::to_native_path(root);
  return dev::current().drive_root(root[0]);
}

std::optional<dev::Volume> volume_of_root(const wchar_t *root) {
  const std::optional<std::string> folder = folder_of_root(root);
  if (!folder) return std::nullopt;
  return dev::current().volume(*folder);
}

}  // namespace hostkit::device

namespace hostkit::device {

std::uint32_t drive_type_of_root(const wchar_t *root) {
  const std::optional<dev::Volume> volume = volume_of_root(root);
  return volume ? volume->drive_type : dev::kDriveNoRootDir;
}

}  // namespace hostkit::device
