/*
 * Looks up one user folder by scanning the whole text line by line, splitting at the first "=",
 * unquoting the value and expanding a leading home prefix. The scan works on text alone; user_dir
 * supplies the file's content and the home folder. Lines that do not fit are skipped, so a broken
 * one costs only its own entry.
 */
#include "platform/files/user_dirs.h"

#include <system_error>

#include "platform/files/file.h"
#include "platform/settings/folders.h"

namespace hostkit::platform::files {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of a line's quoted text, unescaped; nullopt when the quotes are not closed.
std::optional<std::string> quoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    // The closing quote must be the last character: "/a" followed by more text is rejected.
    if (c == '"') return i + 1 == value.size() ? std::optional<std::string>(out) : std::nullopt;
    if (c == '\\') {
      // A backslash with nothing after it leaves the quotes open.
      if (++i == value.size()) return std::nullopt;
      out.push_back(value[i]);
    } else {
      out.push_back(c);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> user_dir_from(std::string_view text, std::string_view name, std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline; the empty view then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != name) continue;
    std::optional<std::string> value = quoted(trim(line.substr(equals + 1)));
    if (!value) continue;
    constexpr std::string_view kHome = "$HOME";
    // The prefix must stand alone or be followed by "/", so "$HOMES/x" does not match.
    if (value->compare(0, kHome.size(), kHome) == 0 && (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
      // With home "/home/u", "$HOME/Music" becomes "/home/u/Music".
      found = std::string(home) + value->substr(kHome.size());
    } else if (!value->empty() && (*value)[0] == '/') {
      found = std::move(*value);
    }
  }
  // A later valid line has overwritten an earlier one; a later malformed line leaves it standing.
  return found;
}

std::optional<std::string> user_dir(std::string_view name) {
  try {
    const std::string file = platform::settings::xdg_base_dir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
    const std::optional<std::string> text = read_small_file(file, 64 * 1024);
    if (!text) return std::nullopt;
    return user_dir_from(*text, name, platform::settings::home_folder());
  } catch (const std::system_error &) {
    return std::nullopt;  // no home folder
  }
}

}  // namespace hostkit::platform::files
