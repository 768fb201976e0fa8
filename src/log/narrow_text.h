#pragma once
// Appends wide text to a narrow (UTF-8) line buffer. The common all-ASCII text is copied in one
// pass without a temporary string; text from the first other character on goes through the
// library's UTF codec.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/compat/utf.h"

namespace hostkit::log {

// Each CR and LF of text[0, length) becomes a vertical bar.
inline void replace_crlf(wchar_t *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') text[i] = L'|';
  }
}

namespace detail {

// Narrows ASCII characters from text[i] on into dest[i] until the first other character or the
// end; returns where it stopped.
inline std::size_t narrow_ascii(const wchar_t *text, char *dest, std::size_t i, std::size_t length, bool bars_for_crlf) {
#if defined(__SSE2__) && WCHAR_MAX == 0x7fffffff
  // Sixteen characters at a time: check that all are 0..127, pack them to bytes, turn CR and LF
  // into bars.
  const __m128i high_bits = _mm_set1_epi32(~0x7F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), bar = _mm_set1_epi8('|');
  for (; i + 16 <= length; i += 16) {
    const auto *p = reinterpret_cast<const __m128i *>(text + i);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
    const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high_bits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) break;
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    if (bars_for_crlf) {
      const __m128i mask = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
      bytes = _mm_or_si128(_mm_andnot_si128(mask, bytes), _mm_and_si128(mask, bar));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i), bytes);
  }
#endif
  for (; i < length; ++i) {
    const wchar_t c = text[i];
    if (static_cast<std::uint32_t>(c) >= 0x80) break;
    dest[i] = bars_for_crlf && (c == L'\r' || c == L'\n') ? '|' : static_cast<char>(c);
  }
  return i;
}

}  // namespace detail

// With bars_for_crlf, CR and LF reach the output as vertical bars (the text is changed too
// where it is not ASCII).
inline void append_narrow(std::string &out, wchar_t *text, std::size_t length, bool bars_for_crlf) {
  const std::size_t start = out.size();
  out.resize(start + length);
  const std::size_t i = detail::narrow_ascii(text, out.data() + start, 0, length, bars_for_crlf);
  if (i < length) {
    out.resize(start + i);
    if (bars_for_crlf) replace_crlf(text + i, length - i);
    out += hostkit::compat::to_utf8(std::wstring_view(text + i, length - i));
  }
}

inline void append_narrow(std::string &out, const wchar_t *text) {
  const std::size_t length = std::wcslen(text);
  const std::size_t start = out.size();
  out.resize(start + length);
  const std::size_t ascii = detail::narrow_ascii(text, out.data() + start, 0, length, false);
  if (ascii < length) {
    out.resize(start + ascii);
    out += hostkit::compat::to_utf8(std::wstring_view(text + ascii, length - ascii));
  }
}

}  // namespace hostkit::log
