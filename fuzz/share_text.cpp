// The text of a CShareMemory block, which another process wrote: decoding looks at the 64 units of
// the field only (a field without a NUL ends with the field, never in the numbers after it) and
// agrees with a plain UTF-16 decoder; storing a text keeps at most 63 units, never half a pair,
// and reads back as that text.
#include <cstdint>
#include <cstring>
#include <string>

#include "ipc/share_block.h"
#include "support/fuzz_input.h"

namespace {

using namespace hostkit::ipc;

std::wstring model_decode(const unsigned char *field) {
  std::u16string units;
  for (std::size_t i = 0; i < kShareTextUnits; ++i) {
    const char16_t u = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  std::wstring out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
      ++i;
    } else {
      out.push_back(u >= 0xD800 && u <= 0xDFFF ? L'\xFFFD' : static_cast<wchar_t>(u));
    }
  }
  return out;
}

// UTF-16 length of valid wide text.
std::size_t units_of(const std::wstring &text) {
  std::size_t n = 0;
  for (wchar_t c : text) n += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // As found in a block: the text field followed by the numbers, which must stay unread.
  unsigned char image[kShareBlockSize + 16];
  std::memset(image, 0xAB, sizeof image);
  std::memcpy(image, data, size < kShareBlockSize ? size : kShareBlockSize);
  const std::wstring found = get_share_text(image);
  FUZZ_CHECK(found == model_decode(image));
  std::memset(image + kShareIntOffset, 0x41, kShareBlockSize - kShareIntOffset);  // numbers that look like text
  FUZZ_CHECK(get_share_text(image) == found);

  // As a host stores it: valid text (lone surrogates and values past U+10FFFF left out).
  std::wstring text;
  hostkit::fuzz::Input in(data, size);
  for (wchar_t c : in.wide_text(200)) {
    const auto v = static_cast<std::uint32_t>(c);
    if (v != 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) text.push_back(c);
  }
  put_share_text(image, text);
  std::wstring kept;
  std::size_t units = 0;
  for (wchar_t c : text) {
    const std::size_t n = static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    if (units + n > kShareTextUnits - 1) break;
    units += n;
    kept.push_back(c);
  }
  FUZZ_CHECK(get_share_text(image) == kept);
  FUZZ_CHECK(units_of(kept) <= 63);
  for (std::size_t i = units_of(kept); i < kShareTextUnits; ++i)
    FUZZ_CHECK(image[2 * i] == 0 && image[2 * i + 1] == 0);  // the NUL, and nothing stale after it
  FUZZ_CHECK(image[kShareIntOffset] == 0x41);  // the numbers are not touched
  return 0;
}
