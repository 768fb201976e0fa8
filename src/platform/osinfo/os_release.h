#pragma once
// The running system's identity: os-release and the kernel's release.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::osinfo {

// The assignments of an os-release text: KEY=VALUE lines, values unquoted by its shell-like rules
// (double quotes with "\" escaping '"', "\", "$" and "`"; single quotes taken literally; unquoted
// values with "\" escaping the next character). Comments, blank and malformed lines are skipped.
std::map<std::string, std::string> parse_os_release(std::string_view text);

// The os-release file in force: the setting `os_release`, else /etc/os-release, else
// /usr/lib/os-release; nullopt when none can be read.
std::optional<std::map<std::string, std::string>> read_os_release();

struct Kernel {
  std::string release;  // uname -r
  int build = 0;        // the build count of uname -v ("#1 SMP ..." gives 1)
};
Kernel kernel();

}  // namespace hostkit::platform::osinfo
