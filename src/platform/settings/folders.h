#pragma once
// Where the state, user and runtime folders are, and how they are made and checked. The system
// defaults are parameters so that tests can point them into a temporary folder.
#include <string>
#include <sys/types.h>
#include <vector>

namespace hostkit::platform::settings {

struct FolderDefaults {
  std::string machine_state = "/var/lib/hostkit";
  std::string runtime = "/tmp/.hostkit";
};

// Modes of folders this library creates.
constexpr mode_t kMachineStateMode = 0755;  // machine key and hive readable by every program
constexpr mode_t kPrivateMode = 0700;       // per-user state and configuration
constexpr mode_t kRuntimeMode = 01777;      // shared meeting place, like /tmp/.X11-unix

// Each resolves the folder from the environment and `defaults`, creates it if missing and returns
// it; std::system_error when it cannot be made or is refused.
std::string resolve_state_dir(const FolderDefaults &defaults);
std::string resolve_user_dir();
std::string resolve_runtime_dir(const FolderDefaults &defaults);
// Where the runtime folder is, without making or checking it.
std::string runtime_dir_location(const FolderDefaults &defaults);

// The home folder: $HOME, else the account's entry. Throws std::system_error when there is none.
std::string home_folder();

// An XDG base folder: the variable when it holds an absolute path, else the default under the home
// folder (home_relative_default, e.g. ".cache"). Throws std::system_error when there is no home.
std::string xdg_base_dir(const char *variable, const char *home_relative_default);

// Where the machine state folder may be, in the order resolve_state_dir tries them, without making
// or checking anything: $HOSTKIT_STATE_DIR alone when it is set, else the machine default and the
// per-user fallback (left out when there is no home folder).
std::vector<std::string> state_dir_candidates(const FolderDefaults &defaults);

// Creates `path` with `mode` exactly, and missing parents with `parent_mode`, if it does not exist;
// an existing folder is left as it is. False with errno set on failure (also when `path` exists and
// is not a folder).
bool ensure_dir(const std::string &path, mode_t mode, mode_t parent_mode = 0755);

// Throws std::system_error unless `path` is a real folder (not a symbolic link) owned by root or by
// `uid`, with the sticky bit set.
void check_shared_dir(const std::string &path, uid_t uid);

}  // namespace hostkit::platform::settings
