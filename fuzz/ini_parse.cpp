// Fuzz target: the INI syntax (lookups and edits) against a plain model of the same rules.
//
// Input: TEXT, then optionally NUL SECTION NUL KEY NUL VALUE. The model parses TEXT line by line;
// every lookup must agree with it, an accepted edit must change exactly the one key or section it
// names, and a refused one must have been a name or value that would add lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hostkit/compat/utf.h>

#include "platform/compat/case_fold.h"
#include "support/fuzz_input.h"
#include "platform/profile/ini_text.h"

namespace ini = hostkit::platform::profile;

namespace {

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::wstring folded(const std::string &name) { return hostkit::compat::fold_case(hostkit::compat::from_utf8(name)); }

// What a text holds: per folded section name (first section of that name only), the keys in order
// with their first values.
struct Model {
  std::vector<std::string> sections;  // first spelling, file order, no empty names
  std::map<std::wstring, std::vector<std::pair<std::string, std::string>>> keys;

  std::optional<std::string> value(const std::string &section, const std::string &key) const {
    auto it = keys.find(folded(trim(section)));
    if (it == keys.end()) return std::nullopt;
    for (const auto &[k, v] : it->second)
      if (folded(k) == folded(trim(key))) return v;
    return std::nullopt;
  }
};

Model parse(std::string text) {
  Model m;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::map<std::wstring, bool> seen;
  std::vector<std::pair<std::string, std::string>> *current = nullptr;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string name = line.substr(1);
      if (auto close = name.find(']'); close != std::string::npos) name.resize(close);
      name = trim(name);
      const std::wstring f = folded(name);
      if (seen.count(f)) {
        current = nullptr;  // a later section of the same name is not looked at
      } else {
        seen[f] = true;
        current = &m.keys[f];
        if (!name.empty()) m.sections.push_back(name);
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos || current == nullptr) continue;
    std::string key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    std::string value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    bool dup = false;
    for (const auto &kv : *current) dup = dup || folded(kv.first) == folded(key);
    if (!dup) current->emplace_back(key, value);
  }
  return m;
}

// Every lookup on text agrees with the model.
void agree(const std::string &text, const Model &m) {
  FUZZ_CHECK(ini::section_names(text) == m.sections);
  for (const auto &[section, keys] : m.keys) {
    std::string spelled;
    for (const auto &s : m.sections)
      if (folded(s) == section) spelled = s;
    if (spelled.empty()) continue;
    std::vector<std::string> names;
    for (const auto &[k, v] : keys) {
      names.push_back(k);
      FUZZ_CHECK(ini::find_value(text, spelled, k) == v);
    }
    FUZZ_CHECK(ini::key_names(text, spelled) == names);
  }
}

// Model b equals model a apart from the given key of the given section (or the whole section).
void same_except(const Model &a, const Model &b, const std::string &section, const std::string *key) {
  for (const auto &[s, keys] : a.keys) {
    for (const auto &[k, v] : keys) {
      const bool touched = s == folded(trim(section)) && (key == nullptr || folded(k) == folded(trim(*key)));
      if (touched) continue;
      auto it = b.keys.find(s);
      FUZZ_CHECK(it != b.keys.end());
      bool found = false;
      for (const auto &kv : it->second) found = found || (folded(kv.first) == folded(k) && kv.second == v);
      FUZZ_CHECK(found);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t nul = input.find('\0', start);
    if (nul == std::string::npos || parts.size() == 3) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  parts.resize(4);
  const std::string &text = parts[0], &section = parts[1], &key = parts[2], &value = parts[3];

  const Model before = parse(text);
  agree(text, before);
  FUZZ_CHECK(ini::find_value(text, section, key) == before.value(section, key));

  const bool section_ok = ini::valid_section(section), key_ok = ini::valid_key(key), value_ok = ini::valid_value(value);
  // What must be refused is refused.
  if (section.find_first_of(std::string("\r\n]\0", 4)) != std::string::npos) FUZZ_CHECK(!section_ok);
  if (key.find_first_of(std::string("\r\n=\0", 4)) != std::string::npos || trim(key).empty() ||
      std::string_view("[;#").find(trim(key)[0]) != std::string_view::npos)
    FUZZ_CHECK(!key_ok);
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) FUZZ_CHECK(!value_ok);
  if (!section_ok) return 0;

  if (key_ok && value_ok) {
    const std::string after = ini::set_value(text, section, key, value);
    const Model m = parse(after);
    agree(after, m);
    FUZZ_CHECK(m.value(section, key) == value);
    same_except(before, m, section, &key);
  }
  if (key_ok) {
    const std::string after = ini::remove_key(text, section, key);
    const Model m = parse(after);
    FUZZ_CHECK(!m.value(section, key));
    same_except(before, m, section, &key);
  }
  const std::string after = ini::remove_section(text, section);
  const Model m = parse(after);
  FUZZ_CHECK(m.keys.find(folded(trim(section))) == m.keys.end() || m.keys.at(folded(trim(section))).empty());
  same_except(before, m, section, nullptr);
  return 0;
}
