// Fuzz target: the .reg parser, two ways on every input.
//
// 1. The input as a file. Whatever the parser accepts must survive a round trip: the tree of the
//    first key, written out and parsed again, gives the same tree; nothing it accepts names a key
//    outside the four roots, and no name it gives holds a NUL or a line break.
// 2. The input as the choices of a model. The model makes a list of key entries (roots in either
//    spelling, removals, values of every form: text with escapes, dword, hex, hex(N), "=-"), writes
//    them as a file its own way (UTF-16LE or UTF-8, with or without a mark, CR LF or LF, comments,
//    blank lines, spaces, hex wrapped with "\"), and computes the bytes each value must hold; the
//    parser must give back exactly those entries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hostkit/compat/utf.h>

#include "platform/registry/reg_file.h"
#include "platform/registry/roots.h"
#include "support/fuzz_input.h"

namespace reg = hostkit::platform::registry;
using hostkit::fuzz::Input;

namespace {

bool same(const reg::Tree &a, const reg::Tree &b) {
  if (a.values.size() != b.values.size() || a.sub_keys.size() != b.sub_keys.size()) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type || a.values[i].data != b.values[i].data)
      return false;
  for (std::size_t i = 0; i < a.sub_keys.size(); ++i)
    if (a.sub_keys[i].name != b.sub_keys[i].name || !same(a.sub_keys[i], b.sub_keys[i])) return false;
  return true;
}

bool plain_name(const std::wstring &s) { return s.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos; }

void check_file(std::string_view bytes) {
  std::string error;
  auto entries = reg::parse_reg(bytes, &error);
  if (!entries) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  for (const auto &e : *entries) {
    FUZZ_CHECK(reg::is_predefined(e.root));
    for (const auto &part : e.path) FUZZ_CHECK(!part.empty() && part.find(L'\\') == std::wstring::npos && plain_name(part));
    for (const auto &v : e.values) FUZZ_CHECK(plain_name(v.name));
  }
  auto tree = reg::tree_of_first_key(*entries, &error);
  if (!tree) return;
  std::wstring top = reg::root_name((*entries)[0].root);
  for (const auto &part : (*entries)[0].path) top += L"\\" + part;
  const std::optional<std::string> written = reg::write_reg(top, *tree);
  FUZZ_CHECK(written.has_value());  // the parser accepts no name that the writer cannot carry
  auto again = reg::parse_reg(*written, &error);
  FUZZ_CHECK(again.has_value());
  auto tree2 = reg::tree_of_first_key(*again, &error);
  FUZZ_CHECK(tree2.has_value());
  FUZZ_CHECK(same(*tree, *tree2));
  FUZZ_CHECK(reg::write_reg(top, *tree2) == *written);
}

// ---- the model ----

// Text of the characters a file can carry in a name or value: no line break, no NUL (in names),
// only Unicode scalar values.
std::wstring model_text(Input &in, std::size_t max, bool allow_nul) {
  std::wstring s = in.wide_text(max);
  for (wchar_t &c : s) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u == '\r' || u == '\n' || (u == 0 && !allow_nul) || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) c = L'x';
  }
  return s;
}

// UTF-16LE bytes of a text and its terminating unit, as the store keeps text values.
std::vector<std::uint8_t> utf16z(const std::wstring &s) {
  std::vector<std::uint8_t> out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (wchar_t c : s) {
    auto u = static_cast<std::uint32_t>(c);
    if (u >= 0x10000) {
      u -= 0x10000;
      unit(0xD800 + (u >> 10));
      unit(0xDC00 + (u & 0x3FF));
    } else {
      unit(u);
    }
  }
  unit(0);
  return out;
}

std::wstring quote(const std::wstring &s) {
  std::wstring out = L"\"";
  for (wchar_t c : s) {
    if (c == L'\\' || c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

std::wstring hex_number(std::uint32_t n, bool padded, bool upper) {
  wchar_t buf[16];
  std::swprintf(buf, 16, padded ? (upper ? L"%08X" : L"%08x") : (upper ? L"%X" : L"%x"), n);
  return buf;
}

void check_model(Input &in) {
  static const HKEY kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT};
  static const wchar_t *const kShort[] = {L"HKLM", L"HKCU", L"HKU", L"HKCR"};
  const int encoding = in.byte() % 3;  // UTF-16LE with its mark, UTF-8, UTF-8 with its mark
  const std::wstring eol = in.boolean() ? L"\r\n" : L"\n";
  std::vector<reg::RegKeyEntry> expected;
  std::wstring text;
  auto filler = [&] {  // now and then a blank or a comment line
    switch (in.byte() % 8) {
      case 0: text += eol; break;
      case 1: text += L"; a comment =hex:00" + eol; break;
      case 2: text += L"  \t" + eol; break;
      default: break;
    }
  };
  filler();
  text += L"Windows Registry Editor Version 5.00" + eol;
  const int keys = in.byte() % 5;
  for (int k = 0; k < keys; ++k) {
    filler();
    reg::RegKeyEntry entry;
    const int r = in.byte() % 4;
    entry.root = kRoots[r];
    std::wstring path = in.boolean() ? reg::root_name(entry.root) : kShort[r];
    if (in.boolean())
      for (wchar_t &c : path) c = static_cast<wchar_t>(std::towlower(c));
    const int depth = in.byte() % 4;
    for (int d = 0; d < depth; ++d) {
      std::wstring part = model_text(in, 12, false);
      for (wchar_t &c : part)
        if (c == L'\\') c = L'/';
      if (part.empty()) part = L"k";
      entry.path.push_back(part);
      path += L"\\" + part;
    }
    entry.remove = in.byte() % 6 == 0;
    text += (in.boolean() ? L"  [" : L"[") + std::wstring(entry.remove ? L"-" : L"") + path + L"]" + eol;
    const int values = entry.remove ? 0 : in.byte() % 4;
    for (int v = 0; v < values; ++v) {
      filler();
      reg::RegValueEntry value;
      std::wstring line;
      if (in.byte() % 5 == 0) {
        line = L"@";
      } else {
        value.name = model_text(in, 10, false);
        line = quote(value.name);
      }
      const std::uint8_t spacing = in.byte();
      std::wstring data;
      bool wrapped = false;
      switch (in.byte() % 5) {
        case 0:
          value.remove = true;
          data = L"-";
          break;
        case 1: {
          const std::wstring s = model_text(in, 20, true);
          value.type = 1;
          value.data = utf16z(s);
          data = quote(s);
          break;
        }
        case 2: {
          const auto n = in.integral<std::uint32_t>();
          value.type = 4;
          value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                        static_cast<std::uint8_t>(n >> 24)};
          data = L"dword:" + hex_number(n, spacing & 4, spacing & 8);
          break;
        }
        default: {
          const bool typed = in.boolean();
          value.type = typed ? in.integral<std::uint32_t>() : 3;
          data = typed ? L"hex(" + hex_number(value.type, false, spacing & 8) + L"):" : L"hex:";
          const std::string bytes = in.bytes(40);
          const std::uint8_t wraps = in.byte();
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            value.data.push_back(b);
            data += hex_number(b >> 4, false, spacing & 8) + hex_number(b & 15, false, spacing & 8);
            if (i + 1 == bytes.size()) break;
            data += L",";
            if (((wraps >> (i % 8)) & 1) != 0 && i % 3 == 0) {
              data += L"\\" + eol + L"  ";
              wrapped = true;
            }
          }
          break;
        }
      }
      // Spaces around "=" only where the line is not continued: a continued line is recognised
      // by its "=hex", as the registry editor writes it.
      if ((spacing & 1) && !wrapped) line += L" ";
      line += L"=";
      if ((spacing & 2) && !wrapped) line += L" ";
      text += line + data + ((spacing & 16) ? L" " : L"") + eol;
      entry.values.push_back(std::move(value));
    }
    expected.push_back(std::move(entry));
  }

  std::string bytes;
  if (encoding == 0) {
    const std::vector<std::uint8_t> units = hostkit::compat::to_utf16le(text);
    bytes = std::string("\xFF\xFE") + std::string(units.begin(), units.end());
  } else {
    bytes = (encoding == 2 ? "\xEF\xBB\xBF" : "") + hostkit::compat::to_utf8(text);
  }
  std::string error;
  const auto parsed = reg::parse_reg(bytes, &error);
  if (!parsed) std::fprintf(stderr, "model file refused: %s\n", error.c_str());
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(parsed->size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto &got = (*parsed)[i], &want = expected[i];
    FUZZ_CHECK(got.root == want.root && got.path == want.path && got.remove == want.remove);
    FUZZ_CHECK(got.values.size() == want.values.size());
    for (std::size_t v = 0; v < want.values.size(); ++v) {
      const auto &gv = got.values[v], &wv = want.values[v];
      FUZZ_CHECK(gv.name == wv.name && gv.remove == wv.remove);
      if (!wv.remove) FUZZ_CHECK(gv.type == wv.type && gv.data == wv.data);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  check_file(std::string_view(reinterpret_cast<const char *>(data), size));
  Input in(data, size);
  check_model(in);
  return 0;
}
