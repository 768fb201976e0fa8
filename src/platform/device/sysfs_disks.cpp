/*
 * Finds the physical disks below a root prefix and gathers the facts about one of them. list_disks
 * and read_disk both reject names by prefix, resolve the link in sys/block and then reject virtual
 * devices by the resolved path. read_disk goes on to combine sysfs attributes with the udev
 * record, which it can find only after reading the device number. Nothing is cached, so each call
 * sees the machine as it is at that moment.
 */
#include "platform/device/sysfs_disks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/device/sysfs.h"
#include "platform/files/file.h"

namespace hostkit::platform::device {
namespace {

// Matched at the start of the name, so "md" covers "md127", while "ram" does not cover "zram0" and
// zram needs its own entry.
constexpr std::array<std::string_view, 9> kNotPhysical = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd", "mtdblock"};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An eMMC chip shows its hardware partitions (boot areas, RPMB, general-purpose areas) as block
// devices of their own beside the disk ("mmcblk0boot0"); they are parts of one disk, not disks.
bool emmc_hardware_partition(std::string_view name) {
  if (!starts_with(name, "mmcblk")) return false;
  std::size_t i = 6;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  const std::string_view rest = name.substr(i);
  // At least one digit must follow "mmcblk". "mmcblk0" leaves an empty rest and stays a disk;
  // "mmcblk0boot0" leaves "boot0" and is dropped.
  return i > 6 && (starts_with(rest, "boot") || starts_with(rest, "rpmb") || starts_with(rest, "gp"));
}

bool excluded_name(std::string_view name) {
  for (std::string_view p : kNotPhysical)
    if (starts_with(name, p)) return true;
  return emmc_hardware_partition(name);
}

// Virtual block devices (loop, ram, device mapper, md, ...) live under /devices/virtual. So does
// the disk of a namespace of a multi-controller NVMe subsystem (its controllers' paths are hidden
// block devices), which is a physical disk.
bool virtual_device(const std::string &dir, const std::string &sys) {
  return starts_with(dir, sys + "/devices/virtual/") && !starts_with(dir, sys + "/devices/virtual/nvme-subsystem/");
}

std::string parent_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Disk folders are compared with this path by prefix after their links are resolved, so it has to
// be resolved as well; with a link in the root prefix the two would otherwise not match.
std::string sys_root(const std::string &root) {
  const std::optional<std::string> r = resolved(root + "/sys");
  return r ? *r : root + "/sys";
}

// The keys are in order of preference, and an empty value counts as missing, so the next key gets
// its turn.
std::string first_of(const UdevProperties &udev, std::initializer_list<const char *> keys, bool decode = false) {
  for (const char *key : keys) {
    const auto it = udev.find(key);
    if (it != udev.end() && !it->second.empty()) return decode ? decode_udev_escapes(it->second) : it->second;
  }
  return {};
}

std::string first_attribute(std::initializer_list<std::string> paths) {
  for (const std::string &p : paths)
    if (std::optional<std::string> v = read_attribute(p); v && !v->empty()) return *v;
  return {};
}

// The unit serial number page of a device folder, as the device sent it.
std::string vpd_serial(const std::string &path) {
  // Read as raw bytes: the header of a page with length 0 ends in zero bytes, which read_attribute
  // would trim away.
  const std::optional<std::string> page = files::read_small_file(path, 4096);
  return page ? serial_from_vpd_page(*page) : std::string();
}

std::uint32_t scsi_lun(const std::string &device_dir) {
  // The link leads to a folder named by its SCSI address, so a path ending in "/2:0:0:1" gives
  // unit 1.
  const std::optional<std::string> dev = resolved(device_dir);
  return dev ? lun_from_scsi_address(std::string_view(*dev).substr(dev->rfind('/') + 1)) : 0;
}

}  // namespace

std::string serial_from_vpd_page(std::string_view page) {
  // char may be signed, in which case byte 0x80 would be -128 and never equal 0x80 without the
  // cast.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  // Length bytes 0x01 and 0x04 give 256 + 4 = 260. substr then cuts a length that runs past the
  // page, and its start of 4 is valid because of the size check above.
  const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) | static_cast<unsigned char>(page[3]);
  std::string_view serial = page.substr(4, length);
  while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\0')) serial.remove_suffix(1);
  while (!serial.empty() && serial.front() == ' ') serial.remove_prefix(1);
  return std::string(serial);
}

std::uint32_t lun_from_scsi_address(std::string_view name) {
  // Names without exactly three colons, such as "nvme0", are not SCSI addresses.
  if (std::count(name.begin(), name.end(), ':') != 3) return 0;
  const std::string_view lun = name.substr(name.rfind(':') + 1);
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(lun.data(), lun.data() + lun.size(), value);
  return ec == std::errc() && ptr == lun.data() + lun.size() ? value : 0;
}

std::vector<std::string> list_disks(const std::string &root) {
  std::vector<std::string> names;
  const std::string sys = sys_root(root);
  for (std::string &name : folder_names(root + "/sys/block")) {
    if (excluded_name(name)) continue;
    const std::optional<std::string> dir = resolved(root + "/sys/block/" + name);
    if (!dir || virtual_device(*dir, sys)) continue;
    // A missing attribute counts as not hidden.
    if (read_attribute(*dir + "/hidden").value_or("0") == "1") continue;  // a multipath path of another disk
    names.push_back(std::move(name));
  }
  // Folder order is arbitrary, and the position in this list serves as the disk number.
  std::sort(names.begin(), names.end(), disk_name_less);
  return names;
}

std::optional<std::string> block_device_dir(const std::string &root, const std::string &dev) {
  // The number must be a single path component; a slash would lead to some other folder.
  if (dev.empty() || dev.find('/') != std::string::npos) return std::nullopt;
  return resolved(root + "/sys/dev/block/" + dev);
}

std::optional<DiskFacts> read_disk(const std::string &root, const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos || excluded_name(name)) return std::nullopt;
  const std::string sys = sys_root(root);
  const std::optional<std::string> dir = resolved(root + "/sys/block/" + name);
  if (!dir || virtual_device(*dir, sys)) return std::nullopt;
  DiskFacts d;
  d.name = name;
  d.dir = *dir;
  // With sys "/sys", the folder "/sys/devices/x" becomes "/devices/x".
  d.devpath = starts_with(*dir, sys) ? dir->substr(sys.size()) : *dir;
  d.dev = read_attribute(*dir + "/dev").value_or("");
  d.removable = read_attribute(*dir + "/removable").value_or("0") == "1";
  d.size_512 = read_number(*dir + "/size").value_or(0);
  d.logical_block_size = static_cast<std::uint32_t>(read_number(*dir + "/queue/logical_block_size").value_or(512));
  // Together with the default above, this keeps the block size from ever being 0, whether the
  // attribute is missing, unreadable or zero.
  if (d.logical_block_size == 0) d.logical_block_size = 512;
  d.udev = read_udev_record(root, d.dev);

  // A disk on a USB path belongs to the USB device above it (the folder with idVendor).
  if (d.devpath.find("/usb") != std::string::npos) {
    // Climbs from the disk towards the sysfs root and stops at the nearest folder with both ids.
    // From ".../usb1/1-2/1-2:1.0/host6/..." that is ".../usb1/1-2", because the interface folder
    // "1-2:1.0" has no idVendor; going on would reach the hub above.
    for (std::string p = parent_of(*dir); p.size() > sys.size(); p = parent_of(p)) {
      if (exists(p + "/idVendor") && exists(p + "/idProduct")) {
        d.usb = true;
        d.usb_devpath = p.substr(sys.size());
        break;
      }
    }
  }
  const std::string device = *dir + "/device";
  d.lun = scsi_lun(device);
  // The order of sources decides which serial is reported when they differ. On USB the device's
  // own attribute comes before udev's value; elsewhere udev comes first, then the serial
  // attributes, and the VPD page only when all of these are empty.
  if (d.usb) {
    d.serial = first_attribute({sys + d.usb_devpath + "/serial"});
    if (d.serial.empty()) d.serial = first_of(d.udev, {"ID_SERIAL_SHORT"});
  } else {
    d.serial = first_of(d.udev, {"ID_SERIAL_SHORT"});
    if (d.serial.empty()) d.serial = first_attribute({device + "/serial", *dir + "/serial"});
    if (d.serial.empty()) d.serial = vpd_serial(device + "/vpd_pg80");
  }
  d.model = first_attribute({device + "/model"});
  // The encoded form is preferred because its escapes keep the original spaces; decoding is also
  // applied to the plain fallback.
  if (d.model.empty()) d.model = first_of(d.udev, {"ID_MODEL_ENC", "ID_MODEL"}, true);
  // SCSI devices name this attribute "rev", NVMe controllers "firmware_rev".
  d.firmware = first_attribute({device + "/rev", device + "/firmware_rev"});
  if (d.firmware.empty()) d.firmware = first_of(d.udev, {"ID_REVISION"});
  d.vendor = first_attribute({device + "/vendor"});
  if (d.vendor.empty()) d.vendor = first_of(d.udev, {"ID_VENDOR_ENC", "ID_VENDOR"}, true);
  return d;
}

}  // namespace hostkit::platform::device
