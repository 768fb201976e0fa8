#include "platform/pipe/pipe_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <hostkit/compat/errors.h>

namespace hostkit::platform::pipe {
namespace {

using compat::UniqueFd;

bool fail_errno() {
  compat::set_last_error_from_errno(errno);
  return false;
}

struct flock whole_file(short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens F~lock and takes its write lock; it is still linked under its name when this returns true
// (a server that was just releasing the name may have removed it between the open and the lock).
bool lock_name(int folder_fd, const std::string &lock_file, mode_t mode, UniqueFd &out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd(::openat(folder_fd, lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fail_errno();
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail_errno();
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    struct flock l = whole_file(F_WRLCK);
    const bool locked = ::fcntl(fd.get(), F_OFD_SETLK, &l) == 0;
    if (!locked && errno != EAGAIN && errno != EACCES) return fail_errno();
    struct stat now{};
    const bool linked = ::fstatat(folder_fd, lock_file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, now);
    if (!linked) continue;  // the file went away under us: look again
    if (!locked) {
      SetLastError(ERROR_PIPE_BUSY);  // another process serves the name
      return false;
    }
    out = std::move(fd);
    return true;
  }
  SetLastError(ERROR_PIPE_BUSY);
  return false;
}

}  // namespace

bool serve_name(const std::string &folder, const std::string &file, mode_t mode, DWORD default_timeout_ms,
                ServedName &out) {
  out.folder = folder;
  out.file = file;
  out.folder_fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.folder_fd) return fail_errno();
  const int dir = out.folder_fd.get();
  const std::string lock_file = file + kLockSuffix, new_file = file + kNewSuffix;
  // The state page is readable by whoever may use the pipe, writable by its server only.
  if (!lock_name(dir, lock_file, mode & 0644, out.lock_fd)) return false;
  if (::fchmod(out.lock_fd.get(), mode & 0644) != 0 || ::ftruncate(out.lock_fd.get(), sizeof(PipeState)) != 0)
    return fail_errno();
  void *page = ::mmap(nullptr, sizeof(PipeState), PROT_READ | PROT_WRITE, MAP_SHARED, out.lock_fd.get(), 0);
  if (page == MAP_FAILED) return fail_errno();
  out.state = static_cast<PipeState *>(page);
  std::memcpy(out.state->magic, kStateMagic, sizeof kStateMagic);
  out.state->free_instances = 0;
  out.state->default_timeout_ms = default_timeout_ms;

  // Holding the lock, whatever else is there was left by a server that ended without cleaning up.
  if (::unlinkat(dir, file.c_str(), 0) != 0 && errno != ENOENT) return fail_errno();
  if (::unlinkat(dir, new_file.c_str(), 0) != 0 && errno != ENOENT) return fail_errno();

  SocketAddress address;
  if (!socket_address(folder, new_file, address)) return false;
  out.listen_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!out.listen_fd) return fail_errno();
  if (::bind(out.listen_fd.get(), reinterpret_cast<sockaddr *>(&address.addr), address.length) != 0) return fail_errno();
  // The socket is made under its temporary name and gets its mode before it is moved into place,
  // so no client ever finds it with the mode the umask gave it.
  struct stat st{};
  if (::fchmodat(dir, new_file.c_str(), mode, 0) != 0 || ::fstatat(dir, new_file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::listen(out.listen_fd.get(), SOMAXCONN) != 0 || ::renameat(dir, new_file.c_str(), dir, file.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, new_file.c_str(), 0);
    compat::set_last_error_from_errno(err);
    return false;
  }
  out.socket_dev = st.st_dev;
  out.socket_ino = st.st_ino;
  return true;
}

void release_name(ServedName &name) {
  const int dir = name.folder_fd.get();
  if (dir >= 0 && name.listen_fd) {
    // Only the socket this process made: never one that someone put in its place.
    struct stat st{};
    if (::fstatat(dir, name.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == name.socket_dev &&
        st.st_ino == name.socket_ino)
      ::unlinkat(dir, name.file.c_str(), 0);
  }
  name.listen_fd.reset();
  if (name.state != nullptr) {
    ::munmap(name.state, sizeof(PipeState));
    name.state = nullptr;
  }
  if (dir >= 0 && name.lock_fd) ::unlinkat(dir, (name.file + kLockSuffix).c_str(), 0);
  name.lock_fd.reset();
  name.folder_fd.reset();
}

bool name_is_served(const std::string &folder, const std::string &file) {
  UniqueFd fd(::open((folder + "/" + file + kLockSuffix).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  struct flock l = whole_file(F_RDLCK);
  return ::fcntl(fd.get(), F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

}  // namespace hostkit::platform::pipe
