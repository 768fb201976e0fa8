#include "platform/device/drive_letters.h"

namespace hostkit::platform::device {

// C: is the root folder until the drive map of the files seam gives the others.
std::optional<std::string> drive_map_root(wchar_t letter) {
  if (letter == L'C' || letter == L'c') return std::string("/");
  return std::nullopt;
}

}  // namespace hostkit::platform::device
