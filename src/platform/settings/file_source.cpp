#include "platform/settings/file_source.h"

#include <hostkit/compat/utf.h>

#include "platform/profile/ini_file.h"
#include "platform/profile/ini_text.h"

namespace hostkit::platform::settings {

std::optional<std::string> file_value(const std::string &path, std::string_view key) {
  // Read on every call, so a changed file is seen at once.
  std::optional<profile::FileText> file = profile::read_file(path);
  if (!file) return std::nullopt;
  return profile::find_value(file->text, kSection, key);
}

}  // namespace hostkit::platform::settings
