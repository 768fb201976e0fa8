/*
 * Sits between wide-character callers and INI text held as UTF-8: names and values are converted
 * on the way in, the text functions look up or edit, and results are widened on the way out. Each
 * read loads the file anew and works on that one snapshot. A write checks its names first, then
 * gives update_file a function from the old text to the new.
 */
#include "platform/profile/profile.h"

#include <cerrno>

#include <hostkit/compat/utf.h>

#include "platform/profile/ini_file.h"
#include "platform/profile/ini_text.h"

namespace hostkit::platform::profile {
namespace {

std::vector<std::wstring> widen(const std::vector<std::string> &names) {
  std::vector<std::wstring> out;
  out.reserve(names.size());
  for (const auto &n : names) out.push_back(compat::from_utf8(n));
  return out;
}

}  // namespace

std::string ini_path(const wchar_t *path) {
  // The library's one path rule: "\" and "/" separate, a drive prefix goes through the drive map
  // (a path that names nothing here gives "", which every call then refuses).
  return compat::to_native_path(path);
}

std::optional<std::wstring> read_value(const std::string &file, std::wstring_view section, std::wstring_view key) {
  std::optional<FileText> text = read_file(file);
  if (!text) return std::nullopt;
  std::optional<std::string> value = find_value(text->text, compat::to_utf8(section), compat::to_utf8(key));
  if (!value) return std::nullopt;
  return compat::from_utf8(*value);
}

std::vector<std::wstring> read_key_names(const std::string &file, std::wstring_view section) {
  std::optional<FileText> text = read_file(file);
  return text ? widen(key_names(text->text, compat::to_utf8(section))) : std::vector<std::wstring>{};
}

std::vector<std::wstring> read_section_names(const std::string &file) {
  std::optional<FileText> text = read_file(file);
  return text ? widen(section_names(text->text)) : std::vector<std::wstring>{};
}

bool write_value(const std::string &file, std::wstring_view section, std::optional<std::wstring_view> key,
                 std::optional<std::wstring_view> value) {
  const std::string s = compat::to_utf8(section);
  const std::string k = key ? compat::to_utf8(*key) : std::string();
  const std::string v = value ? compat::to_utf8(*value) : std::string();
  // An absent key or value skips its check: valid_key refuses an empty key, so checking k
  // regardless would block removing a section.
  if (file.empty() || !valid_section(s) || (key && !valid_key(k)) || (value && !valid_value(v))) {
    errno = EINVAL;
    return false;
  }
  // A missing file arrives as nullopt. Both removals then return nullopt, having nothing to edit,
  // while a set starts from empty text. The key is tested first, so a value passed without a key
  // still removes the section.
  return update_file(file, [&](const std::optional<std::string> &text) -> std::optional<std::string> {
    if (!key) return text ? std::optional(remove_section(*text, s)) : std::nullopt;
    if (!value) return text ? std::optional(remove_key(*text, s, k)) : std::nullopt;
    return set_value(text.value_or(std::string()), s, k, v);
  });
}

}  // namespace hostkit::platform::profile
