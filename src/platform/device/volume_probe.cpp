/*
 * Asks libblkid for the UUID in a device's super block and gives an empty string on failure.
 */
#include "platform/device/volume_probe.h"

#include <blkid/blkid.h>

namespace hostkit::platform::device {

std::string probe_volume_uuid(const std::string &device_node) {
  blkid_probe probe = blkid_new_probe_from_filename(device_node.c_str());
  if (probe == nullptr) return {};
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  std::string uuid;
  const char *value = nullptr;
  std::size_t length = 0;
  // The safe probe returns 0 only for an unambiguous result, so conflicting signatures give no
  // UUID. The value belongs to the probe and must be copied before it is freed.
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value != nullptr)
    uuid.assign(value);  // NUL-terminated; length counts the terminator
  blkid_free_probe(probe);
  return uuid;
}

}  // namespace hostkit::platform::device
