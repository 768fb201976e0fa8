// Identifiers built from what a USB device reports about itself (arbitrary vendor, product,
// revision and serial bytes): after cleaning, the enumeration value, instance identifier and
// interface path must parse back, through the USB serial list and the box grouping, into exactly
// the parts they were built from, and hold no separator a crafted device could smuggle in.
#include <cstdint>
#include <memory>
#include <string>

#include <hostkit/compat/utf.h>
#include <hostkit/device.h>

#include "device/usb_boxes.h"
#include "device/usb_serial_list.h"
#include "platform/device/device_ids.h"
#include "support/fuzz_input.h"

namespace dev = hostkit::platform::device;

namespace {

bool allowed(char c) {
  return c > 0x20 && c < 0x7F && c != ',' && c != '\\' && c != '/' && c != '#' && c != '&';
}

void check_part(const std::string &part, std::size_t limit) {
  FUZZ_CHECK(part.size() <= limit);
  for (char c : part) FUZZ_CHECK(allowed(c) || c == '_');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::string vendor = in.bytes(40), product = in.bytes(40), revision = in.bytes(16), serial = in.bytes(200);
  const unsigned lun = in.byte();
  const std::string location = in.rest();

  dev::StorageIds ids;
  ids.enumerator = "USBSTOR";
  ids.vendor = dev::clean_id_part(vendor, dev::kVendorIdLength);
  ids.product = dev::clean_id_part(product, dev::kProductIdLength);
  ids.revision = dev::clean_id_part(revision, dev::kRevisionLength);
  check_part(ids.vendor, dev::kVendorIdLength);
  check_part(ids.product, dev::kProductIdLength);
  check_part(ids.revision, dev::kRevisionLength);
  const std::optional<std::string> clean = dev::clean_serial(serial);
  if (clean) {
    FUZZ_CHECK(!clean->empty() && clean->size() <= dev::kSerialMaxLength);
    for (char c : *clean) FUZZ_CHECK(allowed(c));
  }
  const std::string base = clean ? *clean : dev::location_instance(location);
  ids.instance = base + "&" + std::to_string(lun);

  // The enumeration value gives back serial (up to its first "&") and vendor, cut to 31.
  const std::string value = dev::enum_value(ids);
  const std::optional<std::string> entry = hostkit::device::usb_serial_entry(value + '\0');
  FUZZ_CHECK(entry.has_value());
  const std::string serial_part = base.substr(0, base.find('&')).substr(0, 31);
  FUZZ_CHECK(*entry == serial_part + "_" + ids.vendor.substr(0, 31));

  // The interface path has exactly three "#" and fits a slot; two units of one device share a box.
  const std::string path = dev::interface_path(ids);
  std::size_t hashes = 0;
  for (char c : path) hashes += c == '#';
  FUZZ_CHECK(hashes == 3);
  FUZZ_CHECK(path.size() <= 255);
  dev::StorageIds other = ids;
  other.instance = base + "&" + std::to_string(lun + 1);
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  hostkit::device::group_into_boxes({hostkit::compat::from_utf8(path), hostkit::compat::from_utf8(dev::interface_path(other))}, *info);
  FUZZ_CHECK(info->BoxCount == 1 && info->DiskCount[0] == 2);
  FUZZ_CHECK(info->GetDevicePath(0, 0) == CString(hostkit::compat::from_utf8(path).c_str()));

  // The instance identifier has exactly two backslashes (no key path can be escaped through it).
  const std::string id = dev::instance_id(ids);
  std::size_t backslashes = 0;
  for (char c : id) backslashes += c == '\\';
  FUZZ_CHECK(backslashes == 2);
  return 0;
}
