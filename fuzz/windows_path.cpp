// Fuzz target: the path helper, the wildcard matcher and the user-directories reader.
//
// Input: a byte choosing the part, then its text. Each result is checked against a plain model:
// - to_linux: parts split at either separator, empty ones dropped, joined with "/"; a drive
//   prefix maps through a fixed map (C: "/", D: "/media/d") with "." and ".." resolved on the
//   parts and clamped at the drive; no result ever holds a backslash.
// - wildcard_match: a dynamic-programming matcher of "*" and "?" with ASCII case folding.
// - user_dir_from: no crash on any text; a result is absolute and starts at the home folder or "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>

#include "platform/files/path.h"
#include "platform/files/user_dirs.h"
#include "support/fuzz_input.h"

namespace pf = hostkit::platform::files;

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> parts_of(const std::string &text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (separator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::optional<std::string> model_linux(const std::string &path) {
  const bool letter = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  if (letter) {
    const char l = static_cast<char>(path[0] & ~0x20);
    if (l != 'C' && l != 'D') return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string &p : parts_of(path.substr(2))) {
      if (p == ".") continue;
      if (p == "..") {
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      kept.push_back(p);
    }
    std::string out = l == 'C' ? "" : "/media/d";
    for (const std::string &p : kept) out += "/" + p;
    if (out.empty()) out = "/";
    if (!kept.empty() && separator(path.back())) out += "/";
    return out;
  }
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return std::nullopt;
  std::string out = !path.empty() && separator(path[0]) ? "/" : "";
  const std::vector<std::string> parts = parts_of(path);
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  if (!parts.empty() && separator(path.back())) out += "/";
  return out;
}

wchar_t fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool model_match(const std::wstring &pattern, const std::wstring &name) {
  const std::wstring p = pattern == L"*.*" ? L"*" : pattern;
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(name.size() + 1, 0));
  m[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p[i - 1] == L'*') {
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      } else if (j > 0) {
        m[i][j] = m[i - 1][j - 1] && (p[i - 1] == L'?' || fold(p[i - 1]) == fold(name[j - 1]));
      }
    }
  }
  return m[p.size()][name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A fixed map and no machine files: no volume gets a letter.
  ::setenv("HOSTKIT_DRIVE_MAP", "D:=/media/d", 1);
  ::setenv("HOSTKIT_SYSTEM_ROOT", "/nonexistent/hostkit-fuzz-root", 1);
  ::setenv("HOSTKIT_CONF", "/nonexistent/hostkit-fuzz.conf", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const int initialized = LLVMFuzzerInitialize(nullptr, nullptr);
  (void)initialized;
  hostkit::fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0: {
      const std::string path = in.rest();
      const std::optional<std::string> got = pf::to_linux(std::string_view(path));
      FUZZ_CHECK(got == model_linux(path));
      if (got) FUZZ_CHECK(got->find('\\') == std::string::npos);
      break;
    }
    case 1: {
      const std::wstring pattern = in.wide_text(12), name = in.wide_text(24);
      FUZZ_CHECK(pf::wildcard_match(pattern, name) == model_match(pattern, name));
      FUZZ_CHECK(pf::wildcard_match(L"*", name));
      break;
    }
    default: {
      const std::string text = in.rest();
      const std::optional<std::string> dir = pf::user_dir_from(text, "XDG_DESKTOP_DIR", "/home/u");
      if (dir) FUZZ_CHECK(!dir->empty() && (*dir)[0] == '/');
      break;
    }
  }
  return 0;
}
