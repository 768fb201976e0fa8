#pragma once
// The physical disks of a machine as sysfs and udev's database describe them, under a root
// prefix: whole block devices in <root>/sys/block that are not virtual (loop, ram, zram, dm, md,
// nbd live under /devices/virtual; the disks of NVMe subsystems there are physical) and not
// optical, floppy or flash-translation devices or eMMC hardware partitions, in kernel name order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/udev_database.h"

namespace hostkit::platform::device {

struct DiskFacts {
  std::string name;        // "sda"
  std::string dir;         // its sysfs folder, links resolved
  std::string devpath;     // that folder below <root>/sys ("/devices/pci0000:00/.../block/sda")
  std::string dev;         // "8:0"
  bool removable = false;  // the block device's "removable" attribute
  std::uint64_t size_512 = 0;               // size in 512-byte units (0: no medium)
  std::uint32_t logical_block_size = 512;
  bool usb = false;        // on a USB path
  std::string usb_devpath; // the USB device (the folder with idVendor), below <root>/sys
  std::uint32_t lun = 0;   // SCSI logical unit, 0 when the disk is not a SCSI device
  std::string serial, model, firmware, vendor;  // as the disk reports them (raw, not cleaned)
  UdevProperties udev;
};

// Names of the physical disks in order (disk number = index).
std::vector<std::string> list_disks(const std::string &root);
// What is known of one of them; nullopt when it is not there (or not a physical disk).
std::optional<DiskFacts> read_disk(const std::string &root, const std::string &name);
// The sysfs folder of block device "major:minor" (a disk or a partition), links resolved.
std::optional<std::string> block_device_dir(const std::string &root, const std::string &dev);

// The serial of a SCSI unit serial number page (VPD page 0x80, as sysfs's vpd_pg80 holds what the
// device sent): page code 0x80 in byte 1, the length in bytes 2 and 3 (big-endian), the serial
// after the 4 header bytes, cut to what the page holds, without surrounding spaces and trailing
// zero bytes; empty for anything that is not such a page.
std::string serial_from_vpd_page(std::string_view page);
// The logical unit of a SCSI device folder name "host:channel:target:lun"; 0 for a name of any
// other form or a unit number beyond 32 bits.
std::uint32_t lun_from_scsi_address(std::string_view name);

}  // namespace hostkit::platform::device
