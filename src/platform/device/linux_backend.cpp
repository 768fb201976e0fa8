/*
 * Answers the device questions from the running Linux system. The disk methods look up a disk's
 * facts on each call and translate them into Windows-style bus codes, identifiers, IDENTIFY data
 * and geometry. A disk's number is its position in list_disks, so the methods that take or return
 * a number must keep to that order. The volume lookup goes from a path to its mount, from the
 * mount to a block device, and from there down to the disk that holds the data. Failures come back
 * as nullopt or false, with a Windows error code where the interface asks for one.
 */
#include "platform/device/linux_backend.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <hostkit/compat/errors.h>

#include "platform/device/ata_identify.h"
#include "platform/device/device_ids.h"
#include "platform/device/sysfs.h"
#include "platform/device/sysfs_disks.h"
#include "platform/device/processor.h"
#include "platform/device/volume_probe.h"
#include "platform/files/drive_map.h"
#include "platform/files/file.h"
#include "platform/files/mount_table.h"
#include "platform/files/system_root.h"

namespace hostkit::platform::device {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string parent_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string device_node(const std::string &root, const std::string &name) { return root + "/dev/" + name; }

// The order of the tests matters: the sysfs path of a USB, SATA or SAS disk also contains a
// "/host" part, so the general SCSI test has to come last. 0 means that no known bus was
// recognised.
std::uint32_t bus_of(const DiskFacts &d) {
  const std::string &p = d.devpath;
  if (d.usb) return 7;                                                    // BusTypeUsb
  if (p.find("/nvme") != std::string::npos) return 0x11;                  // BusTypeNvme
  if (p.find("/ata") != std::string::npos) return 0x0B;                   // BusTypeSata
  if (p.find("/mmc") != std::string::npos) return 0x0C;                   // BusTypeSd
  if (p.find("/ieee1394") != std::string::npos || p.find("/fw") != std::string::npos) return 0x04;
  if (p.find("/end_device-") != std::string::npos || p.find("/sas_") != std::string::npos) return 0x0A;  // BusTypeSas
  if (p.find("/host") != std::string::npos || p.find("/virtio") != std::string::npos) return 0x01;      // BusTypeScsi
  return 0;
}

StorageIds ids_of(const DiskFacts &d) {
  StorageIds ids;
  ids.enumerator = d.usb ? "USBSTOR" : "SCSI";
  ids.vendor = clean_id_part(d.vendor, kVendorIdLength);
  ids.product = clean_id_part(d.model, kProductIdLength);
  ids.revision = clean_id_part(d.firmware, kRevisionLength);
  const std::optional<std::string> serial = d.usb ? clean_serial(d.serial) : std::nullopt;
  // A USB device is named by its serial; other disks, and USB devices without a usable serial, by
  // their location (the USB device's, so that the units of one device stay together).
  const std::string base = serial ? *serial : location_instance(d.usb ? d.usb_devpath : d.devpath);
  // The unit number is added after either kind of name. Serial "ABC123" on unit 0 gives
  // "ABC123&0", while a location name, which already ends in "&0", gives "7&xxxxxxxx&0&0".
  ids.instance = base + "&" + std::to_string(d.lun);
  return ids;
}

// IDENTIFY data of a disk: the drive's own answer, else built from what the system knows of it.
// USB disks do not answer, as the USB storage stack does not pass the command on.
std::optional<IdentifyData> identify_disk(const std::string &root, const DiskFacts &d, std::uint8_t command) {
  if (d.usb) return std::nullopt;
  if (std::optional<IdentifyData> real = ata_pass_through_identify(device_node(root, d.name), command)) return real;
  // Only IDENTIFY DEVICE data can be built from known facts; a packet device request that the
  // drive did not answer stays unanswered.
  if (command != 0xEC) return std::nullopt;
  if (d.serial.empty() && d.model.empty()) return std::nullopt;
  DriveFacts facts;
  facts.serial = d.serial;
  facts.firmware = d.firmware;
  facts.model = d.model;
  // For an ATA disk udev's ata_id has read the drive's own IDENTIFY data: its model (40
  // characters) and firmware (8) are the drive's, where sysfs holds the 16 and 4 characters of the
  // SCSI translation. Taking them keeps the built data equal to what the drive itself answers.
  if (const auto ata = d.udev.find("ID_ATA"); ata != d.udev.end() && ata->second == "1") {
    if (const auto model = d.udev.find("ID_MODEL_ENC"); model != d.udev.end() && !model->second.empty())
      facts.model = decode_udev_escapes(model->second);
    if (const auto revision = d.udev.find("ID_REVISION"); revision != d.udev.end() && !revision->second.empty())
      facts.firmware = revision->second;
  }
  facts.logical_block_size = d.logical_block_size;
  // size_512 counts 512-byte units whatever the disk's own sector size is, while IDENTIFY data
  // counts logical sectors: 8,000,000 units on a disk with 4096-byte sectors are 1,000,000
  // sectors.
  facts.sectors = d.size_512 * 512 / d.logical_block_size;
  facts.removable = d.removable;
  return build_identify(facts);
}

// The mount that holds an absolute, normalised path: the longest mount point that is the path or
// one of its parents, the last of several at the same place.
const files::Mount *mount_holding(const std::vector<files::Mount> &mounts, std::string_view path) {
  const files::Mount *best = nullptr;
  for (const files::Mount &m : mounts) {
    std::string_view mp = m.mount_point;
    while (mp.size() > 1 && mp.back() == '/') mp.remove_suffix(1);
    // The character after the prefix must be a slash or the end of the path, otherwise a mount at
    // "/mnt/usb" would also claim "/mnt/usb2". The root mount is handled apart because its only
    // character is already that slash.
    const bool holds = mp == "/" ? (!path.empty() && path[0] == '/')
                                 : path.substr(0, mp.size()) == mp && (path.size() == mp.size() || path[mp.size()] == '/');
    // ">=" lets a later mount at the same place win, as it covers the earlier one. The result
    // points into the caller's vector and is valid only as long as that vector is.
    if (holds && (best == nullptr || mp.size() >= best->mount_point.size())) best = &m;
  }
  return best;
}

std::string root() { return files::system_root(); }

constexpr std::string_view kRemoteTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph",
                                             "glusterfs", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2", "davfs"};

}  // namespace

std::vector<std::string> LinuxBackend::disks() { return list_disks(root()); }

bool LinuxBackend::open_disk(const std::string &disk, DWORD &error) {
  // Finding the disk's facts is what counts as opening it; this method does not open the device
  // node, and error is left as it was on success.
  if (read_disk(root(), disk)) return true;
  error = ERROR_FILE_NOT_FOUND;
  return false;
}

std::optional<DriveVersion> LinuxBackend::drive_version(const std::string &disk, DWORD &error) {
  const std::string r = root();
  const std::optional<DiskFacts> d = read_disk(r, disk);
  if (!d) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  // The identify answer serves only as a test here. Data built from known facts passes as well,
  // whereas a USB disk always fails with ERROR_INVALID_FUNCTION.
  if (!identify_disk(r, *d, 0xEC)) {
    error = ERROR_INVALID_FUNCTION;
    return std::nullopt;
  }
  DriveVersion v;
  v.device_map = 0x01;  // one ATA device, no ATAPI device
  v.capabilities = 0x07;  // ATA IDENTIFY, ATAPI IDENTIFY, SMART commands
  return v;
}

std::optional<IdentifyData> LinuxBackend::identify(const std::string &disk, std::uint8_t command) {
  const std::string r = root();
  const std::optional<DiskFacts> d = read_disk(r, disk);
  return d ? identify_disk(r, *d, command) : std::nullopt;
}

std::optional<Geometry> LinuxBackend::geometry(const std::string &disk) {
  const std::optional<DiskFacts> d = read_disk(root(), disk);
  if (!d) return std::nullopt;
  Geometry g;
  g.media_type = d->removable ? 11 : 12;
  // With no medium the size is 0, and the result still carries the media type, with the sector
  // size and all counts left at 0.
  if (d->size_512 > 0) {
    g.bytes_per_sector = d->logical_block_size;
    g.tracks_per_cylinder = 255;
    g.sectors_per_track = 63;
    // Cylinders follow from the customary 255 heads and 63 sectors, rounded down: 1,000,000,000
    // sectors of 512 bytes make 62,247 cylinders and leave 1,945 sectors over. That is why
    // size_bytes is given separately and must not be computed from the cylinders.
    g.cylinders = static_cast<std::int64_t>(d->size_512 * 512 / (255ull * 63ull * d->logical_block_size));
    g.size_bytes = d->size_512 * 512;
  }
  return g;
}

std::optional<std::uint32_t> LinuxBackend::bus_type(const std::string &disk) {
  const std::optional<DiskFacts> d = read_disk(root(), disk);
  if (!d) return std::nullopt;
  return bus_of(*d);
}

std::optional<std::vector<DiskInterface>> LinuxBackend::disk_interfaces() {
  const std::string r = root();
  // A missing /sys/block means that disks cannot be listed, which callers can tell from an empty
  // list.
  if (!exists(r + "/sys/block")) return std::nullopt;
  std::vector<DiskInterface> interfaces;
  const std::vector<std::string> names = list_disks(r);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<DiskFacts> d = read_disk(r, names[i]);
    if (!d) continue;
    const StorageIds ids = ids_of(*d);
    DiskInterface di;
    di.path = interface_path(ids);
    di.instance_id = instance_id(ids);
    // The number is the position in names, not in interfaces, so a disk skipped above does not
    // shift the numbers of those after it.
    di.device_number = static_cast<std::uint32_t>(i);
    // Whether the caller may open the disk for reading and writing, without opening it (closing a
    // block device opened for writing makes udev probe it again).
    di.openable = ::access(device_node(r, d->name).c_str(), R_OK | W_OK) == 0;
    interfaces.push_back(std::move(di));
  }
  return interfaces;
}

std::optional<std::string> LinuxBackend::disk_enum_value(unsigned index) {
  const std::string r = root();
  const std::vector<std::string> names = list_disks(r);
  if (index >= names.size()) return std::nullopt;
  const std::optional<DiskFacts> d = read_disk(r, names[index]);
  if (!d) return std::nullopt;
  std::string value = enum_value(ids_of(*d));
  // The terminating zero is part of the value, so size() counts it.
  value.push_back('\0');
  return value;
}

std::optional<std::string> LinuxBackend::drive_root(wchar_t letter) { return files::drive_folder(letter); }

std::optional<Volume> LinuxBackend::volume(const std::string &path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string where = std::filesystem::path(path).lexically_normal().string();
  // A path that cannot be resolved, such as a file not yet written, keeps its normalised text and
  // is matched to a mount by that.
  if (std::optional<std::string> real = resolved(where)) where = *real;
  while (where.size() > 1 && where.back() == '/') where.pop_back();

  const std::string r = root();
  const std::vector<files::Mount> mounts = files::read_mount_table();
  const files::Mount *m = mount_holding(mounts, where);
  if (m == nullptr) return std::nullopt;

  Volume v;
  v.mount_point = m->mount_point;
  v.fs_type = m->fs_type;
  std::string dev = std::to_string(m->major) + ":" + std::to_string(m->minor);
  // Major number 0 marks a mount without a block device of its own, so there is nothing to look up
  // by number.
  std::optional<std::string> dir = m->major != 0 ? block_device_dir(r, dev) : std::nullopt;
  // File systems with anonymous device numbers (btrfs) are found through the source's name.
  if (!dir && m->source.rfind("/dev/", 0) == 0 && m->source.find("/..") == std::string::npos) {
    dir = resolved(r + "/sys/class/block/" + base_name(m->source));
    // The udev record is looked up by device number further down, so the anonymous number is
    // replaced by that of the block device found.
    if (dir) dev = read_attribute(*dir + "/dev").value_or(dev);
  }

  bool removable = false, optical = false;
  if (dir) {
    optical = starts_with(base_name(*dir), "sr");
    // Down through device-mapper and md layers to the devices that hold the data.
    std::set<std::string> leaves;
    std::vector<std::string> todo{*dir};
    // The guard bounds the walk to 64 devices. A device without slaves is a leaf, and the set
    // keeps a leaf reached through two layers from counting twice.
    for (int guard = 0; !todo.empty() && guard < 64; ++guard) {
      const std::string d = todo.back();
      todo.pop_back();
      const std::vector<std::string> slaves = folder_names(d + "/slaves");
      if (slaves.empty()) {
        leaves.insert(d);
        continue;
      }
      for (const std::string &s : slaves)
        if (std::optional<std::string> sd = resolved(d + "/slaves/" + s)) todo.push_back(*sd);
    }
    std::set<std::string> disks_held;
    std::uint32_t partition = 0;
    for (const std::string &leaf : leaves) {
      // A partition's folder lies inside its disk's folder: a leaf ".../sda/sda2" whose partition
      // attribute is 2 gives disk "sda" and partition 2. A leaf without that attribute is a whole
      // disk.
      if (std::optional<std::uint64_t> number = read_number(leaf + "/partition")) {
        disks_held.insert(base_name(parent_of(leaf)));
        partition = static_cast<std::uint32_t>(*number);
      } else {
        disks_held.insert(base_name(leaf));
      }
    }
    // A volume spread over several disks, such as an array on sda1 and sdb1, names no disk and
    // does not count as removable.
    if (disks_held.size() == 1) {
      const std::string disk = *disks_held.begin();
      if (std::optional<DiskFacts> facts = read_disk(r, disk)) {
        v.disk = disk;
        // Two partitions of one disk still name that disk, but with partition 0, since neither of
        // them alone holds the volume.
        v.partition = leaves.size() == 1 ? partition : 0;
        removable = facts->removable;
      }
    }
    // This reads the record of the mounted device itself, not of the leaves, because the file
    // system lies on the top layer.
    const UdevProperties udev = read_udev_record(r, dev);
    if (const auto it = udev.find("ID_FS_UUID"); it != udev.end()) v.uuid = it->second;
    if (v.uuid.empty()) {
      const std::optional<std::string> uevent = files::read_small_file(*dir + "/uevent", 64 * 1024);
      const std::size_t at = uevent ? uevent->find("DEVNAME=") : std::string::npos;
      if (at != std::string::npos) {
        // The name runs from after the 8 characters of "DEVNAME=" to the end of the line, so
        // "DEVNAME=sda1" gives "sda1".
        const std::string devname = uevent->substr(at + 8, uevent->find('\n', at) - at - 8);
        if (!devname.empty() && devname.find("..") == std::string::npos) v.uuid = probe_volume_uuid(r + "/dev/" + devname);
      }
    }
  }

  bool remote = false;
  for (std::string_view t : kRemoteTypes) remote = remote || m->fs_type == t;
  // The first match decides. An ISO image mounted from a loop device therefore counts as a CD-ROM
  // by its file system type, although its device name does not begin with "sr".
  if (remote) v.drive_type = kDriveRemote;
  else if (m->fs_type == "tmpfs" || m->fs_type == "ramfs") v.drive_type = kDriveRamdisk;
  else if (optical || m->fs_type == "iso9660" || m->fs_type == "udf") v.drive_type = kDriveCdrom;
  else if (removable) v.drive_type = kDriveRemovable;
  else v.drive_type = kDriveFixed;
  return v;
}

std::optional<Space> LinuxBackend::space(const std::string &path) {
  struct statvfs st{};
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  Space s;
  // The block counts are in units of f_frsize, not f_bsize. Widening before the multiplication
  // keeps the product in 64 bits where the count type is narrower.
  s.available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  s.free = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
  s.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  return s;
}

std::optional<CpuidRegs> LinuxBackend::cpuid(std::uint32_t leaf) { return processor_id(leaf); }

}  // namespace hostkit::platform::device
