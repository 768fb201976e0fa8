/*
 * Wraps the system's folder and entry calls in plain values and booleans, leaving the cause of a
 * failure in errno. The free functions take whole paths, while a Folder owns one descriptor and
 * reaches its entries by name relative to it, so they are still found if the folder's path is
 * renamed meanwhile. A tree walk opens its root with open, lists it with entries and descends with
 * open_child, each Folder closing its own descriptor. Both sides turn a stat result into a Status
 * through status_of and kind_of.
 */
#include "platform/files/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>

namespace hostkit::platform::files {
namespace {

// Only ASCII letters change, whatever the locale. Working on unsigned bytes keeps the parts of a
// UTF-8 sequence (128 and up) sorted after ASCII.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

std::optional<Kind> kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return Kind::kFile;
    case DT_DIR: return Kind::kFolder;
    case DT_LNK: return Kind::kLink;
    // Kept apart from kOther: an empty result makes entries ask the file system with fstatat.
    case DT_UNKNOWN: return std::nullopt;
    default: return Kind::kOther;
  }
}

}  // namespace

// kLink can only come out of a mode read without following links; a followed stat already
// describes the target.
Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

Status status_of(const struct stat &st) {
  Status s;
  s.kind = kind_of(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mode = st.st_mode;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.modified = st.st_mtim;
  return s;
}

std::optional<Status> status(const std::string &path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return status_of(st);
}

bool remove_file(const std::string &path) { return ::unlink(path.c_str()) == 0; }
bool remove_folder(const std::string &path) { return ::rmdir(path.c_str()) == 0; }
bool make_folder(const std::string &path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string current_folder() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // ERANGE alone means the buffer was too small, so it doubles (4096, 8192, ...); with another
    // error a retry could loop forever.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// With the current folder "/home/u", "../x" becomes "/home/u/../x" and then "/home/x". The ".." is
// taken off the text, so after a symbolic link the result can differ from the folder the kernel
// would reach.
std::string absolute_path(const std::string &path) {
  if (path.empty()) return {};
  std::string full = path;
  if (full[0] != '/') {
    const std::string cwd = current_folder();
    if (cwd.empty()) return {};
    full = cwd + "/" + path;
  }
  return std::filesystem::path(full).lexically_normal().string();
}

bool can_execute(const std::string &path) { return ::access(path.c_str(), X_OK) == 0; }

bool name_before(const std::string &a, const std::string &b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // Reached when the common length matches without regard to case: the shorter name goes first,
  // "log" before "LOG1". Names that differ only in case fall to the byte comparison, "File" before
  // "file", so only identical names tie and the sorted order is repeatable.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

Folder &Folder::operator=(Folder &&other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep -1.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Folder::open(const std::string &path, bool follow_link) {
  close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  fd_ = ::open(path.c_str(), flags);
  return fd_ >= 0;
}

// This object's own descriptor is closed first, so parent must be a different Folder. The name
// must be a single part, because O_NOFOLLOW guards only the last part of a path.
bool Folder::open_child(const Folder &parent, const std::string &name) {
  close();
  fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd_ >= 0;
}

void Folder::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Folder::entries(std::vector<Entry> &out, bool sorted) const {
  out.clear();
  // fdopendir takes the descriptor it is given: a duplicate, so this folder stays open.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  DIR *dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // close may change errno, so the reason fdopendir failed is saved around it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  ::rewinddir(dir);  // the duplicate shares the position of earlier listings
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // zeroed before each call.
  errno = 0;
  while (const dirent *d = ::readdir(dir)) {
    const char *name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    std::optional<Kind> kind = kind_of_dirent(d->d_type);
    if (!kind) {  // file systems that do not say: ask
      struct stat st;
      // An entry that vanished since it was listed, or cannot be queried, is still reported, as
      // kOther.
      kind = ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st.st_mode) : Kind::kOther;
    }
    out.push_back(Entry{name, *kind});
    // The fstatat above may have left an errno that would otherwise pass for a read error at the
    // end of the listing.
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  // On this path out still holds the entries read before the error, unsorted.
  if (err != 0) {
    errno = err;
    return false;
  }
  if (sorted) std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return name_before(a.name, b.name); });
  return true;
}

std::optional<Status> Folder::status(const std::string &name, bool follow) const {
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status_of(st);
}

bool Folder::readable(const std::string &name) const {
  // The superuser reads every file; others ask. (A process that changes its user later keeps the
  // answer of its first call here.)
  static const bool superuser = ::geteuid() == 0;
  // AT_EACCESS checks with the effective user and group, the ones an open would use; without it
  // the real ones are checked.
  return superuser || ::faccessat(fd_, name.c_str(), R_OK, AT_EACCESS) == 0;
}

bool Folder::remove_file(const std::string &name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool Folder::remove_folder(const std::string &name) const {
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool Folder::make_folder(const std::string &name) const { return ::mkdirat(fd_, name.c_str(), 0777) == 0; }

std::optional<std::string> Folder::read_link(const std::string &name) const {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(fd_, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlinkat cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold only part of it. A 255-byte target is accepted at once; one of 256 bytes is read
    // again into 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace hostkit::platform::files
