/*
 * Answers the backend's questions from the RecordedMachine held in m_, without touching the real
 * machine. Disk methods look the name up through find, while volume and space first turn the path
 * into a mount point through mount_of and use that as the key. Version and identify requests are
 * also logged in requests_, in the order of the calls.
 */
#include "platform/device/recorded_backend.h"

#include <hostkit/compat/errors.h>

namespace hostkit::platform::device {

const RecordedDisk *RecordedBackend::find(const std::string &disk) const {
  for (const RecordedDisk &d : m_.disks)
    if (d.name == disk) return &d;
  return nullptr;
}

std::vector<std::string> RecordedBackend::disks() {
  std::vector<std::string> names;
  for (const RecordedDisk &d : m_.disks) names.push_back(d.name);
  return names;
}

bool RecordedBackend::open_disk(const std::string &disk, DWORD &error) {
  const RecordedDisk *d = find(disk);
  if (d == nullptr) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  // The error is written only when the disk does not open; after a true result it still holds what
  // the caller put there.
  if (!d->openable) error = d->open_error;
  return d->openable;
}

std::optional<DriveVersion> RecordedBackend::drive_version(const std::string &disk, DWORD &error) {
  // Logged before the lookup, so a request for an unknown disk or one that then fails is listed
  // too.
  requests_.push_back("version:" + disk);
  const RecordedDisk *d = find(disk);
  if (d == nullptr || !d->version) {
    error = ERROR_INVALID_FUNCTION;
    return std::nullopt;
  }
  return d->version;
}

std::optional<IdentifyData> RecordedBackend::identify(const std::string &disk, std::uint8_t command) {
  requests_.push_back("identify:" + disk);
  const RecordedDisk *d = find(disk);
  if (d == nullptr) return std::nullopt;
  const auto it = d->identify.find(command);
  if (it == d->identify.end()) return std::nullopt;
  return it->second;
}

std::optional<Geometry> RecordedBackend::geometry(const std::string &disk) {
  const RecordedDisk *d = find(disk);
  return d ? d->geometry : std::nullopt;
}

std::optional<std::uint32_t> RecordedBackend::bus_type(const std::string &disk) {
  const RecordedDisk *d = find(disk);
  return d ? d->bus : std::nullopt;
}

std::optional<std::vector<DiskInterface>> RecordedBackend::disk_interfaces() { return m_.interfaces; }

std::optional<std::string> RecordedBackend::disk_enum_value(unsigned index) {
  if (index >= m_.enum_values.size()) return std::nullopt;
  return m_.enum_values[index];
}

std::optional<std::string> RecordedBackend::drive_root(wchar_t letter) {
  // The drive keys are upper case, so 'c' is looked up as 'C'; characters outside a to z pass
  // unchanged.
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  const auto it = m_.drives.find(letter);
  if (it == m_.drives.end()) return std::nullopt;
  return it->second;
}

// The longest recorded mount point that holds the path.
const std::string *RecordedBackend::mount_of(const std::string &path) const {
  const std::string *best = nullptr;
  for (const auto &[mount, volume] : m_.volumes) {
    const bool holds = mount == "/" ? (!path.empty() && path[0] == '/')
                                    : path.compare(0, mount.size(), mount) == 0 &&
                                          (path.size() == mount.size() || path[mount.size()] == '/');
    // Map keys are unique, so two mount points that hold the same path differ in length and no tie
    // can occur. The pointer refers to the key inside m_.volumes and is valid as long as that
    // entry is.
    if (holds && (best == nullptr || mount.size() > best->size())) best = &mount;
  }
  return best;
}

std::optional<Volume> RecordedBackend::volume(const std::string &path) {
  const std::string *mount = mount_of(path);
  if (mount == nullptr) return std::nullopt;
  // at() cannot throw here, because the mount is itself a key of this map.
  return m_.volumes.at(*mount);
}

std::optional<Space> RecordedBackend::space(const std::string &path) {
  const std::string *mount = mount_of(path);
  if (mount == nullptr) return std::nullopt;
  // Mount points are taken from volumes alone, so a space is found only if a volume is recorded
  // under the same key; a volume without a space gives nullopt.
  const auto it = m_.spaces.find(*mount);
  if (it == m_.spaces.end()) return std::nullopt;
  return it->second;
}

std::optional<CpuidRegs> RecordedBackend::cpuid(std::uint32_t leaf) {
  // An empty map means no instruction at all. Once one leaf is recorded, a leaf that is not
  // recorded gives a value-initialised CpuidRegs instead of nullopt.
  if (m_.cpuid.empty()) return std::nullopt;
  const auto it = m_.cpuid.find(leaf);
  return it == m_.cpuid.end() ? CpuidRegs{} : it->second;
}

}  // namespace hostkit::platform::device
