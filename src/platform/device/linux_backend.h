#pragma once
// The device backend of this machine: sysfs, udev's database (/run/udev/data), /proc and the block
// device nodes (/dev), all under the root prefix of platform/files/system_root.h (the setting
// system_root, empty for the machine itself), the drive map for letters, statvfs for space and the
// processor's identification instruction.
#include <string>

#include "platform/device/backend.h"

namespace hostkit::platform::device {

class LinuxBackend final : public Backend {
 public:
  std::vector<std::string> disks() override;
  bool open_disk(const std::string &disk, DWORD &error) override;
  std::optional<DriveVersion> drive_version(const std::string &disk, DWORD &error) override;
  std::optional<IdentifyData> identify(const std::string &disk, std::uint8_t command) override;
  std::optional<Geometry> geometry(const std::string &disk) override;
  std::optional<std::uint32_t> bus_type(const std::string &disk) override;
  std::optional<std::vector<DiskInterface>> disk_interfaces() override;
  std::optional<std::string> disk_enum_value(unsigned index) override;
  std::optional<std::string> drive_root(wchar_t letter) override;
  std::optional<Volume> volume(const std::string &path) override;
  std::optional<Space> space(const std::string &path) override;
  std::optional<CpuidRegs> cpuid(std::uint32_t leaf) override;
};

}  // namespace hostkit::platform::device
