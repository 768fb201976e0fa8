#include "platform/autostart/entry.h"

#include <cerrno>
#include <system_error>

#include <hostkit/settings.h>

#include "platform/files/file.h"
#include "platform/scm/quoting.h"
#include "platform/scm/unit_file.h"
#include "platform/settings/folders.h"

namespace hostkit::platform::autostart {
namespace {

// An entry is a few lines; a larger file there is not one this library wrote.
constexpr std::size_t kMaxEntryBytes = 1 << 20;

}  // namespace

std::string machine_dir() { return hostkit::settings::value_or("autostart_dir", "/etc/xdg/autostart"); }

std::string user_dir() {
  try {
    return settings::xdg_base_dir("XDG_CONFIG_HOME", ".config") + "/autostart";
  } catch (const std::system_error &) {
    return {};  // no home folder: no user entry
  }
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
  if (dir.empty()) return (errno = ENOENT, false);
  settings::ensure_dir(dir, 0755);  // a folder that cannot be made fails the write below
  return scm::write_whole_file(dir, file, text, true);
}

bool hide_entry(const std::string &dir, const std::string &file) {
  if (dir.empty()) return (errno = ENOENT, false);
  // One byte more than an entry may have: a longer file is refused, never rewritten cut short.
  const std::optional<std::string> old = files::read_small_file(dir + "/" + file, kMaxEntryBytes + 1);
  if (!old) return false;
  if (old->size() > kMaxEntryBytes) return (errno = EFBIG, false);
  std::string text;
  bool in_main = false, placed = false;
  for (std::size_t start = 0; start < old->size();) {
    std::size_t end = old->find('\n', start);
    if (end == std::string::npos) end = old->size();
    const std::string line = old->substr(start, end - start);
    start = end + 1;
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
