#pragma once
// The USB serial list: one "SERIAL_VENDOR" entry per USB storage disk, taken from the disk
// driver's enumeration values ("USBSTOR\Disk&Ven_VENDOR&Prod_...\SERIAL&0").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::device {

// The most data bytes a value may hold; a longer value is not read and ends the list.
constexpr std::size_t kEnumValueMaxBytes = 128;
// Vendor and serial are cut to this many characters.
constexpr std::size_t kSerialPartMax = 31;

// The entry of one value's text (what precedes its first zero byte), or nullopt when the text does
// not begin with "USBSTO". Vendor: after the first "_" behind the first "\", up to the next "&";
// serial: after the second "\", up to the next "&"; a part whose start is missing is empty and
// one whose end is missing runs to the end of the text.
std::optional<std::string> usb_serial_entry(std::string_view value);

// The list of the machine: values "0" to "9" in order, ending at the first that is missing or
// holds more than 128 bytes.
std::vector<std::string> build_usb_serial_list();

}  // namespace hostkit::device
