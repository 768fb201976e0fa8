#pragma once
// The 144-byte block of CShareMemory, little-endian: a UTF-16 text of at most 63 units and its
// NUL at 0, then four 32-bit fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostkit::ipc {

constexpr std::size_t kShareBlockSize = 144;
constexpr std::size_t kShareTextOffset = 0, kShareTextUnits = 64;  // 63 units and a NUL
constexpr std::size_t kShareIntOffset = 128, kShareLongOffset = 132, kShareDwordOffset = 136, kShareWindowOffset = 140;

// The layout as a struct, to pin the offsets; the code reads and writes bytes, so the byte order
// is the block's whatever the machine's.
struct ShareBlockLayout {
  std::uint16_t text[kShareTextUnits];
  std::int32_t int_value;
  std::int32_t long_value;
  std::uint32_t dword_value;
  std::uint32_t window_value;
};
static_assert(sizeof(ShareBlockLayout) == kShareBlockSize);
static_assert(offsetof(ShareBlockLayout, text) == kShareTextOffset);
static_assert(offsetof(ShareBlockLayout, int_value) == kShareIntOffset);
static_assert(offsetof(ShareBlockLayout, long_value) == kShareLongOffset);
static_assert(offsetof(ShareBlockLayout, dword_value) == kShareDwordOffset);
static_assert(offsetof(ShareBlockLayout, window_value) == kShareWindowOffset);

inline void put_u32(unsigned char *image, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline std::uint32_t get_u32(const unsigned char *image, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | image[offset + i];
  return v;
}

// Stores the text: cut to 63 UTF-16 units (never inside a surrogate pair), then a NUL, the rest
// of the field zero.
void put_share_text(unsigned char *image, std::wstring_view text);
// The text up to its NUL, looking at no more than the 64 units of the field (a block written by
// another program may hold no NUL); a lone surrogate becomes U+FFFD.
std::wstring get_share_text(const unsigned char *image);

}  // namespace hostkit::ipc
