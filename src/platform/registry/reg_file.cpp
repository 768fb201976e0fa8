/*
 * Turns a registry tree into .reg text and back. Writing goes from write_reg through write_key,
 * which recurses over the tree, to write_value, which picks the shortest form that keeps the bytes
 * exact. Reading goes from parse_reg, which splits the decoded text into lines and hands value
 * lines to parse_value, to a flat list of entries in file order. tree_of_first_key then replays
 * that list in order, so later entries can change or remove what earlier ones made. Nothing here
 * touches a hive, and no state is kept between calls.
 */
#include "platform/registry/reg_file.h"

#include <cstdio>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/utf.h>

#include "platform/compat/case_fold.h"
#include "platform/registry/roots.h"

namespace hostkit::platform::registry {
namespace {

// Written as the first line and compared whole when reading, so a different case or version is
// refused.
constexpr std::wstring_view kHeader = L"Windows Registry Editor Version 5.00";
constexpr std::size_t kMaxNameLength = 255;
// The types with a spelling of their own; any other type goes through hex(N).
constexpr DWORD kSz = 1, kDword = 4, kBinary = 3;

std::wstring escaped(std::wstring_view s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'\\' || c == L'"') out += L'\\';
    out += c;
  }
  return out;
}

// Text that the quoted form carries exactly: whole UTF-16 units, one NUL at the end only, and no
// line break (which would end the line).
std::optional<std::wstring> plain_text(const std::vector<std::uint8_t> &data) {
  // The last unit must be the NUL. Text stored without one, or with an odd byte count, is left to
  // the hex form, because the quoted form could not show the difference. Two zero bytes alone give
  // an empty text.
  if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
    return std::nullopt;
  std::u16string units(data.size() / 2 - 1, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  for (char16_t u : units)
    if (u == 0 || u == u'\r' || u == u'\n') return std::nullopt;
  std::wstring text = compat::from_utf16(units);
  if (compat::to_utf16(text) != units) return std::nullopt;  // a lone surrogate would not survive
  return text;
}

void write_value(std::wstring &out, const Value &v) {
  // The unnamed value is spelled @ without quotes, which is how parse_value tells it apart.
  std::wstring line = v.name.empty() ? L"@=" : L"\"" + escaped(v.name) + L"\"=";
  // Text that plain_text refuses falls through to the hex form below and comes out as hex(1):, so
  // its bytes survive a round trip.
  if (v.type == kSz) {
    if (auto text = plain_text(v.data)) {
      out += line + L"\"" + escaped(*text) + L"\"\r\n";
      return;
    }
  }
  // A dword whose data is not four bytes long also falls through, and is written as hex(4):.
  if (v.type == kDword && v.data.size() == 4) {
    wchar_t buf[16];
    // The bytes are little-endian: 2a 00 00 00 gives 0000002a. The cast on the top byte keeps its
    // shift out of the sign bit of int and makes the whole expression unsigned, as %x expects.
    std::swprintf(buf, 16, L"dword:%08x", v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<unsigned>(v.data[3]) << 24);
    out += line + buf + L"\r\n";
    return;
  }
  if (v.type == kBinary) {
    line += L"hex:";
  } else {
    wchar_t buf[24];
    std::swprintf(buf, 24, L"hex(%x):", static_cast<unsigned>(v.type));
    line += buf;
  }
  static const wchar_t digits[] = L"0123456789abcdef";
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    line += digits[v.data[i] >> 4];
    line += digits[v.data[i] & 15];
    if (i + 1 < v.data.size()) {
      line += L',';
      // Checked after each comma: a line of 76 goes on, the next byte and comma make it 79, and
      // the backslash makes 80. The last byte has no comma, so a value never ends in a
      // continuation.
      if (line.size() > 76) {  // lines of at most 80 characters, as the registry editor writes
        out += line + L"\\\r\n";
        line = L"  ";
      }
    }
  }
  out += line + L"\r\n";
}

bool has_line_break(std::wstring_view s) { return s.find_first_of(L"\r\n") != std::wstring_view::npos; }

// The store takes names as NUL-terminated texts, so a NUL would cut a name read from a file and
// send its values to another key (or value).
bool has_nul(std::wstring_view s) { return s.find(L'\0') != std::wstring_view::npos; }

// Key and value names go into the file as they are (inside brackets or quotes).
bool names_fit_lines(const Tree &tree) {
  for (const auto &v : tree.values)
    if (has_line_break(v.name)) return false;
  for (const auto &child : tree.sub_keys)
    if (has_line_break(child.name) || !names_fit_lines(child)) return false;
  return true;
}

// A key comes before its children, so the top key is the first one in the file, which is what
// tree_of_first_key builds on.
void write_key(std::wstring &out, const std::wstring &path, const Tree &tree) {
  out += L"[" + path + L"]\r\n";
  for (const auto &v : tree.values) write_value(out, v);
  out += L"\r\n";
  for (const auto &child : tree.sub_keys) write_key(out, path + L"\\" + child.name, child);
}

int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view trim(std::wstring_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// UTF-16LE is recognised only by its mark; everything else is read as UTF-8. Either mark is
// dropped, since it would otherwise sit before the header and make the comparison in parse_reg
// fail.
std::wstring decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return compat::from_utf16le(bytes.data() + 2, bytes.size() - 2);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return compat::from_utf8(bytes);
}

// A quoted text with \\ and \" escapes, starting at s[at] == '"'; at moves past the closing quote.
std::optional<std::wstring> quoted(std::wstring_view s, std::size_t &at) {
  std::wstring out;
  for (++at; at < s.size(); ++at) {
    if (s[at] == L'"') {
      ++at;
      return out;
    }
    // A backslash makes the next character literal, whatever it is, so an escaped quote does not
    // end the text.
    if (s[at] == L'\\' && at + 1 < s.size()) ++at;
    out += s[at];
  }
  return std::nullopt;
}

// Pairs of digits separated by commas, with blanks allowed around each pair. Empty input is valid
// and gives no bytes; "01,02," gives two, while "1,02" and "01,,02" are refused.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::wstring_view s) {
  std::vector<std::uint8_t> out;
  s = trim(s);
  if (s.empty()) return out;
  std::size_t at = 0;
  while (true) {
    while (at < s.size() && is_blank(s[at])) ++at;
    if (at + 2 > s.size()) return std::nullopt;
    const int hi = hex_digit(s[at]), lo = hex_digit(s[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    at += 2;
    while (at < s.size() && is_blank(s[at])) ++at;
    if (at == s.size()) return out;
    if (s[at] != L',') return std::nullopt;
    ++at;
    if (at == s.size()) return out;  // a trailing comma
  }
}

// Expects a trimmed, non-empty line starting with a quote or @, as parse_reg ensures. On failure
// why holds the reason.
std::optional<RegValueEntry> parse_value(std::wstring_view line, std::string &why) {
  RegValueEntry v;
  std::size_t at = 0;
  if (line[0] == L'@') {
    at = 1;
  } else {
    auto name = quoted(line, at);
    // The comma operator sets the reason first and then returns nullopt; the returns below use the
    // same form.
    if (!name) return why = "unterminated value name", std::nullopt;
    if (has_line_break(*name)) return why = "a value name holding a line break", std::nullopt;
    if (has_nul(*name)) return why = "a value name holding a NUL", std::nullopt;
    v.name = *name;
  }
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at >= line.size() || line[at] != L'=') return why = "no '=' after the value name", std::nullopt;
  std::wstring_view data = trim(line.substr(at + 1));
  // Only a bare - removes; a quoted "-" still has its quotes here and is read as text.
  if (data == L"-") {
    v.remove = true;
    return v;
  }
  if (!data.empty() && data[0] == L'"') {
    std::size_t p = 0;
    auto text = quoted(data, p);
    if (!text || !trim(data.substr(p)).empty()) return why = "malformed text value", std::nullopt;
    v.type = kSz;
    v.data = compat::to_utf16le(*text, true);
    return v;
  }
  if (data.substr(0, 6) == L"dword:") {
    std::wstring_view digits = data.substr(6);
    // Eight digits fill 32 bits, so more would lose the top ones. Fewer are allowed: 2a gives the
    // bytes 2a 00 00 00.
    if (digits.empty() || digits.size() > 8) return why = "malformed dword value", std::nullopt;
    std::uint32_t n = 0;
    for (wchar_t c : digits) {
      const int d = hex_digit(c);
      if (d < 0) return why = "malformed dword value", std::nullopt;
      n = n << 4 | static_cast<std::uint32_t>(d);
    }
    v.type = kDword;
    v.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
              static_cast<std::uint8_t>(n >> 24)};
    return v;
  }
  if (data.substr(0, 3) == L"hex") {
    std::wstring_view rest = data.substr(3);
    v.type = kBinary;
    if (!rest.empty() && rest[0] == L'(') {
      const std::size_t close = rest.find(L')');
      // close is the index of ")" and so one more than the digit count: 1 means "()" and more than
      // 9 means over eight digits, too many for a 32-bit type. For (7) it is 2.
      if (close == std::wstring_view::npos || close == 1 || close > 9) return why = "malformed hex type", std::nullopt;
      DWORD type = 0;
      for (wchar_t c : rest.substr(1, close - 1)) {
        const int d = hex_digit(c);
        if (d < 0) return why = "malformed hex type", std::nullopt;
        type = type << 4 | static_cast<DWORD>(d);
      }
      v.type = type;
      rest = rest.substr(close + 1);
    }
    if (rest.empty() || rest[0] != L':') return why = "malformed hex value", std::nullopt;
    auto bytes = hex_bytes(rest.substr(1));
    if (!bytes) return why = "malformed hex bytes", std::nullopt;
    v.data = std::move(*bytes);
    return v;
  }
  why = "unknown value form";
  return std::nullopt;
}

std::wstring fold(std::wstring_view s) { return compat::fold_case(s); }

// Finds a child without regard to case, or adds one when make is set. The pointer goes into
// sub_keys, so adding or erasing a sibling can invalidate it; tree_of_first_key therefore walks
// down from the root again for each entry.
Tree *child_of(Tree &tree, const std::wstring &name, bool make) {
  for (auto &c : tree.sub_keys)
    if (compat::equal_no_case(c.name, name)) return &c;
  if (!make) return nullptr;
  tree.sub_keys.push_back(Tree{name, {}, {}});
  return &tree.sub_keys.back();
}

}  // namespace

// On an error, parts still holds the names read before the bad one, so use it only when the result
// is 0.
LONG split_key_path(const wchar_t *path, std::vector<std::wstring> &parts) {
  parts.clear();
  if (path == nullptr || *path == L'\0') return 0;
  std::wstring_view s(path);
  if (s.back() == L'\\') s.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find(L'\\', start);
    std::wstring_view part = s.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    if (part.empty()) return static_cast<LONG>(ERROR_BAD_PATHNAME);
    if (part.size() > kMaxNameLength) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    parts.emplace_back(part);
    if (end == std::wstring_view::npos) return 0;
    start = end + 1;
  }
}

std::optional<std::string> write_reg(const std::wstring &full_path, const Tree &tree) {
  if (has_line_break(full_path) || !names_fit_lines(tree)) return std::nullopt;
  std::wstring text(kHeader);
  text += L"\r\n\r\n";
  write_key(text, full_path, tree);
  // The mark by which decode recognises UTF-16LE when the file is read back.
  std::string out("\xFF\xFE");
  const std::vector<std::uint8_t> units = compat::to_utf16le(text);
  out.append(reinterpret_cast<const char *>(units.data()), units.size());
  return out;
}

// Stops at the first malformed line and returns no entries at all, even if earlier lines were
// good. error may be null.
std::optional<std::vector<RegKeyEntry>> parse_reg(std::string_view bytes, std::string *error) {
  std::string why;
  auto fail = [&](std::size_t line_no, const std::string &what) {
    if (error) *error = "line " + std::to_string(line_no) + ": " + what;
    return std::nullopt;
  };
  const std::wstring text = decode(bytes);
  std::vector<RegKeyEntry> entries;
  bool header = false;
  std::size_t pos = 0, line_no = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find(L'\n', pos);
    std::wstring line = text.substr(pos, nl == std::wstring::npos ? std::wstring::npos : nl - pos);
    pos = nl == std::wstring::npos ? text.size() : nl + 1;
    ++line_no;
    // Joining continued lines moves line_no on, so errors name the line where the value starts.
    const std::size_t first_line = line_no;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Continued hex data: a line ending in "\" goes on with the next one.
    while (!trim(line).empty() && trim(line).back() == L'\\' && trim(line).find(L"=hex") != std::wstring::npos &&
           pos < text.size()) {
      // Blanks after the backslash go first, so that pop_back removes the backslash itself. On the
      // last line of the file there is nothing to join; the backslash stays and hex_bytes refuses
      // it.
      line = std::wstring(trim(line));
      line.pop_back();
      nl = text.find(L'\n', pos);
      std::wstring next = text.substr(pos, nl == std::wstring::npos ? std::wstring::npos : nl - pos);
      pos = nl == std::wstring::npos ? text.size() : nl + 1;
      ++line_no;
      if (!next.empty() && next.back() == L'\r') next.pop_back();
      line += trim(next);
    }
    std::wstring_view l = trim(line);
    // Blank and comment lines are skipped before the header too, so a file holding nothing else
    // ends as "empty file".
    if (l.empty() || l[0] == L';') continue;
    if (!header) {
      if (l != kHeader) return fail(first_line, "not a registry file (no \"Windows Registry Editor Version 5.00\")");
      header = true;
      continue;
    }
    if (l[0] == L'[') {
      // Also refuses a lone "[", so the line has at least two characters when size() - 2 is taken
      // below.
      if (l.back() != L']') return fail(first_line, "a key line must end with ']'");
      RegKeyEntry key;
      std::wstring_view path = l.substr(1, l.size() - 2);
      if (!path.empty() && path[0] == L'-') {
        key.remove = true;
        path.remove_prefix(1);
      }
      if (has_line_break(path)) return fail(first_line, "a key name holding a line break");
      if (has_nul(path)) return fail(first_line, "a key name holding a NUL");
      const std::wstring full(path);
      const std::size_t slash = full.find(L'\\');
      // Without a backslash slash is npos and the whole text is the root name. Short names work
      // too: HKLM\a\b gives that root and the path a, b.
      key.root = root_by_name(full.substr(0, slash));
      if (key.root == nullptr) return fail(first_line, "unknown root key");
      if (slash != std::wstring::npos) {
        const std::wstring rest = full.substr(slash + 1);
        if (split_key_path(rest.c_str(), key.path) != 0) return fail(first_line, "malformed key path");
      }
      entries.push_back(std::move(key));
      continue;
    }
    if (l[0] == L'"' || l[0] == L'@') {
      // Values belong to the latest key line, and a key being removed can take none.
      if (entries.empty() || entries.back().remove) return fail(first_line, "a value outside a key");
      auto value = parse_value(l, why);
      if (!value) return fail(first_line, why);
      entries.back().values.push_back(std::move(*value));
      continue;
    }
    return fail(first_line, "not a key, value or comment line");
  }
  if (!header) return fail(line_no, "empty file");
  return entries;
}

std::optional<Tree> tree_of_first_key(const std::vector<RegKeyEntry> &entries, std::string *error) {
  auto fail = [&](const std::string &what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (entries.empty() || entries[0].remove) return fail("the file holds no key");
  const RegKeyEntry &top = entries[0];
  Tree tree;
  for (const auto &entry : entries) {
    // The length is tested first, so the loop never reads past the entry's path. With a top key
    // HKLM\A, an entry HKLM\a\B is below it and HKLM\C is not. The top entry passes as well, with
    // depth 0.
    bool below = entry.root == top.root && entry.path.size() >= top.path.size();
    for (std::size_t i = 0; below && i < top.path.size(); ++i) below = fold(entry.path[i]) == fold(top.path[i]);
    if (!below) return fail("the file holds keys outside its first key");
    Tree *node = &tree;
    const std::size_t depth = entry.path.size() - top.path.size();
    for (std::size_t i = top.path.size(); node && i < entry.path.size(); ++i) {
      // The last part of a removal is erased from its parent with all below it. A key that is not
      // there is no error.
      if (entry.remove && i + 1 == entry.path.size()) {
        auto &subs = node->sub_keys;
        for (auto it = subs.begin(); it != subs.end(); ++it)
          if (compat::equal_no_case(it->name, entry.path[i])) {
            subs.erase(it);
            break;
          }
        node = nullptr;
      } else {
        // A removal must not create the keys on its way; a missing one gives null and ends the
        // walk. Other entries make missing parents, so HKLM\A followed by HKLM\A\B\C also yields
        // B.
        node = child_of(*node, entry.path[i], !entry.remove);
      }
    }
    if (entry.remove) {
      // Removing the first key itself empties the tree, and later entries can fill it again.
      if (depth == 0) tree = Tree{};
      continue;
    }
    for (const auto &v : entry.values) {
      // node is not null here, since only removals can lose it.
      auto &vals = node->values;
      auto it = vals.begin();
      while (it != vals.end() && !compat::equal_no_case(it->name, v.name)) ++it;
      if (v.remove) {
        if (it != vals.end()) vals.erase(it);
      } else if (it != vals.end()) {
        // A repeated name replaces type and data but keeps its place and the spelling first seen.
        it->type = v.type;
        it->data = v.data;
      } else {
        vals.push_back({v.name, v.type, v.data});
      }
    }
  }
  return tree;
}

}  // namespace hostkit::platform::registry
