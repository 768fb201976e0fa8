// Tour step: where hostkit keeps its settings and state on this machine.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>

#include <hostkit/settings.h>

#include "command.h"

namespace hostkit::cli {
namespace {

// Takes the resolver as a function pointer so that it is called inside the try. Only a
// std::system_error makes the result false: a path that does not exist yet is printed without a
// mode and still counts as success.
bool show_folder(const char *label, std::string (*resolve)()) {
  try {
    const std::string path = resolve();
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
      std::printf("   %-15s %s (mode %04o)\n", label, path.c_str(), static_cast<unsigned>(st.st_mode & 07777));
    else
      std::printf("   %-15s %s\n", label, path.c_str());
    return true;
  } catch (const std::system_error &e) {
    std::printf("   %-15s unavailable: %s\n", label, e.what());
    return false;
  }
}

bool tour_settings() {
  const std::string conf = settings::config_file();
  struct stat st{};
  std::printf("   %-15s %s%s\n", "settings file", conf.c_str(), ::stat(conf.c_str(), &st) == 0 ? "" : " (not present)");
  bool ok = show_folder("machine state", settings::state_dir);
  // The resolver runs before ok is tested, so one unavailable folder does not hide the next.
  ok = show_folder("user state", settings::user_dir) && ok;
  ok = show_folder("runtime", settings::runtime_dir) && ok;
  std::printf("   A variable HOSTKIT_<KEY> overrides the setting <key>; HOSTKIT_CONF, HOSTKIT_STATE_DIR and\n"
              "   HOSTKIT_RUNTIME_DIR move the file and the folders.\n");
  return ok;
}

HOSTKIT_TOUR_STEP(10, "State folders", tour_settings);

}  // namespace
}  // namespace hostkit::cli
