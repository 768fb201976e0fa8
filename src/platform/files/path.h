#pragma once
// Paths as ported host code writes them ("logs\app.log", "C:\data\%s", "D:/x") and the Linux paths
// the library uses for them. One helper for the whole library:
//
// - On input both "\" and "/" separate path parts, as Windows itself accepts both.
// - A drive prefix "X:" (an ASCII letter and a colon) goes through the drive map (drive_map.h):
//   "C:\a" is "/a" by default, "D:\x" names x on the first removable volume; a letter without a
//   mapping names nothing. After a drive prefix, "." and ".." parts are resolved on the text, as
//   Windows does, and never climb above the drive's folder.
// - A network or device path ("\\server\share", "\\?\C:\x", "//server/share") names nothing here.
// - Output is built with "/" and holds no backslash, so the library never creates or opens a name
//   that holds one.
//
// The text rules below work on the wide text the interface takes; to_linux gives the bytes to
// hand to the file system (UTF-8).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::files {

constexpr bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }
constexpr bool is_separator(char c) noexcept { return c == '\\' || c == '/'; }

// The drive letter of a path that starts with "X:" (ASCII letter, colon), upper-cased; 0 otherwise.
wchar_t drive_letter(std::wstring_view path) noexcept;

// The root rule of the Windows interface: the path is exactly its first character alone, or that
// character followed by ":" or by ":" and a separator. "/", "C", "C:", "C:\" and "C:/" are roots;
// "C:\x", "C:x" and "" are not.
bool is_root(std::wstring_view path) noexcept;

// Index of the last separator, or npos.
std::size_t last_separator(std::wstring_view path) noexcept;

// The parts between separators, in order; empty parts (from a leading, doubled or trailing
// separator) are left out: "\a\\b/" gives {"a", "b"}.
std::vector<std::wstring_view> split(std::wstring_view path);

// folder and name joined with one "/": none is added when folder is empty or already ends with a
// separator. The name is taken as it is (a name read from a listing is one part, never a path).
std::wstring join(std::wstring_view folder, std::wstring_view name);
std::string join(std::string_view folder, std::string_view name);

// The text with every pair of adjacent separators made one (the first of the two), pairs taken from
// the left as the Windows code's replace of "\\\\" by "\\" takes them: three make two.
std::wstring single_separators(std::wstring_view text);

// True when the text holds a wildcard ("*" or "?").
bool has_wildcards(std::wstring_view text) noexcept;

// Windows name matching: "*" any run of characters, "?" any one; ASCII letters match without
// regard to case (other characters exactly); "*.*" matches every name, with or without a dot.
bool wildcard_match(std::wstring_view pattern, std::wstring_view name) noexcept;

// The Linux path (UTF-8 bytes) for a path as a ported host writes it, by the rules above. nullopt,
// with errno ENOENT, when the path names nothing here: a drive letter without a mapping, or a
// network or device path. "" stays "" (which no open accepts).
std::optional<std::string> to_linux(std::wstring_view path);
// The same for narrow text (UTF-8; the Windows "ANSI" text).
std::optional<std::string> to_linux(std::string_view path);

}  // namespace hostkit::platform::files
