#pragma once
// The device backend of this machine: sysfs, udev's database and /proc under a root prefix (the
// setting device_root, empty for the machine itself), the block device nodes under <root>/dev,
// statvfs for space and the processor's identification instruction.
#include <string>

#include "platform/device/backend.h"

namespace hostkit::platform::device {

class LinuxBackend final : public Backend {
 public:
  // With a root, that prefix is used; without, the setting device_root is read at every call.
  LinuxBackend() = default;
  explicit LinuxBackend(std::string root) : root_(std::move(root)), fixed_root_(true) {}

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

 private:
  std::string root() const;
  std::string root_;
  bool fixed_root_ = false;
};

}  // namespace hostkit::platform::device
