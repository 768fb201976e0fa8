/*
 * Loads the udev record of a block device into a map and decodes the hex escapes that some values
 * carry. read_udev_record passes the file's text to parse_udev_record, which stores values as
 * written; callers apply decode_udev_escapes to those that need it.
 */
#include "platform/device/udev_database.h"

#include "platform/device/sysfs.h"
#include "platform/files/file.h"

namespace hostkit::platform::device {

UdevProperties parse_udev_record(std::string_view record) {
  UdevProperties properties;
  while (!record.empty()) {
    const std::size_t end = record.find('\n');
    std::string_view line = record.substr(0, end);
    // The line is taken off before it is checked, so that each continue below still moves forward.
    record.remove_prefix(end == std::string_view::npos ? record.size() : end + 1);
    if (line.size() < 2 || line[0] != 'E' || line[1] != ':') continue;
    line.remove_prefix(2);
    // Only the first "=" separates: "E:A=b=c" gives key "A" and value "b=c", and "E:A=" stores an
    // empty value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    properties[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return properties;
}

std::string decode_udev_escapes(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\x20" gives 2*16 + 0 = 32, a space. An incomplete escape is copied as text.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

UdevProperties read_udev_record(const std::string &root, const std::string &device_number) {
  if (device_number.empty()) return {};
  const std::optional<std::string> text = files::read_small_file(root + "/run/udev/data/b" + device_number, 1 << 20);
  return text ? parse_udev_record(*text) : UdevProperties{};
}

}  // namespace hostkit::platform::device
