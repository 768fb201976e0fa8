#pragma once
// The device seam: the raw answers that the disk, USB, processor and drive functions turn into
// their results. Everything above it (serial conversion, joining, removability, the loops and
// their bounds, the USB list parses, the box grouping, the drive listing) is written once against
// this interface; the Linux backend answers from sysfs, udev's database, /proc and the devices,
// the recorded backend from a fixture, so the rules can be checked on any machine.
//
// Disks are named by their kernel name ("sda"); their number is their index in disks().
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/types.h>

#include "platform/compat/replaceable.h"

namespace hostkit::platform::device {

using IdentifyData = std::array<std::uint8_t, 512>;

// The answer of the drive-version request (24 bytes on Windows).
struct DriveVersion {
  std::uint8_t version = 1;
  std::uint8_t revision = 1;
  std::uint8_t reserved = 0;
  std::uint8_t device_map = 0;  // bit n: ATA device n present; bit 4 + n: ATAPI device n
  std::uint32_t capabilities = 0;
};

struct Geometry {
  std::int64_t cylinders = 0;
  std::uint32_t media_type = 0;  // 11 removable, 12 fixed
  std::uint32_t tracks_per_cylinder = 0;
  std::uint32_t sectors_per_track = 0;
  std::uint32_t bytes_per_sector = 0;  // 0 when no medium is present
  std::uint64_t size_bytes = 0;        // the whole disk (what the length query answers)
};

// One disk device interface, as the device-setup interface lists them.
struct DiskInterface {
  std::string path;            // "\\?\usbstor#disk&ven_v&prod_p&rev_r#serial&0#{53f56307-...}"
  std::uint32_t flags = 1;     // 1: active
  bool openable = true;        // the path opens with read and write access
  std::optional<std::uint32_t> device_number;  // the disk number, when the disk answers
  std::string instance_id;     // "USBSTOR\DISK&VEN_V&PROD_P&REV_R\SERIAL&0"
};

// Drive types of GetDriveTypeW.
enum DriveType : std::uint32_t {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

// A mounted volume.
struct Volume {
  std::string mount_point;     // where it is mounted
  std::string disk;            // the physical disk that holds it, empty when none (tmpfs, network)
  std::uint32_t partition = 0; // 1-based partition number on that disk, 0 for the whole disk
  std::uint32_t drive_type = kDriveFixed;
  std::string fs_type;         // "ext4", "vfat", ...
  std::string uuid;            // the file system's UUID text ("ABCD-1234", "0123456789ABCDEF", ...)
};

// Space of a mounted file system, in bytes.
struct Space {
  std::uint64_t available = 0;  // usable by the caller (f_bavail)
  std::uint64_t free = 0;       // free on the volume, reserved blocks included (f_bfree)
  std::uint64_t total = 0;
};

struct CpuidRegs {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // --- physical disks ---
  virtual std::vector<std::string> disks() = 0;
  // True when the disk can be opened; otherwise error gets the Windows code (2: no such disk).
  virtual bool open_disk(const std::string &disk, DWORD &error) = 0;
  // The drive-version request; nullopt when it fails (error says why).
  virtual std::optional<DriveVersion> drive_version(const std::string &disk, DWORD &error) = 0;
  // IDENTIFY DEVICE (0xEC) or IDENTIFY PACKET DEVICE (0xA1); nullopt when the disk does not answer.
  virtual std::optional<IdentifyData> identify(const std::string &disk, std::uint8_t command) = 0;
  virtual std::optional<Geometry> geometry(const std::string &disk) = 0;
  virtual std::optional<std::uint32_t> bus_type(const std::string &disk) = 0;

  // --- USB storage ---
  // The disk device interfaces that are present; nullopt when they cannot be listed.
  virtual std::optional<std::vector<DiskInterface>> disk_interfaces() = 0;
  // Value "index" of the disk driver's enumeration record (SYSTEM\CurrentControlSet\Services\Disk
  // \Enum): the 8-bit text with its terminating zero, as the registry holds it; nullopt when there
  // is no such value.
  virtual std::optional<std::string> disk_enum_value(unsigned index) = 0;

  // --- drives and volumes ---
  // The folder that a drive letter stands for, nullopt when the letter has no drive.
  virtual std::optional<std::string> drive_root(wchar_t letter) = 0;
  // The volume mounted at or above an absolute path (one that does not exist yet, such as a file
  // about to be written, names the mount that would hold it); nullopt when no mount holds it.
  virtual std::optional<Volume> volume(const std::string &path) = 0;
  virtual std::optional<Space> space(const std::string &path) = 0;

  // --- processor ---
  // The identification instruction for a leaf; nullopt on processors without it.
  virtual std::optional<CpuidRegs> cpuid(std::uint32_t leaf) = 0;
};

// The backend in force: the Linux one unless a ScopedBackend replaced it.
Backend &current();

// Replaces the backend for its lifetime (tests). Not nestable across threads: install it before
// starting threads that use the device functions.
using ScopedBackend = hostkit::compat::Replaceable<Backend>::Scoped;

}  // namespace hostkit::platform::device
