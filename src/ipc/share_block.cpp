/*
 * Writes and reads the text field of a shared block as little-endian UTF-16 bytes.
 */
#include "ipc/share_block.h"

#include <cstring>

#include <hostkit/compat/utf.h>

namespace hostkit::ipc {

void put_share_text(unsigned char *image, std::wstring_view text) {
  std::u16string units = compat::to_utf16(text);
  std::size_t n = std::min(units.size(), kShareTextUnits - 1);
  // A high surrogate as the last unit kept would be half a character.
  if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  // Clearing the whole field first supplies the NUL and leaves nothing of a longer earlier text.
  std::memset(image + kShareTextOffset, 0, kShareTextUnits * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // Low byte first: U+20AC is stored as AC 20.
    image[kShareTextOffset + 2 * i] = static_cast<unsigned char>(units[i]);
    image[kShareTextOffset + 2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
}

std::wstring get_share_text(const unsigned char *image) {
  return compat::from_utf16le(image + kShareTextOffset, kShareTextUnits * 2, /*stop_at_nul=*/true);
}

}  // namespace hostkit::ipc
