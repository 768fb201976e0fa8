/*
 * Reads the distribution's description as key and value pairs, and the kernel's release and build
 * number from uname. The reader tries its paths in order and hands the first usable text to the
 * parser, which works line by line and drops lines it cannot accept. Values follow shell quoting
 * in part: quotes and backslashes are handled, but variables are not expanded.
 */
#include "platform/osinfo/os_release.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include <hostkit/settings.h>

namespace hostkit::platform::osinfo {
namespace {

// os-release files are small; a larger one is not an os-release file.
constexpr std::size_t kMaxBytes = 64 * 1024;

bool key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The value after "=": nullopt when a quote is left open.
std::optional<std::string> unquote(std::string_view v) {
  // Quoted and bare pieces join into one value: a"b c"'d' gives ab cd.
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '"') {
      for (++i;; ++i) {
        if (i >= v.size()) return std::nullopt;
        if (v[i] == '"') break;
        // Inside double quotes a backslash is dropped only before one of these four characters;
        // before another, such as n, it stays in the value.
        if (v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos) ++i;
        out += v[i];
      }
    } else if (c == '\'') {
      // Single quotes have no escapes, so the next one always closes the piece.
      const std::size_t end = v.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(v.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      if (++i < v.size()) out += v[i];
    } else if (c == ' ' || c == '\t') {
      break;  // an unquoted blank ends the value (what follows would be another word)
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parse_os_release(std::string_view text) {
  std::map<std::string, std::string> values;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    // A line starting with "=" has no key and is skipped like a comment.
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = line.substr(0, eq);
    bool ok = true;
    for (char c : key) ok = ok && key_char(c);
    if (!ok) continue;
    // A repeated key takes its last readable value; an unclosed quote leaves the earlier one in
    // place.
    if (auto value = unquote(line.substr(eq + 1))) values[std::string(key)] = std::move(*value);
  }
  return values;
}

std::optional<std::map<std::string, std::string>> read_os_release() {
  const std::string configured = hostkit::settings::value_or("os_release", "");
  // A configured path replaces both standard places, with no fallback to them.
  const std::vector<std::string> paths =
      configured.empty() ? std::vector<std::string>{"/etc/os-release", "/usr/lib/os-release"} : std::vector<std::string>{configured};
  for (const std::string &path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // One byte over the limit is requested, so an oversized file can be told from one of exactly
    // the limit.
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // An oversized file counts as unusable, and the next path is tried.
    if (text.size() > kMaxBytes) continue;
    return parse_os_release(text);
  }
  return std::nullopt;
}

Kernel kernel() {
  Kernel k;
  utsname u{};
  // On failure the caller gets the default-constructed value.
  if (::uname(&u) != 0) return k;
  k.release = u.release;
  // A version starting "#45-" gives 45, since atoi stops at the first non-digit. Without the "#",
  // build keeps its default.
  const char *hash = u.version[0] == '#' ? u.version + 1 : nullptr;
  if (hash != nullptr) k.build = std::atoi(hash);
  return k;
}

}  // namespace hostkit::platform::osinfo
