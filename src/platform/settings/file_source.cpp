#include "platform/settings/file_source.h"

namespace hostkit::platform::settings {

std::optional<std::string> file_value(const std::string &, std::string_view) {
  // No INI engine yet: the settings file contributes nothing (see file_source.h).
  return std::nullopt;
}

}  // namespace hostkit::platform::settings
