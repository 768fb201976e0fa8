/*
 * Applies Windows path rules to text and builds the Linux path from it. The wide to_linux converts
 * to UTF-8 and hands over to the narrow one, which takes one of three ways: a drive prefix is
 * replaced by its mapped folder and the rest resolved on the text, a leading pair of separators is
 * refused, and other text only has its separators rewritten. Refusals go through names_nothing,
 * which pairs the empty result with ENOENT. The remaining functions split, join and match text
 * without changing their input.
 */
#include "platform/files/path.h"

#include <cerrno>

#include "platform/compat/utf.h"
#include "platform/files/drive_map.h"

namespace hostkit::platform::files {
namespace {

bool is_ascii_letter(unsigned c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <class Ch>
std::basic_string<Ch> join_text(std::basic_string_view<Ch> folder, std::basic_string_view<Ch> name) {
  std::basic_string<Ch> out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  // A separator already there is kept in its own style: "a\" and "b" give "a\b", while "a" and "b"
  // give "a/b".
  if (!folder.empty() && !is_separator(folder.back())) out.push_back(Ch('/'));
  out.append(name);
  return out;
}

// The non-empty parts between separators, in order.
template <class Ch>
std::vector<std::basic_string_view<Ch>> parts_of(std::basic_string_view<Ch> path) {
  // The parts are views into path, so the text behind it must outlive them.
  std::vector<std::basic_string_view<Ch>> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

// The parts after a drive prefix, with "." dropped and ".." taking back the part before it, never
// climbing above the drive's folder (Windows resolves these on the text, too).
void append_resolved(std::string &out, std::string_view rest) {
  std::vector<std::string_view> parts;
  for (std::string_view part : parts_of(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      // Only parts of rest are on this list, so ".." cannot take away any of the drive's folder
      // already in out. For "\a\..\..\b" the first ".." removes "a", the second finds nothing, and
      // "/b" is appended.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (std::string_view part : parts) {
    // Adds the separator that "C:x" lacks, and avoids a double one when the drive's folder is "/"
    // itself.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(part);
  }
  // "D:\a\" keeps its meaning ("a" must be a folder).
  if (!rest.empty() && is_separator(rest.back()) && !parts.empty()) out.push_back('/');
}

// Every separator as "/", runs of them as one.
void append_plain(std::string &out, std::string_view text) {
  for (char c : text) {
    if (is_separator(c)) {
      // "." and ".." are ordinary text here and stay in the result, so outside a drive path the
      // kernel resolves them.
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
}

std::nullopt_t names_nothing() {
  errno = ENOENT;
  return std::nullopt;
}

}  // namespace

wchar_t drive_letter(std::wstring_view path) noexcept {
  if (path.size() < 2 || path[1] != L':' || !is_ascii_letter(static_cast<unsigned>(path[0]))) return 0;
  return path[0] >= L'a' ? static_cast<wchar_t>(path[0] - L'a' + L'A') : path[0];
}

bool is_root(std::wstring_view path) noexcept {
  switch (path.size()) {
    // A single character counts whatever it is, and the cases below do not ask for a letter before
    // the colon either, unlike drive_letter.
    case 1: return true;
    case 2: return path[1] == L':';
    case 3: return path[1] == L':' && is_separator(path[2]);
    default: return false;
  }
}

std::size_t last_separator(std::wstring_view path) noexcept { return path.find_last_of(L"\\/"); }

std::vector<std::wstring_view> split(std::wstring_view path) { return parts_of(path); }

std::wstring join(std::wstring_view folder, std::wstring_view name) { return join_text(folder, name); }
std::string join(std::string_view folder, std::string_view name) { return join_text(folder, name); }

std::wstring single_separators(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Skips just the second of a pair, so four separators in a row become two, and "a\/b" becomes
    // "a\b".
    if (is_separator(text[i]) && i + 1 < text.size() && is_separator(text[i + 1])) ++i;
  }
  return out;
}

bool has_wildcards(std::wstring_view text) noexcept { return text.find_first_of(L"*?") != std::wstring_view::npos; }

bool wildcard_match(std::wstring_view pattern, std::wstring_view name) noexcept {
  // Taken literally, "*.*" would demand a dot and miss a name such as "README".
  if (pattern == L"*.*") pattern = L"*";
  auto fold = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; };
  // Greedy with one backtrack point: the last "*" seen and where its run ended.
  std::size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    // Tried before the literal comparison, so a "*" in the pattern is a wildcard even where the
    // name holds a "*". It first matches nothing.
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      // On a mismatch the last "*" takes in one more character and matching restarts behind it.
      // For "*ab" and "aab", "b" fails against the second "a", so the "*" takes the first "a" and
      // "ab" matches the rest. Earlier stars need no retry, as the last one can absorb whatever
      // they would.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

std::optional<std::string> to_linux(std::wstring_view path) {
  // The backslash byte never occurs inside a UTF-8 sequence, so the narrow rules apply unchanged.
  return to_linux(std::string_view(compat::to_utf8(path)));
}

std::optional<std::string> to_linux(std::string_view path) {
  std::string out;
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(static_cast<unsigned char>(path[0]))) {
    std::optional<std::string> folder = drive_folder(static_cast<wchar_t>(static_cast<unsigned char>(path[0])));
    // An empty folder is refused as well; otherwise "D:\x" would come out as "/x", a path on the
    // root file system.
    if (!folder || folder->empty()) return names_nothing();
    out.reserve(folder->size() + path.size());
    append_plain(out, *folder);
    // With D: mapped to "/media/usb", "D:\logs\..\app.log" becomes "/media/usb/app.log".
    append_resolved(out, path.substr(2));
    return out;
  }
  // "\\server\share", "\\?\C:\x", "\\.\device": no network shares or device namespace here.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return names_nothing();
  out.reserve(path.size());
  // The check for two leading separators has to come first, because this call would merge
  // "//server/share" into the local path "/server/share". A relative path stays relative:
  // "logs\app.log" gives "logs/app.log".
  append_plain(out, path);
  return out;
}

}  // namespace hostkit::platform::files
