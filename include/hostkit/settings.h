#pragma once
// Where hostkit keeps its state, and the settings that steer the Linux stand-ins.
//
// Settings come from one INI-syntax file, `hostkit.conf`, looked for at $HOSTKIT_CONF, then
// /etc/hostkit/hostkit.conf; an environment variable HOSTKIT_<KEY> (key upper-cased) overrides a
// single setting.
#include <optional>
#include <string>
#include <string_view>

#include <hostkit/export.h>

namespace hostkit::settings {

// A setting by key (for example "syslog_socket" is read from HOSTKIT_SYSLOG_SOCKET, then from the
// settings file); nullopt when it is set nowhere.
HOSTKIT_API std::optional<std::string> value(std::string_view key);
// The same, with a default.
HOSTKIT_API std::string value_or(std::string_view key, std::string_view fallback);

// The settings file that is in force: $HOSTKIT_CONF or /etc/hostkit/hostkit.conf (it may not exist).
HOSTKIT_API std::string config_file();

// Folders, created on first use. Each throws std::system_error when the folder cannot be made or
// is refused (a runtime folder not owned by root or the current user, or without the sticky bit).
HOSTKIT_API std::string state_dir();    // machine state: $HOSTKIT_STATE_DIR, /var/lib/hostkit, or $XDG_STATE_HOME/hostkit
HOSTKIT_API std::string user_dir();     // user state: $XDG_CONFIG_HOME/hostkit (~/.config/hostkit)
HOSTKIT_API std::string runtime_dir();  // pipes, shared-memory locks: $HOSTKIT_RUNTIME_DIR or /tmp/.hostkit (mode 1777)

}  // namespace hostkit::settings
