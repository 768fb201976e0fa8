#pragma once
// The settings file as a source of single settings.
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::settings {

// The section of the settings file that holds the settings:
//   [hostkit]
//   syslog_socket = /run/my-syslog.sock
constexpr std::string_view kSection = "hostkit";

// The value of `key` in the [hostkit] section of the settings file at `path` (INI syntax, read by
// the INI engine on every call), or nullopt when the file, or the key in it, does not exist.
std::optional<std::string> file_value(const std::string &path, std::string_view key);

}  // namespace hostkit::platform::settings
