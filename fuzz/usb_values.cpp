// The texts the USB functions take apart, on arbitrary input: a disk-driver enumeration value
// (registry data, any bytes) through the USB serial list's entry parse, and any list of disk
// interface paths through the box grouping. Both are checked against models that split the texts
// at their separators.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/device.h>

#include "device/usb_boxes.h"
#include "device/usb_serial_list.h"
#include "support/fuzz_input.h"

namespace {

// Text from `from` to the next '&', at most 31 characters.
std::string until_ampersand(const std::string &s, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < s.size() && s[i] != '&' && out.size() < 31; ++i) out.push_back(s[i]);
  return out;
}

std::optional<std::string> entry_model(const std::string &value) {
  std::string text;
  for (char c : value) {
    if (c == '\0') break;
    text.push_back(c);
  }
  if (text.compare(0, 6, "USBSTO") != 0) return std::nullopt;
  std::string vendor, serial;
  std::vector<std::size_t> backslashes;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\\') backslashes.push_back(i);
  if (!backslashes.empty()) {
    for (std::size_t i = backslashes[0] + 1; i < text.size(); ++i) {
      if (text[i] == '_') {
        vendor = until_ampersand(text, i + 1);
        break;
      }
    }
  }
  if (backslashes.size() >= 2) serial = until_ampersand(text, backslashes[1] + 1);
  return serial + "_" + vendor;
}

// A path's grouping key, from its '#'-separated fields: the device part is field 1 and the unit
// part field 2 cut before its last '&'; a part whose separators are missing reads "NULL".
std::pair<std::wstring, std::wstring> key_model(std::wstring path) {
  path = path.substr(0, path.find(L'\0'));  // the text as a C string holds it
  std::vector<std::wstring> fields(1);
  for (wchar_t c : path) {
    if (c == L'#') fields.emplace_back();
    else fields.back().push_back(c);
  }
  const std::wstring none = L"NULL";
  if (fields.size() < 3) return {none, none};
  if (fields.size() == 3) return {fields[1], none};
  const std::size_t amp = fields[2].rfind(L'&');
  return {fields[1], amp == std::wstring::npos ? none : fields[2].substr(0, amp)};
}

// What a slot holds for a path: its UTF-16 units up to the first zero, at most 255 of them, never
// ending in the first half of a surrogate pair that the cut split.
std::u16string slot_model(const std::wstring &path) {
  std::u16string units = hostkit::compat::to_utf16(path);
  if (units.size() > 255) {
    units.resize(255);
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  return units.substr(0, units.find(u'\0'));
}

std::u16string slot_text(const char16_t (&slot)[256]) {
  std::size_t n = 0;
  while (n < 256 && slot[n] != 0) ++n;
  return std::u16string(slot, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::string value = in.bytes(200);
  FUZZ_CHECK(hostkit::device::usb_serial_entry(value) == entry_model(value));

  std::vector<std::wstring> paths;
  const std::size_t count = in.byte() % 20;
  while (paths.size() < count && !in.empty()) {
    std::wstring path = in.wide_text(255);
    if (in.boolean()) path += in.wide_text(255);  // longer than a slot
    paths.push_back(std::move(path));
  }
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  hostkit::device::group_into_boxes(paths, *info);

  // The model: at most 16 paths; each box takes its head and the next paths with the head's key,
  // up to four, in list order.
  std::vector<std::wstring> left(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(paths.size(), 16)));
  std::vector<std::vector<std::wstring>> boxes;
  while (!left.empty()) {
    std::vector<std::wstring> box{left.front()};
    left.erase(left.begin());
    const auto key = key_model(box.front());
    for (std::size_t i = 0; i < left.size() && box.size() < 4;) {
      if (key_model(left[i]) == key) {
        box.push_back(left[i]);
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    boxes.push_back(std::move(box));
  }
  FUZZ_CHECK(info->BoxCount == boxes.size());
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    FUZZ_CHECK(info->DiskCount[k] == boxes[k].size());
    for (std::size_t j = 0; j < boxes[k].size(); ++j) FUZZ_CHECK(slot_text(info->DevicePath[k][j]) == slot_model(boxes[k][j]));
  }
  return 0;
}
