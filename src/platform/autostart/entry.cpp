#include "platform/autostart/entry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <hostkit/settings.h>

#include "platform/scm/quoting.h"
#include "platform/scm/unit_file.h"

namespace hostkit::platform::autostart {

std::string machine_dir() { return hostkit::settings::value_or("autostart_dir", "/etc/xdg/autostart"); }

std::string user_dir() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/autostart";
}

std::string entry_text(const std::string &name, const std::vector<std::string> &argv, bool hidden) {
  if (argv.empty() || scm::has_control(name)) return {};
  for (const std::string &a : argv)
    if (scm::has_control(a)) return {};
  std::string text = "[Desktop Entry]\nType=Application\nName=" + scm::desktop_value(name) +
                     "\nExec=" + scm::desktop_exec_line(argv) + "\nX-GNOME-Autostart-enabled=true\n";
  if (hidden) text += "Hidden=true\n";
  return text;
}

bool write_entry(const std::string &dir, const std::string &file, const std::string &text) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return scm::write_whole_file(dir, file, text, true);
}

bool hide_entry(const std::string &dir, const std::string &file) {
  std::ifstream in(dir + "/" + file);
  if (!in) return false;
  std::string text;
  bool in_main = false, placed = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() == '[') {
      if (in_main && !placed) {
        text += "Hidden=true\n";
        placed = true;
      }
      in_main = line == "[Desktop Entry]";
    } else if (in_main && line.rfind("Hidden=", 0) == 0) {
      continue;
    }
    text += line + "\n";
  }
  if (!placed) text += "Hidden=true\n";
  return write_entry(dir, file, text);
}

}  // namespace hostkit::platform::autostart
