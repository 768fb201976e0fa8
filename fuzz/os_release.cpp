// The os-release reader: arbitrary text parses to well-formed keys; assignments written with the
// file's quoting rules (double quotes with escapes, single quotes, backslashes) read back exactly.
#include <cstdint>
#include <map>
#include <string>

#include "platform/osinfo/os_release.h"
#include "support/fuzz_input.h"

namespace {

bool key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// A value without line breaks, quoted one of three ways.
std::string quoted(const std::string &value, int how) {
  std::string out;
  if (how == 0) {
    out = "\"";
    for (char c : value) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  if (how == 1 && value.find('\'') == std::string::npos) return "'" + value + "'";
  for (char c : value) {
    out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  if (in.boolean()) {
    for (const auto &[key, value] : hostkit::platform::osinfo::parse_os_release(in.rest())) {
      FUZZ_CHECK(!key.empty());
      for (char c : key) FUZZ_CHECK(key_char(c));
      FUZZ_CHECK(value.find('\n') == std::string::npos);
    }
    return 0;
  }
  std::map<std::string, std::string> model;
  std::string text;
  while (!in.empty()) {
    std::string key = "K" + std::to_string(in.byte() % 16);
    std::string value;
    for (char c : in.bytes(40))
      if (c != '\n' && c != '\r' && c != '\0') value += c;
    // Trailing blanks of a line are dropped before it is read, and an unquoted blank ends a value
    // in the third form; keep the value clear of both so the three forms mean the same.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    const int how = in.byte() % 3;
    if (how == 2 && value.find_first_of(" \t") != std::string::npos) continue;
    text += key + "=" + quoted(value, how) + (in.boolean() ? "\r\n" : "\n");
    model[key] = value;
  }
  FUZZ_CHECK(hostkit::platform::osinfo::parse_os_release(text) == model);
  return 0;
}
