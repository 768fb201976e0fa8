#include <hostkit/compat/utf.h>

#include "platform/compat/utf.h"

#include <cstring>

#include "platform/files/path.h"

namespace hostkit::compat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Reads one code point from wide text. A high/low surrogate pair stored in two wchar_t units
// (text built by code that thinks in UTF-16) is joined; anything else that is not a Unicode scalar
// value gives nullopt-like false.
bool next_wide(std::wstring_view text, std::size_t &i, char32_t &out) {
  char32_t c = static_cast<char32_t>(text[i++]);
  if (is_high_surrogate(c) && i < text.size() && is_low_surrogate(static_cast<char32_t>(text[i]))) {
    char32_t lo = static_cast<char32_t>(text[i++]);
    out = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    return true;
  }
  out = c;
  return is_scalar(c);
}

void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence starting at text[i]. Malformed input (stray continuation bytes,
// overlong forms, encoded surrogates, values above U+10FFFF, truncated sequences) yields U+FFFD
// for each maximal ill-formed subpart, the way Unicode recommends, so that one bad byte never
// swallows the valid text after it.
char32_t next_utf8(std::string_view text, std::size_t &i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i++);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return kReplacement;
    unsigned char b = byte(i);
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

void append_utf16(std::u16string &out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Decodes UTF-16 units given by get(k) for k < n; lone surrogates become U+FFFD.
template <class Get>
std::wstring decode_utf16(std::size_t n, Get get) {
  std::wstring out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t u = get(i);
    if (is_high_surrogate(u) && i + 1 < n && is_low_surrogate(get(i + 1))) {
      char32_t lo = get(++i);
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<std::uint32_t>(text[i]) < 0x80) {  // runs of ASCII: one byte each
      std::size_t run = i;
      while (run < text.size() && static_cast<std::uint32_t>(text[run]) < 0x80) ++run;
      std::size_t at = out.size();
      out.resize(at + (run - i));
      for (; i < run; ++i) out[at++] = static_cast<char>(text[i]);
      continue;
    }
    char32_t c;
    if (next_wide(text, i, c))
      append_utf8(out, c);
    else
      out += '?';
  }
  return out;
}

std::wstring from_utf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80)
      out += static_cast<wchar_t>(text[i++]);
    else
      out += static_cast<wchar_t>(next_utf8(text, i));
  }
  return out;
}

bool append_exact_utf8(std::string_view text, std::wstring &out) {
  const std::size_t before = out.size();
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += static_cast<wchar_t>(text[i++]);
      continue;
    }
    const std::size_t start = i;
    const char32_t c = next_utf8(text, i);
    // U+FFFD stands for an ill-formed sequence, unless it was written out itself.
    if (c == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") {
      out.resize(before);
      return false;
    }
    out += static_cast<wchar_t>(c);
  }
  return true;
}

std::u16string to_utf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    append_utf16(out, next_wide(text, i, c) ? c : kReplacement);
  }
  return out;
}

std::wstring from_utf16(std::u16string_view text) {
  return decode_utf16(text.size(), [&](std::size_t k) { return static_cast<char32_t>(text[k]); });
}

std::vector<std::uint8_t> to_utf16le(std::wstring_view text, bool terminate) {
  std::u16string units = to_utf16(text);
  if (terminate) units += u'\0';
  std::vector<std::uint8_t> out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

std::wstring from_utf16le(const void *bytes, std::size_t byte_count, bool stop_at_nul) {
  if (bytes == nullptr) return {};
  const auto *p = static_cast<const std::uint8_t *>(bytes);
  std::size_t n = byte_count / 2;
  const auto unit = [&](std::size_t k) { return static_cast<char32_t>(p[2 * k] | (p[2 * k + 1] << 8)); };
  if (stop_at_nul) {
    for (std::size_t k = 0; k < n; ++k) {
      if (unit(k) == 0) {
        n = k;
        break;
      }
    }
  }
  return decode_utf16(n, unit);
}

std::string to_wtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    next_wide(text, i, c);  // a pair is joined; a lone surrogate stays as it is
    append_utf8(out, c > 0x10FFFF ? kReplacement : c);
  }
  return out;
}

std::string to_ansi(std::wstring_view text) { return to_utf8(text); }
std::wstring from_ansi(std::string_view text) { return from_utf8(text); }

std::string to_native_path(const wchar_t *path) {
  if (path == nullptr) return {};
  return platform::files::to_linux(std::wstring_view(path)).value_or(std::string());
}

}  // namespace hostkit::compat
