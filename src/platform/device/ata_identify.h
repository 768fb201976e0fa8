#pragma once
// IDENTIFY DEVICE data: asked of the drive through SG_IO ATA PASS-THROUGH where it answers, or
// built from what sysfs and udev know of the disk, laid out exactly as a drive returns it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device/backend.h"

namespace hostkit::platform::device {

// Sends IDENTIFY DEVICE (0xEC) or IDENTIFY PACKET DEVICE (0xA1) to the block device node through
// an ATA PASS-THROUGH (16) command. nullopt when the node cannot be opened or the device does not
// answer (not ATA, no CAP_SYS_RAWIO, ...). Never writes to the device.
std::optional<IdentifyData> ata_pass_through_identify(const std::string &device_node, std::uint8_t command);

// What a drive would say about itself.
struct DriveFacts {
  std::string serial;    // words 10-19, 20 characters
  std::string firmware;  // words 23-26, 8 characters
  std::string model;     // words 27-46, 40 characters
  std::uint64_t sectors = 0;              // logical sectors
  std::uint32_t logical_block_size = 512;
  bool removable = false;
};

// IDENTIFY DEVICE data with the text fields laid in the drive's byte order (two characters per
// word, the first in the high byte; left-aligned, padded with spaces, cut to the field, characters
// outside printable ASCII as "_"), the general configuration (removable or fixed), LBA and 48-bit
// capacity, the logical sector size, and the integrity word (signature 0xA5 and a checksum that
// makes the 512 bytes sum to 0 modulo 256).
IdentifyData build_identify(const DriveFacts &facts);

// The text of an ATA string field as the drive stores it (byte pairs swapped), for tests and tools.
std::string ata_string(const IdentifyData &data, std::size_t first_word, std::size_t words);

}  // namespace hostkit::platform::device
