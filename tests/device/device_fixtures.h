#pragma once
// Fixtures of the device tests: recorded machines, raw IDENTIFY data, small sysfs trees, and the
// capture of what the library prints on standard output.
#include <cstdint>
#include <string>

#include "platform/device/recorded_backend.h"
#include "support/system_root.h"
#include "support/temp_dir.h"

namespace hostkit::test {

// IDENTIFY data whose serial field (words 10 to 19) holds the 20 characters exactly as given
// (spaces included), in the drive's byte order; other words zero.
platform::device::IdentifyData identify_with_serial(const std::string &twenty);

// A disk that answers the SMART requests with that serial field.
platform::device::RecordedDisk ata_disk(const std::string &name, const std::string &serial_field);

// A disk with a geometry and a bus, for the removability rules.
platform::device::RecordedDisk disk_with(const std::string &name, std::uint32_t media_type, std::uint32_t bytes_per_sector,
                                         std::uint32_t bus);

// A machine tree (SystemRoot) laid out like sysfs, udev's database, /dev and /proc, with helpers
// for disks; while it lives the setting system_root points at it, so the Linux backend and the
// drive map read it.
class DeviceTree {
 public:
  std::string root() const { return machine_.path().string(); }
  // A file at a machine path (parents made).
  void file(const std::string &path, const std::string &content) { machine_.write(path, content); }
  // A symbolic link at a machine path pointing to target (as given, usually relative).
  void link(const std::string &path, const std::string &target) { machine_.link(path, target); }
  // A whole disk at devpath (below /sys, ending in /block/NAME), with its /sys/block and
  // /sys/dev/block links, and its "device" link to the folder above "block" when there is one.
  void disk(const std::string &devpath, const std::string &dev, std::uint64_t size_512, bool removable,
            std::uint32_t logical_block_size = 512);
  // A partition NAME of the disk at disk_devpath.
  void partition(const std::string &disk_devpath, const std::string &name, const std::string &dev, int number);
  // udev's record of block device "major:minor".
  void udev(const std::string &dev, const std::string &record);

 private:
  SystemRoot machine_;
};

// Captures what is written to file descriptor 1 (standard output) during its life.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  // Ends the capture and gives what was written.
  std::string finish();

 private:
  TempDir dir_;
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
  bool done_ = false;
};

}  // namespace hostkit::test
