/*
 * Reads the setting afresh on each call and joins by plain appending: "/fixture/" and "/proc" give
 * "/fixture/proc".
 */
#include "platform/files/system_root.h"

#include <hostkit/settings.h>

namespace hostkit::platform::files {

std::string system_root() {
  std::string root = hostkit::settings::value_or("system_root", "");
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string system_file(std::string_view absolute_path) {
  std::string path = system_root();
  path.append(absolute_path);
  return path;
}

}  // namespace hostkit::platform::files
