#pragma once
// The root under which hostkit reads the files that describe the machine (/proc, /sys): the
// setting `system_root` (HOSTKIT_SYSTEM_ROOT), empty for the real root. Tests point it at a fixture
// tree, so that the logic above runs on recorded answers.
#include <string>
#include <string_view>

namespace hostkit::platform::files {

// The prefix without a trailing "/" ("" for the real root).
std::string system_root();

// An absolute machine path ("/sys/block") under the prefix.
std::string system_file(std::string_view absolute_path);

}  // namespace hostkit::platform::files
