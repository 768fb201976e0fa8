/*
 * Finds the folder that holds the pipe sockets and builds addresses for the files in it. A
 * server's call makes the folder and checks it every time; a client's call only looks for it and
 * reuses a passed check for a short while, in state shared by all threads. The folder then goes
 * into the socket address. Failures come back as false with the last error set.
 */
#include "platform/pipe/pipe_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include <hostkit/compat/errors.h>

#include "platform/settings/folders.h"

namespace hostkit::platform::pipe {
namespace {

constexpr auto kCheckKept = std::chrono::seconds(1);

// Turns the exception of a refused folder into the last error; other exception types pass through
// to the caller.
bool check(const std::string &path) {
  try {
    settings::check_shared_dir(path, ::geteuid());
    return true;
  } catch (const std::system_error &e) {
    compat::set_last_error_from_errno(e.code().value());
    return false;
  }
}

}  // namespace

bool pipe_folder(std::string &folder) {
  std::string path;
  try {
    path = settings::resolve_runtime_dir({}) + "/pipe";
  } catch (const std::system_error &e) {
    compat::set_last_error_from_errno(e.code().value());
    return false;
  }
  if (!settings::ensure_dir(path, settings::kRuntimeMode)) {
    compat::set_last_error_from_errno(errno);
    return false;
  }
  if (!check(path)) return false;
  folder = std::move(path);
  return true;
}

bool existing_pipe_folder(std::string &folder) {
  static std::mutex mutex;
  static std::string checked_runtime;
  static std::chrono::steady_clock::time_point checked_at;

  const std::string runtime = settings::runtime_dir_location({});
  const auto now = std::chrono::steady_clock::now();
  {
    // The mutex guards only the remembered check, not the file calls below, so threads that find
    // it stale together each check for themselves.
    std::lock_guard lock(mutex);
    if (runtime == checked_runtime && now - checked_at < kCheckKept) {
      folder = runtime + "/pipe";
      return true;
    }
  }
  const std::string path = runtime + "/pipe";
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : compat::win_error_from_errno(errno));
    return false;
  }
  // A refusal returns before anything is remembered, so the next call checks again.
  if (!check(runtime) || !check(path)) return false;
  {
    std::lock_guard lock(mutex);
    checked_runtime = runtime;
    checked_at = now;
  }
  folder = path;
  return true;
}

bool socket_address(const std::string &folder, const std::string &file, SocketAddress &out) {
  out.addr = {};
  out.addr.sun_family = AF_UNIX;
  std::string path = folder + "/" + file;
  // The path needs room for its ending zero: of Linux's 108 bytes, a path of 107 still fits and
  // one of 108 goes through the descriptor.
  if (path.size() >= sizeof out.addr.sun_path) {
    out.folder_fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.folder_fd) {
      compat::set_last_error_from_errno(errno);
      return false;
    }
    path = "/proc/self/fd/" + std::to_string(out.folder_fd.get()) + "/" + file;
    if (path.size() >= sizeof out.addr.sun_path) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
  }
  std::memcpy(out.addr.sun_path, path.c_str(), path.size() + 1);
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace hostkit::platform::pipe
