/*
 * Looks up, lists and edits INI content held in memory; an edit returns a new string and leaves
 * its input alone. Lines cuts the text into classified lines described by byte offsets, and the
 * lookup and edit functions loop over it until they reach the section or key they want. Edits copy
 * the byte ranges around the change, so comments, spacing and line ends elsewhere survive as
 * written. Names inside a Line are views into the text, which must therefore outlive them.
 * set_value doesn't run the valid_ checks itself, so its arguments must already pass them.
 */
#include "platform/profile/ini_text.h"

#include <hostkit/compat/utf.h>

#include "platform/compat/case_fold.h"

namespace hostkit::platform::profile {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names are UTF-8; ASCII names (nearly all) are compared without decoding.
bool same_name(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    if (a.size() != b.size()) return false;
    // Comparing byte by byte is enough here because each ASCII character is one byte; outside
    // ASCII, upper and lower case can differ in UTF-8 length, so the size test above would be
    // wrong there.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
  }
  return compat::equal_no_case(compat::from_utf8(a), compat::from_utf8(b));
}

// A line with no "=" or with nothing before it, such as "abc" or "=x", is other; lookups pass over
// it.
enum class Kind { blank, comment, section, key, other };

// Offsets count from the start of the whole text and ranges are half-open. For "k = v\r\n" at
// offset 0: begin 0, end 5, next 7, value_begin 4, value_end 5.
struct Line {
  std::size_t begin = 0, end = 0, next = 0;  // text, end of text (before CR LF), start of the next line
  Kind kind = Kind::blank;
  std::string_view name;                      // section or key name, trimmed
  std::size_t value_begin = 0, value_end = 0;  // key value as written (trimmed, quotes kept)
};

// Walks the lines of a text, classifying each.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    // Left in the first line, the mark would hide a leading "[" from classify. Offsets still count
    // it, so edits copy it through.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a UTF-8 byte order mark stays in place
  }

  bool next(Line &line) {
    if (pos_ >= text_.size()) return false;
    // Callers reuse one Line, and classify returns early on blank lines, so old names and offsets
    // must be cleared here.
    line = Line{};
    line.begin = pos_;
    std::size_t nl = text_.find('\n', pos_);
    line.next = nl == std::string_view::npos ? text_.size() : nl + 1;
    line.end = nl == std::string_view::npos ? text_.size() : nl;
    // The begin test keeps an empty line from looking at the byte before it.
    if (line.end > line.begin && text_[line.end - 1] == '\r') --line.end;
    pos_ = line.next;
    classify(line);
    return true;
  }

 private:
  void classify(Line &line) const {
    std::size_t b = line.begin, e = line.end;
    while (b < e && is_space(text_[b])) ++b;
    while (e > b && is_space(text_[e - 1])) --e;
    if (b == e) return;
    const char first = text_[b];
    if (first == ';' || first == '#') {
      line.kind = Kind::comment;
    } else if (first == '[') {
      std::string_view inner = text_.substr(b + 1, e - b - 1);
      // Text after the first "]" is ignored, so "[a] x" names a; without a "]" the rest of the
      // line is the name.
      if (auto close = inner.find(']'); close != std::string_view::npos) inner = inner.substr(0, close);
      line.kind = Kind::section;
      line.name = trim(inner);
    } else if (auto eq = text_.substr(b, e - b).find('='); eq != std::string_view::npos) {
      // The first "=" splits the line: "a=b=c" is key a with value "b=c".
      std::string_view name = trim(text_.substr(b, eq));
      if (name.empty()) {
        line.kind = Kind::other;
        return;
      }
      line.kind = Kind::key;
      line.name = name;
      // eq is relative to b. With "k = v" at offset 10, eq is 2, vb starts at 13 and moves to 14,
      // and the value ends at 15. For an empty value both offsets are equal, which gives set_value
      // a place to insert.
      std::size_t vb = b + eq + 1;
      while (vb < e && is_space(text_[vb])) ++vb;
      line.value_begin = vb;
      line.value_end = e;
    } else {
      line.kind = Kind::other;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string unquote(std::string_view value) {
  // The size test keeps a lone quote from counting as both ends. One pair is removed, so inner
  // quotes stay.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// A value that reading would change (spaces at either end, enclosing quotes) is written inside a
// pair of quotes, which reading removes again.
std::string quote_if_needed(std::string_view value) {
  // The value "a" with its quotes is written as ""a"" and reads back with one pair left.
  const bool needs = !value.empty() && (is_space(value.front()) || is_space(value.back()) ||
                                        (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  return needs ? "\"" + std::string(value) + "\"" : std::string(value);
}

// The line end the text uses (its first one); LF for a text that has none.
std::string_view line_end_of(std::string_view text) {
  const std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The explicit length 3 puts the NUL in the search set; a plain C string would end before it.
bool no_line_breaks(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

std::string_view trim_name(std::string_view name) { return trim(name); }

// classify ends a name at the first "]", so a name holding one could not be found again.
bool valid_section(std::string_view section) { return no_line_breaks(section) && section.find(']') == std::string_view::npos; }

// Checked after trimming, as set_value trims too. A leading "[", ";" or "#" would make the written
// line read back as a section or comment.
bool valid_key(std::string_view key) {
  key = trim(key);
  return !key.empty() && no_line_breaks(key) && key.find('=') == std::string_view::npos && key.front() != '[' &&
         key.front() != ';' && key.front() != '#';
}

bool valid_value(std::string_view value) { return no_line_breaks(value); }

std::optional<std::string> find_value(std::string_view text, std::string_view section, std::string_view key) {
  section = trim(section);
  key = trim(key);
  Lines lines(text);
  Line line;
  bool inside = false, seen = false;
  while (lines.next(line)) {
    if (line.kind == Kind::section) {
      if (seen) return std::nullopt;  // only the first section of the name counts
      // Keys before the first header are never matched, since inside starts false. In
      // "[A]\nx=1\n[a]\nx=2", x in section a gives 1.
      inside = seen = same_name(line.name, section);
    } else if (inside && line.kind == Kind::key && same_name(line.name, key)) {
      // The first of several equal keys wins, and a key with nothing after "=" gives an empty
      // string, not nullopt.
      return unquote(text.substr(line.value_begin, line.value_end - line.value_begin));
    }
  }
  return std::nullopt;
}

std::vector<std::string> key_names(std::string_view text, std::string_view section) {
  section = trim(section);
  std::vector<std::string> names;
  Lines lines(text);
  Line line;
  bool inside = false, seen = false;
  while (lines.next(line)) {
    if (line.kind == Kind::section) {
      if (seen) break;
      inside = seen = same_name(line.name, section);
    } else if (inside && line.kind == Kind::key) {
      bool duplicate = false;
      // Names differing just in case count as one, and the first spelling is kept. The scan is
      // linear per key.
      for (const auto &n : names) duplicate = duplicate || same_name(n, line.name);
      if (!duplicate) names.emplace_back(line.name);
    }
  }
  return names;
}

std::vector<std::string> section_names(std::string_view text) {
  std::vector<std::string> names;
  Lines lines(text);
  Line line;
  while (lines.next(line)) {
    if (line.kind != Kind::section || line.name.empty()) continue;  // an empty name would end the list
    bool duplicate = false;
    for (const auto &n : names) duplicate = duplicate || same_name(n, line.name);
    if (!duplicate) names.emplace_back(line.name);
  }
  return names;
}

std::string set_value(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
  section = trim(section);
  key = trim(key);
  const std::string_view eol = line_end_of(text);
  const std::string written = quote_if_needed(value);
  Lines lines(text);
  Line line;
  bool inside = false, seen = false;
  std::size_t insert_at = 0;
  while (lines.next(line)) {
    if (line.kind == Kind::section) {
      if (seen) break;
      inside = seen = same_name(line.name, section);
      // The insertion point follows the header, then moves past each key, so a new key lands
      // before trailing blanks and comments. Adding y=2 to "[a]\nx=1\n\n[b]\n" moves it from 4 to
      // 8, giving "[a]\nx=1\ny=2\n\n[b]\n".
      if (inside) insert_at = line.next;
    } else if (inside && line.kind == Kind::key) {
      if (same_name(line.name, key)) {
        // Replaces just the value's bytes: "Key = 1 \r\n" set to 2 becomes "Key = 2 \r\n", keeping
        // the key's spelling and spacing.
        std::string out(text.substr(0, line.value_begin));
        out += written;
        out += text.substr(line.value_end);
        return out;
      }
      insert_at = line.next;
    }
  }
  // Without the section, the whole text is kept and a new section is appended at its end.
  std::string out(text.substr(0, seen ? insert_at : text.size()));
  // A last line without its line end gets one first; a CR already there (read as the line end)
  // only needs its LF.
  if (!out.empty() && out.back() != '\n' && out != "\xEF\xBB\xBF") out += out.back() == '\r' ? "\n" : eol;
  if (!seen) {
    out += '[';
    out += section;
    out += ']';
    out += eol;
  }
  out += key;
  out += '=';
  out += written;
  out += eol;
  if (seen) out += text.substr(insert_at);
  return out;
}

std::string remove_key(std::string_view text, std::string_view section, std::string_view key) {
  section = trim(section);
  key = trim(key);
  std::string out;
  // Start of the text not yet copied to out; each match copies up to its line and then skips that
  // line.
  std::size_t kept_from = 0;
  Lines lines(text);
  Line line;
  bool inside = false, seen = false;
  while (lines.next(line)) {
    if (line.kind == Kind::section) {
      if (seen) break;
      inside = seen = same_name(line.name, section);
    } else if (inside && line.kind == Kind::key && same_name(line.name, key)) {
      // The loop goes on after a match, because a duplicate left behind in the section would
      // become the value find_value returns.
      out += text.substr(kept_from, line.begin - kept_from);
      kept_from = line.next;
    }
  }
  out += text.substr(kept_from);
  return out;
}

// Unlike the lookups, this treats every section of the name, so removing the first does not bring
// a later one into effect.
std::string remove_section(std::string_view text, std::string_view section) {
  section = trim(section);
  std::string out;
  std::size_t kept_from = 0;
  bool removing = false;
  Lines lines(text);
  Line line;
  while (lines.next(line)) {
    // Cuts fall at headers: comments above the removed header stay, while those between it and the
    // next header go.
    if (line.kind != Kind::section) continue;
    const bool match = same_name(line.name, section);
    if (match && !removing) {
      out += text.substr(kept_from, line.begin - kept_from);
      removing = true;
    } else if (!match && removing) {
      kept_from = line.begin;
      removing = false;
    }
  }
  // When the removed section is the last one, nothing remains to copy.
  if (!removing) out += text.substr(kept_from);
  return out;
}

}  // namespace hostkit::platform::profile
