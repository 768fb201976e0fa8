/*
 * Escapes text byte by byte for two file formats with different rules, and builds command lines
 * and unit names from the results. The value and word escapers copy control characters unchanged,
 * so a caller has to run has_control first, as unit_file_text does. The unit-file line builder
 * sets the program word apart from its arguments, while the desktop one treats all words alike.
 */
#include "platform/scm/quoting.h"

#include <cstdio>

namespace hostkit::platform::scm {
namespace {

// systemd's UNIT_NAME_MAX without its NUL.
constexpr std::size_t kMaxUnitName = 255;
constexpr std::string_view kServiceSuffix = ".service";

bool unit_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '.' || c == '-';
}

template <class Words>
std::string join(const std::vector<std::string> &argv, Words word) {
  std::string line;
  for (const std::string &a : argv) {
    if (!line.empty()) line += ' ';
    line += word(a);
  }
  return line;
}

}  // namespace

bool has_control(std::string_view text) {
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass as less than
    // 0x20, so accented text would count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::string unit_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The argument 5%$x becomes "5%%$$x", quotes included; as the program word it becomes "5%%$x".
std::string exec_word(std::string_view argument, bool program) {
  if (argument == ";" && !program) return "\\;";
  std::string out = "\"";
  for (char c : argument) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && !program) out += '$';
    out += c;
  }
  out += '"';
  return out;
}

std::string exec_line(const std::vector<std::string> &argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) line += (i == 0 ? "" : " ") + exec_word(argv[i], i == 0);
  return line;
}

std::optional<std::string> unit_name(std::string_view service) {
  if (service.empty() || service.find('/') != std::string_view::npos || service.find("..") != std::string_view::npos)
    return std::nullopt;
  std::string name;
  for (std::size_t i = 0; i < service.size(); ++i) {
    const char c = service[i];
    // A leading "." would make a hidden file; "@" would make a template instance.
    if (unit_char(c) && !(i == 0 && c == '.')) {
      name += c;
    } else {
      // Room for four characters and the NUL. The backslash is escaped too (\x5c), so a name that
      // holds a literal \x20 cannot collide with one that holds a space.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      name += hex;
    }
  }
  name += kServiceSuffix;
  // Measured after escaping: 62 spaces give 62 * 4 + 8 = 256 characters and are refused, though
  // the service name itself is short.
  if (name.size() > kMaxUnitName) return std::nullopt;
  return name;
}

std::string desktop_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string desktop_exec_word(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty();
  for (char c : argument)
    if (kReserved.find(c) != std::string_view::npos) quote = true;
  std::string word;
  if (quote) word += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
    if (c == '%') word += '%';
    word += c;
  }
  if (quote) word += '"';
  // A reader undoes the entry's string escapes before the Exec quoting, so they go on last: a$b is
  // first quoted as "a\$b", then written as "a\\$b".
  return desktop_value(word);
}

std::string desktop_exec_line(const std::vector<std::string> &argv) { return join(argv, desktop_exec_word); }

}  // namespace hostkit::platform::scm
