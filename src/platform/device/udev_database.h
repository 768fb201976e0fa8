#pragma once
// udev's database record of one device (<root>/run/udev/data/b<major>:<minor>): lines of the form
// "E:KEY=VALUE" hold the device's properties (ID_SERIAL_SHORT, ID_FS_UUID, ...); other lines
// (links "S:", tags "G:", ...) are not needed here.
#include <map>
#include <string>
#include <string_view>

namespace hostkit::platform::device {

using UdevProperties = std::map<std::string, std::string>;

// The properties of a record. A line without "=" or with an empty key is skipped; a key that
// occurs twice keeps its last value. Lines end at "\n" (a "\r" before it is kept in the value).
UdevProperties parse_udev_record(std::string_view record);

// Decodes udev's "\xHH" escapes (ID_MODEL_ENC and the like); other text is kept as it is.
std::string decode_udev_escapes(std::string_view text);

// The record of block device "major:minor" under the root prefix; empty when there is none.
UdevProperties read_udev_record(const std::string &root, const std::string &device_number);

}  // namespace hostkit::platform::device
