// Settings in the order: environment variable, settings file, default.
#include <hostkit/settings.h>

#include <cctype>
#include <cstdlib>

#include "platform/settings/file_source.h"
#include "platform/settings/folders.h"

namespace hostkit::settings {
namespace {

// HOSTKIT_ followed by the key upper-cased; characters that cannot appear in a variable name
// become '_' ("syslog_socket" -> HOSTKIT_SYSLOG_SOCKET, "drive.map" -> HOSTKIT_DRIVE_MAP).
std::string variable_for(std::string_view key) {
  std::string name = "HOSTKIT_";
  for (unsigned char c : key) name += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
  return name;
}

}  // namespace

std::optional<std::string> value(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // A variable that is set overrides the file even when empty: that is how a setting is cleared.
  if (const char *v = std::getenv(variable_for(key).c_str())) return std::string(v);
  return platform::settings::file_value(config_file(), key);
}

std::string value_or(std::string_view key, std::string_view fallback) {
  if (auto v = value(key)) return *v;
  return std::string(fallback);
}

std::string config_file() {
  const char *conf = std::getenv("HOSTKIT_CONF");
  return (conf != nullptr && *conf != '\0') ? conf : "/etc/hostkit/hostkit.conf";
}

std::string state_dir() { return platform::settings::resolve_state_dir({}); }
std::string user_dir() { return platform::settings::resolve_user_dir(); }
std::string runtime_dir() { return platform::settings::resolve_runtime_dir({}); }

}  // namespace hostkit::settings
