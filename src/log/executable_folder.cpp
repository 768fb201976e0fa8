/*
 * Finds the running executable's path and cuts it down to its folder. A path set through the
 * override wins over the /proc link; the mutex guards that override, and the link is read anew on
 * each call without the lock.
 */
#include "log/executable_folder.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace hostkit::log {
namespace {

std::mutex g_override_mutex;
std::optional<std::string> g_override;

std::string read_proc_self_exe() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path silently, so a completely filled buffer may be incomplete and is
    // retried at double size.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string executable_path() {
  {
    std::lock_guard<std::mutex> guard(g_override_mutex);
    if (g_override) return *g_override;
  }
  return read_proc_self_exe();
}

std::optional<std::string> executable_folder() {
  std::string path = executable_path();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/opt/app/tool" becomes "/opt/app/", ready for a file name to be appended.
  path.resize(slash + 1);
  return path;
}

void set_executable_path_for_testing(std::optional<std::string> path) {
  std::lock_guard<std::mutex> guard(g_override_mutex);
  g_override = std::move(path);
}

}  // namespace hostkit::log
