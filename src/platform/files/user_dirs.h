#pragma once
// The XDG user directories file (user-dirs.dirs, written by xdg-user-dirs-update): lines
// XDG_NAME_DIR="$HOME/Folder" or XDG_NAME_DIR="/absolute/folder", with "\" escaping the next
// character inside the quotes; "#" starts a comment line. The last line of a name wins.
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::files {

// The folder that `name` (e.g. "XDG_DESKTOP_DIR") names in the file's text, with "$HOME" replaced
// by home; nullopt when the name is absent or its value is not one of the two forms.
std::optional<std::string> user_dir_from(std::string_view text, std::string_view name, std::string_view home);

// The same read from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs) for this user.
std::optional<std::string> user_dir(std::string_view name);

}  // namespace hostkit::platform::files
