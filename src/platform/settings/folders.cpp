#include "platform/settings/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace hostkit::platform::settings {
namespace {

// An environment variable, or nullopt when it is unset or empty.
const char *env(const char *name) {
  const char *v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

[[noreturn]] void fail(int err, const std::string &what) {
  throw std::system_error(err, std::generic_category(), "hostkit: " + what);
}

std::string home_dir() {
  if (const char *home = env("HOME")) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  fail(ENOENT, "no home folder for the current user");
}

// An XDG base folder: the variable if it holds an absolute path (relative ones are ignored, as the
// XDG rules say), else the default under the home folder.
std::string xdg_dir(const char *variable, const char *home_relative_default) {
  if (const char *v = env(variable); v != nullptr && v[0] == '/') return v;
  return home_dir() + "/" + home_relative_default;
}

std::string make(const std::string &path, mode_t mode, const char *what) {
  // Parents of a private folder are private too (~/.local/state when it is missing).
  const mode_t parent_mode = mode == kPrivateMode ? kPrivateMode : 0755;
  if (!ensure_dir(path, mode, parent_mode)) fail(errno, std::string("cannot create the ") + what + " folder " + path);
  return path;
}

bool writable_dir(const std::string &path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

// "/a/b/" names the folder "/a/b"; without the slash, lstat sees a symbolic link as a link and the
// parent of the folder is "/a".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir then chmod: between the two the folder has the mode the umask gave it.
bool mkdir_then_chmod(const std::string &path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

// Makes the folder under a temporary name beside it, gives it its mode, then moves it into place
// unless something is there already. Another process thus never finds the folder with the mode the
// umask gave it, and a maker that dies half-way leaves no folder with the wrong mode behind. False
// with errno EEXIST when the name is taken.
bool make_dir_in_place(const std::string &path, mode_t mode) {
  std::string temporary = path + ".new-XXXXXX";
  if (::mkdtemp(temporary.data()) == nullptr) {
    // A name so long that the temporary one does not fit.
    return errno == ENAMETOOLONG ? mkdir_then_chmod(path, mode) : false;
  }
  if (::chmod(temporary.c_str(), mode) != 0) {
    const int err = errno;
    ::rmdir(temporary.c_str());
    errno = err;
    return false;
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  ::rmdir(temporary.c_str());
  // File systems without the no-replace move (some network ones) get the plain way.
  if (err == EINVAL || err == ENOSYS) return mkdir_then_chmod(path, mode);
  errno = err;
  return false;
}

}  // namespace

std::string home_folder() { return home_dir(); }

std::string xdg_base_dir(const char *variable, const char *home_relative_default) {
  return xdg_dir(variable, home_relative_default);
}

std::vector<std::string> state_dir_candidates(const FolderDefaults &defaults) {
  if (const char *dir = env("HOSTKIT_STATE_DIR")) return {dir};
  std::vector<std::string> dirs{defaults.machine_state};
  try {
    dirs.push_back(xdg_dir("XDG_STATE_HOME", ".local/state") + "/hostkit");
  } catch (const std::system_error &) {
  }
  return dirs;
}

bool ensure_dir(const std::string &name, mode_t mode, mode_t parent_mode) {
  const std::string path = without_trailing_slashes(name);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  if (auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0) {
    if (!ensure_dir(path.substr(0, slash), parent_mode, parent_mode)) return false;
  }
  if (!make_dir_in_place(path, mode)) {
    if (errno != EEXIST) return false;
    // Made by someone else in the meantime: use it if it is a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? true : (errno = ENOTDIR, false);
  }
  return true;
}

void check_shared_dir(const std::string &name, uid_t uid) {
  const std::string path = without_trailing_slashes(name);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) fail(errno, "cannot examine the runtime folder " + path);
  if (S_ISLNK(st.st_mode))
    fail(ENOTDIR, "refusing the runtime folder " + path + ": it is a symbolic link, not a real folder");
  if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, "the runtime folder " + path + " is not a folder");
  if (st.st_uid != 0 && st.st_uid != uid)
    fail(EPERM, "refusing the runtime folder " + path + ": not owned by root or the current user");
  if ((st.st_mode & S_ISVTX) == 0) fail(EPERM, "refusing the runtime folder " + path + ": the sticky bit is not set");
}

std::string resolve_state_dir(const FolderDefaults &defaults) {
  if (const char *dir = env("HOSTKIT_STATE_DIR")) return make(dir, kMachineStateMode, "state");
  if (ensure_dir(defaults.machine_state, kMachineStateMode) && writable_dir(defaults.machine_state))
    return defaults.machine_state;
  // Not ours to write (an ordinary user): keep the state with the user instead.
  return make(xdg_dir("XDG_STATE_HOME", ".local/state") + "/hostkit", kPrivateMode, "state");
}

std::string resolve_user_dir() {
  return make(xdg_dir("XDG_CONFIG_HOME", ".config") + "/hostkit", kPrivateMode, "user state");
}

std::string runtime_dir_location(const FolderDefaults &defaults) {
  const char *dir = env("HOSTKIT_RUNTIME_DIR");
  return dir ? dir : defaults.runtime;
}

std::string resolve_runtime_dir(const FolderDefaults &defaults) {
  std::string path = runtime_dir_location(defaults);
  make(path, kRuntimeMode, "runtime");
  check_shared_dir(path, ::geteuid());
  return path;
}

}  // namespace hostkit::platform::settings
