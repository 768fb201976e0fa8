#pragma once
// XDG autostart entries: a .desktop file in an autostart folder starts a program at every logon
// of a graphical session.
#include <string>
#include <vector>

namespace hostkit::platform::autostart {

// The machine's folder: the setting `autostart_dir`, else /etc/xdg/autostart.
std::string machine_dir();
// The user's folder: $XDG_CONFIG_HOME/autostart, else .config/autostart in the home folder ($HOME,
// else the account's entry); "" when there is no home folder (writes there then fail).
std::string user_dir();

// The entry's text: Name=, Exec= with the desktop-entry quoting, Hidden=true when hidden. Empty
// when a field holds a control character.
std::string entry_text(const std::string &name, const std::vector<std::string> &argv, bool hidden);

// Writes `dir`/`file` (mode 0644, the folder made when missing) whole or not at all, replacing
// what was there. False with errno on failure.
bool write_entry(const std::string &dir, const std::string &file, const std::string &text);

// Rewrites an existing entry with Hidden=true, keeping everything else; false when there is none,
// it is larger than an entry can be (1 MiB), or it cannot be written.
bool hide_entry(const std::string &dir, const std::string &file);

}  // namespace hostkit::platform::autostart
