#pragma once
// The INI syntax on the text of one file, without any file access: lookups, and edits that give the
// new text. The text is UTF-8 (files stored as UTF-16LE are converted at the file boundary), and
// every line that an edit does not touch is kept byte for byte, line end included.
//
// Lines: a section header holds its name in square brackets ("[name]", text after "]" ignored);
// a key line is "name = value"; lines starting with ";" or "#" are comments; blank lines and lines
// without "=" belong to no key and are kept as they are. Spaces and tabs around names and values
// are trimmed, and one pair of double quotes enclosing a value is removed. Names match without
// regard to case. Key lines before the first header belong to no section. Where a name appears
// twice, the first section and, inside it, the first key win.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::profile {

// Trims the names as lookups and writes do.
std::string_view trim_name(std::string_view name);

// Names and values that a write must refuse, because they would add lines the caller did not ask
// for: CR, LF or NUL anywhere; "]" in a section; "=" in a key, an empty key, or one starting with
// "[", ";" or "#".
bool valid_section(std::string_view section);
bool valid_key(std::string_view key);
bool valid_value(std::string_view value);

std::optional<std::string> find_value(std::string_view text, std::string_view section, std::string_view key);
std::vector<std::string> key_names(std::string_view text, std::string_view section);
std::vector<std::string> section_names(std::string_view text);  // each name once, in file order

// Edits; each returns the whole new text. The caller has checked the names and the value.
// Sets the key (creating section and key as needed; a new section goes at the end of the text).
std::string set_value(std::string_view text, std::string_view section, std::string_view key, std::string_view value);
// Removes every line of the key in the section.
std::string remove_key(std::string_view text, std::string_view section, std::string_view key);
// Removes every section of that name: its header and all lines up to the next header.
std::string remove_section(std::string_view text, std::string_view section);

}  // namespace hostkit::platform::profile
