// The USB serial list and the functions that look into it.
#include "device/usb_serial_list.h"

#include <hostkit/device.h>

#include "platform/device/backend.h"

namespace hostkit::device {
namespace {

// The text from `from` up to the next '&' (or the end), at most kSerialPartMax characters.
std::string part_until_ampersand(std::string_view text, std::size_t from) {
  if (from >= text.size()) return {};
  std::string_view rest = text.substr(from);
  rest = rest.substr(0, rest.find('&'));
  return std::string(rest.substr(0, kSerialPartMax));
}

}  // namespace

std::optional<std::string> usb_serial_entry(std::string_view value) {
  const std::string_view text = value.substr(0, value.find('\0'));
  if (text.substr(0, 6) != "USBSTO") return std::nullopt;
  std::string vendor, serial;
  const std::size_t first = text.find('\\');
  if (first != std::string_view::npos) {
    const std::size_t underscore = text.find('_', first + 1);
    if (underscore != std::string_view::npos) vendor = part_until_ampersand(text, underscore + 1);
    const std::size_t second = text.find('\\', first + 1);
    if (second != std::string_view::npos) serial = part_until_ampersand(text, second + 1);
  }
  return serial + "_" + vendor;
}

std::vector<std::string> build_usb_serial_list() {
  std::vector<std::string> list;
  platform::device::Backend &backend = platform::device::current();
  for (unsigned i = 0; i < 10; ++i) {
    const std::optional<std::string> value = backend.disk_enum_value(i);
    if (!value || value->size() > kEnumValueMaxBytes) break;
    if (std::optional<std::string> entry = usb_serial_entry(*value)) list.push_back(std::move(*entry));
  }
  return list;
}

}  // namespace hostkit::device

int CPubFuncDevice::FindUsbInfoBySn(LPCWSTR text) {
  if (text == nullptr) return 0;
  // The 8-bit form of the text, as it would fit a 260-byte buffer; entries are far shorter, so a
  // longer text matches none.
  const std::string narrow = hostkit::compat::to_ansi(text);
  if (narrow.size() > 259) return 0;
  for (const std::string &entry : hostkit::device::build_usb_serial_list())
    if (entry == narrow) return 1;
  return 0;
}

CString CPubFuncDevice::GetUsbDiskSnByNo(int index) {
  const std::vector<std::string> list = hostkit::device::build_usb_serial_list();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return CString();
  return CString(hostkit::compat::from_ansi(list[static_cast<std::size_t>(index)]).c_str());
}
