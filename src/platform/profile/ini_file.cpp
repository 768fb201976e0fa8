#include "platform/profile/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <hostkit/compat/utf.h>

namespace hostkit::platform::profile {
namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

// Closes a descriptor at the end of a scope, keeping errno.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd >= 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
    }
  }
};

bool read_all(int fd, std::string &out) {
  out.clear();
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

bool write_all(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The file a write replaces: a symbolic link's target, so that the link stays a link.
std::string write_target(const std::string &path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    return resolved;
  }
  // A link to a file not made yet: make the file the link names.
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return path;
  std::string target(buf.data(), static_cast<std::size_t>(n));
  if (target[0] == '/') return target;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

std::string folder_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Write permission as the read-only mark means it: root, who passes every permission check, is
// still stopped by a file that has no write bit at all.
bool may_write(const std::string &path, const struct stat &st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0 || (errno = EACCES, false);
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Extended attributes (the hidden and system marks, access control lists) go with the content.
void copy_xattrs(const std::string &from, int to) {
  const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < got;) {
    const char *name = names.data() + at;
    at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    const ssize_t vsize = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (vsize < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(vsize) + 1);
    const ssize_t vgot = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (vgot >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(vgot), 0);  // best effort
  }
}

std::string temporary_name(const std::string &target) {
  static std::atomic<unsigned> counter{0};
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// Writes the new file beside the old one and renames it into place. An unnamed temporary file
// (O_TMPFILE) gets its name only once it is complete, so a writer killed half-way leaves nothing.
bool replace_file(const std::string &target, const struct stat *old, std::string_view bytes) {
  const std::string dir = folder_of(target);
  Fd tmp(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  std::string named;
  if (tmp.fd < 0) {
    named = temporary_name(target);
    tmp.fd = ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (tmp.fd < 0) return false;
  }
  auto fail = [&] {
    if (!named.empty()) {
      const int err = errno;
      ::unlink(named.c_str());
      errno = err;
    }
    return false;
  };
  if (old != nullptr) {
    if (::geteuid() == 0) (void)::fchown(tmp.fd, old->st_uid, old->st_gid);
    else if (old->st_gid != ::getegid()) (void)::fchown(tmp.fd, static_cast<uid_t>(-1), old->st_gid);
    if (::fchmod(tmp.fd, old->st_mode & 07777) != 0) return fail();
    copy_xattrs(target, tmp.fd);
  }
  if (!write_all(tmp.fd, bytes) || ::fsync(tmp.fd) != 0) return fail();
  if (named.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(tmp.fd);
    for (int attempt = 0; named.empty() && attempt < 100; ++attempt) {
      std::string candidate = temporary_name(target);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
        named = std::move(candidate);
      else if (errno != EEXIST)
        return false;
    }
    if (named.empty()) return false;
  }
  if (::rename(named.c_str(), target.c_str()) != 0) return fail();
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.fd >= 0) ::fsync(dirfd.fd);
  return true;
}

// The fallback: the same file rewritten through its own descriptor.
bool rewrite_in_place(const std::string &target, bool locked,
                      const std::function<std::optional<std::string>(const std::optional<std::string> &)> &edit) {
  Fd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.fd < 0) return false;
  if (!locked && !lock_exclusive(fd.fd)) return false;
  std::string bytes;
  if (!read_all(fd.fd, bytes)) return false;
  const FileText file = decode(bytes);
  std::optional<std::string> changed = edit(file.text);
  if (!changed || *changed == file.text) return true;
  const std::string out = encode({file.encoding, *changed});
  return write_all(fd.fd, out) && ::ftruncate(fd.fd, static_cast<off_t>(out.size())) == 0 && ::fsync(fd.fd) == 0;
}

}  // namespace

FileText decode(std::string_view bytes) {
  if (bytes.substr(0, 2) == kUtf16Bom) {
    bytes.remove_prefix(2);
    return {Encoding::utf16le, compat::to_utf8(compat::from_utf16le(bytes.data(), bytes.size()))};
  }
  return {Encoding::utf8, std::string(bytes)};
}

std::string encode(const FileText &file) {
  if (file.encoding == Encoding::utf8) return file.text;
  const std::vector<std::uint8_t> units = compat::to_utf16le(compat::from_utf8(file.text));
  std::string out(kUtf16Bom);
  out.append(reinterpret_cast<const char *>(units.data()), units.size());
  return out;
}

std::optional<FileText> read_file(const std::string &path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.fd, &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::string bytes;
  if (!read_all(fd.fd, bytes)) return std::nullopt;
  return decode(bytes);
}

bool update_file(const std::string &path,
                 const std::function<std::optional<std::string>(const std::optional<std::string> &)> &edit) {
  const std::string target = write_target(path);
  // The lock file is never removed: removing it would let two writers hold locks on different files.
  // A link in its place is not followed: in a folder others may write, it would make the writer
  // create a file wherever the link points. Without the lock file the write locks the file itself.
  Fd lock(::open((target + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (lock.fd >= 0 && !lock_exclusive(lock.fd)) return false;

  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    std::optional<std::string> created = edit(std::nullopt);
    if (!created) return true;
    if (lock.fd < 0) return false;  // the folder cannot take a new file either
    return replace_file(target, nullptr, encode({Encoding::utf8, *created}));
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!may_write(target, st)) return false;

  const std::string dir = folder_of(target);
  const bool in_place = lock.fd < 0 || st.st_nlink > 1 || (::geteuid() != 0 && st.st_uid != ::geteuid()) ||
                        ::access(dir.c_str(), W_OK | X_OK) != 0;
  if (in_place) return rewrite_in_place(target, lock.fd >= 0, edit);

  std::optional<FileText> file = read_file(target);
  if (!file) return false;
  std::optional<std::string> changed = edit(file->text);
  if (!changed || *changed == file->text) return true;
  return replace_file(target, &st, encode({file->encoding, *changed}));
}

}  // namespace hostkit::platform::profile
