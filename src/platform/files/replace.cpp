/*
 * Turns a path into a folder and a name, builds the new content under a temporary name in that
 * same folder, and renames it over the old name. Both names go through one folder descriptor, so
 * the rename stays within the folder that was opened. Entries that are neither regular files nor
 * folders leave early and are written in place. Failures travel in errno, so it is copied before
 * the cleanup calls and put back last through fail().
 */
#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace hostkit::platform::files {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal before the first byte went out is no failure; the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = EIO;
      return false;
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool fail(int err) {
  errno = err;
  return false;
}

}  // namespace

int create_temporary_beside(int folder_fd, const std::string &name, std::string &temporary, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                  random[4], random[5]);
    // At most 2 + 200 + 1 + 12 = 215 bytes, which stays below the usual 255-byte limit on a file
    // name.
    temporary = ".~" + name.substr(0, 200) + "." + suffix;
    const int fd = ::openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // Only a name clash is worth another random suffix; other errors go back at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool replace_file_content(const std::string &path, std::string_view bytes) {
  if (path.empty()) return fail(ENOENT);
  std::string target = path;
  struct stat existing {};
  const bool replacing = ::stat(path.c_str(), &existing) == 0;  // follows links
  if (replacing && S_ISDIR(existing.st_mode)) return fail(EISDIR);
  if (replacing && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool written = write_all(fd, bytes);
    // close can overwrite errno, so the write's own error is kept first.
    const int err = errno;
    if (::close(fd) != 0 && written) return false;
    return written ? true : fail(err);
  }
  if (replacing) {
    // A link to the file: the file it names is replaced, the link stays.
    if (char *real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.rfind('/');
  // "f" gives "." and "f", "/f" gives "/" and "f", "/a/f" gives "/a" and "f".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return fail(EISDIR);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  std::string temporary;
  // A new file is made with 0666, which the kernel narrows by the umask (and a default ACL).
  const int fd = create_temporary_beside(dir, name, temporary, 0666);
  if (fd < 0) {
    const int err = errno;
    ::close(dir);
    return fail(err);
  }
  // The umask may have narrowed the mode at creation, so the old bits are set explicitly. fsync
  // comes before the rename, or a crash could leave the name on content that never reached the
  // disk.
  bool ok = (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0) && write_all(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // After a successful rename the temporary name is gone, so only a failure has something to
  // remove.
  if (!ok) ::unlinkat(dir, temporary.c_str(), 0);
  ::close(dir);
  return ok ? true : fail(err);
}

}  // namespace hostkit::platform::files
