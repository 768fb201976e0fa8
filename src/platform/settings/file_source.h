#pragma once
// The settings file as a source of single settings.
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::settings {

// The value of `key` in the settings file at `path`, or nullopt when the file, or the key in it,
// does not exist.
//
// Seam for the INI engine: until it exists this answers nullopt for every key, so environment
// variables are the only source of settings. The INI engine fills in this one function (reading the
// file with INI syntax, once per change of the file); nothing else in the settings code changes.
std::optional<std::string> file_value(const std::string &path, std::string_view key);

}  // namespace hostkit::platform::settings
