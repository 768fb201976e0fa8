// The UTF codec on arbitrary bytes and wide text, checked against a plain model decoder: valid
// input round-trips exactly, invalid input decodes to scalar values only and becomes stable, and
// the strict decoder accepts exactly the valid input.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>

#include "platform/compat/utf.h"
#include "support/fuzz_input.h"

using namespace hostkit::compat;

namespace {

bool is_scalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The model: decodes UTF-8 by reading the length from the lead byte, then refusing overlong
// forms, surrogates and values above U+10FFFF. Nullopt for anything not well formed.
std::optional<std::u32string> model_utf8(const std::string &bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > bytes.size()) return std::nullopt;
    std::uint32_t c = len == 1 ? b0 : (b0 & (0x7F >> len));
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || !is_scalar(c)) return std::nullopt;
    out.push_back(c);
    i += len;
  }
  return out;
}

bool all_scalar(const std::wstring &w) {
  for (wchar_t c : w)
    if (!is_scalar(static_cast<std::uint32_t>(c))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const int mode = in.byte() % 3;
  if (mode == 0) {
    const std::string bytes = in.rest();
    const std::wstring wide = from_utf8(bytes);
    FUZZ_CHECK(all_scalar(wide));
    const auto model = model_utf8(bytes);
    const std::string again = to_utf8(wide);
    if (model) {
      FUZZ_CHECK(std::u32string(wide.begin(), wide.end()) == *model);
      FUZZ_CHECK(again == bytes);
    } else {
      FUZZ_CHECK(wide.find(L'\xFFFD') != std::wstring::npos);
    }
    FUZZ_CHECK(model_utf8(again).has_value());
    FUZZ_CHECK(from_utf8(again) == wide);
    FUZZ_CHECK(from_ansi(bytes) == wide);
    // The strict decoder of file names: it accepts exactly the well-formed input, appending its
    // text, and leaves what it was given as it was otherwise.
    std::wstring exact = L"kept";
    const bool accepted = append_exact_utf8(bytes, exact);
    FUZZ_CHECK(accepted == model.has_value());
    FUZZ_CHECK(exact == (accepted ? L"kept" + wide : std::wstring(L"kept")));
  } else if (mode == 1) {
    const std::string bytes = in.rest();
    const std::wstring wide = from_utf16le(bytes.data(), bytes.size());
    FUZZ_CHECK(all_scalar(wide));
    // The model: a surrogate is well formed only as a high unit followed by a low one.
    bool well_formed = true;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t k) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                        (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
      const std::uint32_t u = unit(k);
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF)
        ++k;
      else if (u >= 0xD800 && u <= 0xDFFF)
        well_formed = false;
    }
    const std::vector<std::uint8_t> again = to_utf16le(wide);
    if (well_formed) FUZZ_CHECK(std::string(again.begin(), again.end()) == bytes.substr(0, units * 2));
    FUZZ_CHECK(from_utf16le(again.data(), again.size()) == wide);
    const std::wstring to_nul = from_utf16le(bytes.data(), bytes.size(), true);
    FUZZ_CHECK(to_nul.find(L'\0') == std::wstring::npos);
    FUZZ_CHECK(wide.compare(0, to_nul.size(), to_nul) == 0);
  } else {
    const std::wstring wide = in.wide_text(4096);
    const std::u16string units = to_utf16(wide);
    const std::wstring back = from_utf16(units);
    FUZZ_CHECK(all_scalar(back));
    const std::string narrow = to_utf8(wide);
    FUZZ_CHECK(model_utf8(narrow).has_value());
    if (all_scalar(wide)) {
      FUZZ_CHECK(back == wide);
      FUZZ_CHECK(from_utf8(narrow) == wide);
    }
  }
  return 0;
}
