#pragma once
// The profile service that INI functions call: named values in sections of INI files, read and
// written by path. Every call goes to the file (nothing is cached); every write is one atomic,
// locked change of the file (see ini_file.h), and the syntax is that of ini_text.h.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::profile {

// The file system path of an INI path as a host writes it: "\" and "/" both separate folders, and
// a relative path is taken relative to the current folder.
std::string ini_path(const wchar_t *path);

// The value of the key in the section; nullopt when the file, the section or the key is missing.
std::optional<std::wstring> read_value(const std::string &file, std::wstring_view section, std::wstring_view key);
// The key names of the section, or the section names, in file order; empty for a missing file.
std::vector<std::wstring> read_key_names(const std::string &file, std::wstring_view section);
std::vector<std::wstring> read_section_names(const std::string &file);

// Sets the key to the value, creating the file, section and key as needed. Without a value the key
// is removed; without a key the whole section is. False with errno on failure: EINVAL for a name
// or value that would add lines (see valid_key and friends in ini_text.h).
bool write_value(const std::string &file, std::wstring_view section, std::optional<std::wstring_view> key,
                 std::optional<std::wstring_view> value);

}  // namespace hostkit::platform::profile
