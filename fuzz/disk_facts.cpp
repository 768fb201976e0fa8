// What sysfs says about a disk, on arbitrary bytes: the unit serial number page a device sends, the
// SCSI address of its folder, and the order of disk names (a comparator that is not a strict weak
// order makes std::sort misbehave). Each is checked against a model written byte by byte.
#include <cstdint>
#include <string>

#include "platform/device/sysfs.h"
#include "platform/device/sysfs_disks.h"
#include "support/fuzz_input.h"

namespace dev = hostkit::platform::device;

namespace {

// The page: code 0x80 in byte 1, a big-endian length in bytes 2 and 3, then the serial.
std::string vpd_model(const std::string &page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return "";
  const std::size_t length = static_cast<unsigned char>(page[2]) * 256u + static_cast<unsigned char>(page[3]);
  std::string serial;
  for (std::size_t i = 4; i < page.size() && i < 4 + length; ++i) serial.push_back(page[i]);
  std::size_t end = serial.size();
  while (end > 0 && (serial[end - 1] == ' ' || serial[end - 1] == '\0')) --end;
  std::size_t begin = 0;
  while (begin < end && serial[begin] == ' ') ++begin;
  return serial.substr(begin, end - begin);
}

// "h:c:t:lun": exactly three colons, the last part all decimal digits and within 32 bits.
std::uint32_t lun_model(const std::string &name) {
  int colons = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') ++colons, last = i + 1;
  if (colons != 3 || last == name.size()) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = last; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// "sd" followed by lower-case letters: its number in bijective base 26 (a = 1, z = 26, aa = 27).
bool sd_number(const std::string &name, std::uint64_t &number) {
  if (name.size() < 3 || name.size() > 14 || name.compare(0, 2, "sd") != 0) return false;
  number = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (name[i] < 'a' || name[i] > 'z') return false;
    number = number * 26 + static_cast<std::uint64_t>(name[i] - 'a' + 1);
  }
  return true;
}

void check_order(const std::string &a, const std::string &b, const std::string &c) {
  auto less = [](const std::string &x, const std::string &y) { return dev::disk_name_less(x, y); };
  auto same = [&](const std::string &x, const std::string &y) { return !less(x, y) && !less(y, x); };
  FUZZ_CHECK(!less(a, a));
  FUZZ_CHECK(!(less(a, b) && less(b, a)));
  FUZZ_CHECK(!(less(a, b) && less(b, c)) || less(a, c));
  FUZZ_CHECK(!(same(a, b) && same(b, c)) || same(a, c));
  FUZZ_CHECK(!same(a, b) || a == b);  // a total order: only equal names tie
  std::uint64_t na = 0, nb = 0;
  if (sd_number(a, na) && sd_number(b, nb)) FUZZ_CHECK(less(a, b) == (na < nb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::string page = in.bytes(255);
  FUZZ_CHECK(dev::serial_from_vpd_page(page) == vpd_model(page));
  const std::string address = in.bytes(40);
  FUZZ_CHECK(dev::lun_from_scsi_address(address) == lun_model(address));
  const std::string a = in.bytes(14), b = in.bytes(14), c = in.bytes(14);
  check_order(a, b, c);
  check_order(b, c, a);
  check_order(c, a, b);
  return 0;
}
