/*
 * Turns the raw text a device reports into Windows-style identifiers. Raw fields go through
 * clean_id_part or clean_serial first; the builders then join the StorageIds fields without
 * checking them, so an uncleaned field could bring in a separator of its own. The enumeration
 * value, instance identifier and interface path share device_part, which keeps them naming the
 * same device.
 */
#include "platform/device/device_ids.h"

#include <cstdint>
#include <cstdio>

namespace hostkit::platform::device {
namespace {

bool allowed(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return c != ',' && c != '\\' && c != '/' && c != '#' && c != '&';
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string ascii_case(std::string s, bool upper) {
  for (char &c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string clean_id_part(std::string_view raw, std::size_t length) {
  std::string_view s = trim_spaces(raw);
  // The cut can leave a space at the new end, hence the second trim: "ABC DEF" cut to 4 is "ABC ",
  // which becomes "ABC" and not "ABC_".
  if (s.size() > length) s = trim_spaces(s.substr(0, length));
  std::string out;
  out.reserve(s.size());
  for (char c : s) out.push_back(allowed(c) ? c : '_');
  return out;
}

std::optional<std::string> clean_serial(std::string_view raw) {
  const std::string_view s = trim_spaces(raw);
  if (s.empty() || s.size() > kSerialMaxLength) return std::nullopt;
  // One bad character rejects the whole serial, since replacing it could make two different
  // serials equal.
  for (char c : s)
    if (!allowed(c)) return std::nullopt;
  return std::string(s);
}

std::string location_instance(std::string_view location) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : location) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  char text[24];
  // An empty location leaves the starting value, giving "7&811c9dc5&0".
  std::snprintf(text, sizeof text, "7&%08x&0", h);
  return text;
}

std::string device_part(const StorageIds &ids) {
  return "Disk&Ven_" + ids.vendor + "&Prod_" + ids.product + "&Rev_" + ids.revision;
}

std::string enum_value(const StorageIds &ids) {
  return ids.enumerator + "\\" + device_part(ids) + "\\" + ids.instance;
}

std::string instance_id(const StorageIds &ids) { return ascii_case(enum_value(ids), true); }

std::string interface_path(const StorageIds &ids) {
  return ascii_case("\\\\?\\" + ids.enumerator + "#" + device_part(ids) + "#" + ids.instance + "#", false) +
         std::string(kDiskInterfaceClass);
}

}  // namespace hostkit::platform::device
