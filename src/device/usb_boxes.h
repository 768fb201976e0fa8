#pragma once
// Grouping the USB disks of one device (the slots of a card reader, the units of a multi-disk
// enclosure) into boxes of _UsbDiskBoxInfor.
#include <string>
#include <vector>

#include <hostkit/device.h>

#include "platform/device/backend.h"

namespace hostkit::device {

// At most this many USB disk paths are collected.
constexpr std::size_t kMaxUsbDiskPaths = 16;

// The paths that QueryUsbDiksBoxInfor groups: active interfaces whose lower-case path holds
// "?\usbstor" and that open for reading and writing, in interface order, at most 16.
std::vector<std::wstring> usb_disk_paths(const std::vector<platform::device::DiskInterface> &interfaces);

// Fills BoxCount, DiskCount and the slots of the record from the paths, in order. Two paths share
// a box when the text between their first and second "#" and the text between their second and
// third "#" (without its last "&" part, the logical unit) are equal; a box holds at most four.
void group_into_boxes(std::vector<std::wstring> paths, _UsbDiskBoxInfor &info);

// Clears a slot and copies the path into it, cut to 255 UTF-16 units.
void write_slot(char16_t (&slot)[256], const std::wstring &path);

}  // namespace hostkit::device
