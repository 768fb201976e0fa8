// Key names of the USB storage branch (any wide text, as a registry may hold) through the field
// parse of GetUSBList, checked against a model that scans for each label by hand; the line built
// from them is the four fields and the time, joined by commas.
#include <cstdint>
#include <string>

#include "device/usb_history.h"
#include "support/fuzz_input.h"

namespace {

// Index of the first occurrence of `label` at or after `from`, or npos.
std::size_t scan(const std::wstring &s, const std::wstring &label, std::size_t from) {
  for (std::size_t i = from; i + label.size() <= s.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < label.size() && same; ++j) same = s[i + j] == label[j];
    if (same) return i;
  }
  return std::wstring::npos;
}

std::wstring model_field(const std::wstring &s, const std::wstring &label, wchar_t end) {
  const std::size_t at = scan(s, label, 0);
  if (at == std::wstring::npos) return L"";
  const std::size_t stop = scan(s, std::wstring(1, end), at + label.size());
  return stop == std::wstring::npos ? L"" : s.substr(at + label.size(), stop - at - label.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::wstring name = in.wide_text(255);
  const std::uint64_t when = in.integral<std::uint64_t>();
  const hostkit::device::UsbKeyFields f = hostkit::device::parse_usb_key_name(name);
  const std::size_t amp = scan(name, L"&", 0);
  FUZZ_CHECK(f.type == (amp == std::wstring::npos ? L"" : name.substr(0, amp)));
  FUZZ_CHECK(f.vendor == model_field(name, L"Ven_", L'&'));
  FUZZ_CHECK(f.product == model_field(name, L"Prod_", L'&'));
  FUZZ_CHECK(f.revision == model_field(name, L"Rev_", L'#'));

  const CString line = hostkit::device::usb_history_line(name, when);
  const std::wstring fields = f.type + L"," + f.vendor + L"," + f.product + L"," + f.revision + L",";
  const std::wstring text(line.GetString(), static_cast<std::size_t>(line.GetLength()));
  FUZZ_CHECK(text.compare(0, fields.size(), fields) == 0);
  // Then "YYYY-MM-DD  hh:mm:ss" (years after 9999 have more digits), or nothing.
  const std::wstring time = text.substr(fields.size());
  if (!time.empty()) {
    FUZZ_CHECK(time.size() >= 20);
    const std::wstring pattern = L"0000-00-00  00:00:00";
    const std::wstring tail = time.substr(time.size() - 16);
    for (std::size_t i = 0; i < 16; ++i) {
      const wchar_t p = pattern[4 + i];
      FUZZ_CHECK(p == L'0' ? (tail[i] >= L'0' && tail[i] <= L'9') : tail[i] == p);
    }
  }
  return 0;
}
