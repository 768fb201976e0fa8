#pragma once
// A device backend that answers from a recorded machine: tests fill in the disks, interfaces,
// enumeration values, drives and processor answers, and every device function runs on them.
#include <map>

#include "platform/device/backend.h"

namespace hostkit::platform::device {

struct RecordedDisk {
  std::string name;
  bool openable = true;
  DWORD open_error = 5;                            // the error when it does not open
  std::optional<DriveVersion> version;             // nullopt: the version request fails
  std::map<std::uint8_t, IdentifyData> identify;   // answers by command (0xEC, 0xA1)
  std::optional<Geometry> geometry;
  std::optional<std::uint32_t> bus;
};

struct RecordedMachine {
  std::vector<RecordedDisk> disks;
  std::optional<std::vector<DiskInterface>> interfaces = std::vector<DiskInterface>{};
  std::vector<std::string> enum_values;            // values "0", "1", ... (with their terminator)
  std::map<wchar_t, std::string> drives;           // upper-case letter -> folder
  std::map<std::string, Volume> volumes;           // by mount point
  std::map<std::string, Space> spaces;             // by mount point
  std::map<std::uint32_t, CpuidRegs> cpuid;        // empty: no identification instruction
};

class RecordedBackend final : public Backend {
 public:
  explicit RecordedBackend(RecordedMachine machine) : m_(std::move(machine)) {}
  RecordedMachine &machine() { return m_; }

  // Every request that reached a disk, as "request:disk" ("identify:sda", "version:sdb").
  const std::vector<std::string> &requests() const { return requests_; }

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
  const RecordedDisk *find(const std::string &disk) const;
  const std::string *mount_of(const std::string &path) const;
  RecordedMachine m_;
  std::vector<std::string> requests_;
};

}  // namespace hostkit::platform::device
