// USB disk boxes.
#include "device/usb_boxes.h"

#include <memory>

#include <hostkit/compat/utf.h>
#include <hostkit/text.h>

namespace hostkit::device {
namespace {

// Folds only A to Z, so the result doesn't depend on the locale; that is enough for finding an
// ASCII marker.
std::wstring lower_ascii(std::wstring s) {
  for (wchar_t &c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// The text between the first and the second "#".
CString device_part(const CString &path) {
  return CPubFuncString::Lrchar(CPubFuncString::Lrchar(path, L"#", 1, 0), L"#", 1, 1);
}

// The text between the second and the third "#", cut before its last "&".
CString unit_part(const CString &path) {
  // For "...#disk&ven_a#123&1#{...}" this leaves "123&1#{...}", and the next line cuts that to
  // "123", so units 0 and 1 of one device compare equal.
  const CString after_second = CPubFuncString::Lrchar(CPubFuncString::Lrchar(path, L"#", 1, 0), L"#", 1, 0);
  return CPubFuncString::Lrchar(CPubFuncString::Lrchar(after_second, L"#", 1, 1), L"&", 0, 1);
}

}  // namespace

std::vector<std::wstring> usb_disk_paths(const std::vector<platform::device::DiskInterface> &interfaces) {
  std::vector<std::wstring> paths;
  for (const platform::device::DiskInterface &i : interfaces) {
    // Tested before each interface, so skipped interfaces don't use up the limit.
    if (paths.size() >= kMaxUsbDiskPaths) break;
    if (i.flags != 1) continue;
    const std::wstring path = compat::from_utf8(i.path);
    // The lower-case copy serves the search alone; the path is kept in its own spelling.
    if (lower_ascii(path).find(L"?\\usbstor") == std::wstring::npos || !i.openable) continue;
    paths.push_back(path);
  }
  return paths;
}

void write_slot(char16_t (&slot)[256], const std::wstring &path) {
  // Converted before measuring, since a character above U+FFFF takes two of the slot's units.
  std::u16string units = compat::to_utf16(path);
  if (units.size() > 255) {
    units.resize(255);
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();  // no half of a pair
  }
  // Zeroing all 256 units ends the text and removes the tail of a longer, earlier path.
  std::fill(std::begin(slot), std::end(slot), u'\0');
  std::copy(units.begin(), units.end(), slot);
}

// Takes the paths by value because grouping erases from them. Slots and counts that aren't filled
// keep their old contents, so readers must go by BoxCount and DiskCount.
void group_into_boxes(std::vector<std::wstring> paths, _UsbDiskBoxInfor &info) {
  if (paths.size() > kMaxUsbDiskPaths) paths.resize(kMaxUsbDiskPaths);
  if (paths.empty()) {
    info.BoxCount = 0;
    return;
  }
  if (paths.size() == 1) {
    info.BoxCount = 1;
    info.DiskCount[0] = 1;
    write_slot(info.DevicePath[0][0], paths[0]);
    return;
  }
  info.BoxCount = 0;
  // Matches are erased from the list, so each head is a path without a box. With five paths of one
  // device, the first takes three more into box 0 and the fifth opens box 1.
  for (std::size_t head = 0; head < paths.size() && info.BoxCount < 16; ++head) {
    const std::uint32_t box = info.BoxCount;
    const CString head_path(paths[head].c_str());
    const CString head_device = device_part(head_path), head_unit = unit_part(head_path);
    std::uint32_t matches = 0;
    for (std::size_t i = head + 1; i < paths.size() && matches < 3;) {
      const CString path(paths[i].c_str());
      if (device_part(path) == head_device && unit_part(path) == head_unit) {
        ++matches;
        write_slot(info.DevicePath[box][matches], paths[i]);
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));  // the next path moves into its place
      } else {
        ++i;
      }
    }
    // The head has slot 0; its matches were numbered from 1 and lie in slots 1 to 3.
    write_slot(info.DevicePath[box][0], paths[head]);
    info.DiskCount[box] = 1 + matches;
    ++info.BoxCount;
  }
}

}  // namespace hostkit::device

int CPubFuncDevice::QueryUsbDiksBoxInfor(_UsbDiskBoxInfor *info) {
  if (info == nullptr) return 0;
  const std::optional<std::vector<hostkit::platform::device::DiskInterface>> interfaces =
      hostkit::platform::device::current().disk_interfaces();
  // On failure the record is left untouched. A machine without USB disks still gives 1, with
  // BoxCount 0.
  if (!interfaces) return 0;
  hostkit::device::group_into_boxes(hostkit::device::usb_disk_paths(*interfaces), *info);
  return 1;
}

int CPubFuncDevice::FindUsbDiskBoxNumber(ULONG *count) {
  // Kept off the stack: 16 boxes of four 512-byte slots come to 32 KB.
  auto record = std::make_unique<_UsbDiskBoxInfor>();
  const int result = QueryUsbDiksBoxInfor(record.get());
  if (result && count != nullptr) *count = record->BoxCount;
  return result;
}
