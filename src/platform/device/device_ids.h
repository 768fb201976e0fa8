#pragma once
// Identifiers of storage devices in their Windows forms, built from what a device reports about
// itself. Vendor, product, revision and serial come from the device (a crafted one can report
// anything), so they are cleaned to the characters a device identifier may hold before any
// identifier, key name or path is built from them.
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::device {

// Field lengths of the identifiers (those of the SCSI inquiry data and of USB string descriptors).
constexpr std::size_t kVendorIdLength = 8;
constexpr std::size_t kProductIdLength = 16;
constexpr std::size_t kRevisionLength = 4;
constexpr std::size_t kSerialMaxLength = 126;

// The disk device interface class {53f56307-b6bf-11d0-94f2-00a0c91efb8b}, as paths end.
constexpr std::string_view kDiskInterfaceClass = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// A vendor, product or revision as an identifier holds it: surrounding spaces dropped, cut to
// `length` characters, and every character that is not printable ASCII, or is a space or one of
// , \ / # & (the separators of identifiers, key paths and interface paths), replaced by "_".
std::string clean_id_part(std::string_view raw, std::size_t length);

// A serial number as an instance identifier holds it (surrounding spaces dropped); nullopt when it
// is empty, longer than kSerialMaxLength or holds a character that clean_id_part would replace:
// such a serial is not used at all and the instance is named by the device's location instead.
std::optional<std::string> clean_serial(std::string_view raw);

// The instance name of a device without a usable serial: "7&" + 8 hex digits of a hash of its
// location (its sysfs path) + "&0", as the system names such devices.
std::string location_instance(std::string_view location);

// The parts of one storage device's identifiers.
struct StorageIds {
  std::string enumerator;  // "USBSTOR" for USB storage, "SCSI" for other disks
  std::string vendor, product, revision;  // cleaned
  std::string instance;    // "SERIAL&LUN" (or location_instance & LUN)
};

// "Disk&Ven_V&Prod_P&Rev_R": the device part, also the key name under Enum\USBSTOR.
std::string device_part(const StorageIds &ids);
// The disk driver's enumeration value: "USBSTOR\Disk&Ven_V&Prod_P&Rev_R\SERIAL&LUN".
std::string enum_value(const StorageIds &ids);
// The device instance identifier, upper case: "USBSTOR\DISK&VEN_V&PROD_P&REV_R\SERIAL&LUN".
std::string instance_id(const StorageIds &ids);
// The disk interface path, lower case: "\\?\usbstor#disk&ven_v&prod_p&rev_r#serial&lun#{53f5...}".
std::string interface_path(const StorageIds &ids);

}  // namespace hostkit::platform::device
