/*
 * Copies a regular file by filling a temporary beside the target and moving it into place, and
 * recreates symbolic links from their text. copy_file_at does the work: it opens and checks the
 * source, opens the target's folder, checks what stands under the target's name, then copies
 * bytes, mode, times and marks before the rename. Once the temporary exists, a failure ends in one
 * cleanup that removes it and restores the errno of the failed step. Descriptor closes the files
 * on each way out.
 */
#include "platform/files/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/folder.h"
#include "platform/files/replace.h"

namespace hostkit::platform::files {
namespace {

// Owns one descriptor. It may hold the negative result of a failed open, so an open call can be
// wrapped first and checked afterwards. Copying is deleted because two owners would close the same
// number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The folder part and the name of a target given as a path relative to folder_fd.
void split_target(const std::string &target, std::string &folder, std::string &name) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = target;
  } else {
    // A slash at position 0 needs its own case, as the text before it is empty: "/x" gives "/" and
    // "x". A target such as "dir/" gives an empty name, which the caller refuses.
    folder = slash == 0 ? "/" : target.substr(0, slash);
    name = target.substr(slash + 1);
  }
}

bool copy_bytes(int from, int to) {
  // copy_file_range lets the file system share or copy in the kernel; read/write where it cannot.
  for (;;) {
    // Null offsets make the call use and advance both file positions; the fallback below relies on
    // that to go on at the right place.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors say that the call does not work for this pair of files; others, such as a full
    // disk, are real failures that read and write would meet too.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return false;
  }
  // Some file systems refuse before anything was copied: start again from the current offsets,
  // which copy_file_range left where it stopped.
  static thread_local char buffer[256 * 1024];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // A write may take fewer bytes than asked, so the rest of the buffer is offered again before
    // the next read.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

void copy_marks(int from, int to) {
  char value[256];
  const ssize_t n = ::fgetxattr(from, "user.DOSATTRIB", value, sizeof value);
  // Copied as raw bytes, so forms that get_attributes cannot read survive too. The result is
  // ignored: a target file system without user attributes does not fail the copy, and a value
  // above 256 bytes is left out.
  if (n > 0) (void)::fsetxattr(to, "user.DOSATTRIB", value, static_cast<std::size_t>(n), 0);
}

bool fail(int err) {
  errno = err;
  return false;
}

}  // namespace

bool copy_file_at(int source_folder, const std::string &source, int target_folder, const std::string &target,
                  bool fail_if_exists) {
  if (source.empty() || target.empty()) return fail(ENOENT);
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type is then checked on
  // the open descriptor, so what was checked is also what gets copied.
  Descriptor in(::openat(source_folder, source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return false;
  struct stat src;
  if (::fstat(in.get(), &src) != 0) return false;
  if (S_ISDIR(src.st_mode)) return fail(EISDIR);
  if (!S_ISREG(src.st_mode)) return fail(EINVAL);
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  std::string folder_path, name;
  split_target(target, folder_path, name);
  if (name.empty()) return fail(EISDIR);
  // The checks, the temporary and the rename below go through this descriptor, so they act on the
  // same folder even if its path is renamed meanwhile.
  Descriptor folder(::openat(target_folder, folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  struct stat existing;
  if (::fstatat(folder.get(), name.c_str(), &existing, 0) == 0) {
    // Device and inode are compared after following links, so a hard or symbolic link to the
    // source counts as the source. This comes before the fail_if_exists test, so a copy onto
    // itself reports EINVAL either way.
    if (existing.st_dev == src.st_dev && existing.st_ino == src.st_ino) return fail(EINVAL);
    if (fail_if_exists) return fail(EEXIST);
    if (S_ISDIR(existing.st_mode)) return fail(EISDIR);
    if ((existing.st_mode & S_IWUSR) == 0) return fail(EACCES);
  } else if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && fail_if_exists) {
    return fail(EEXIST);  // a dangling link is there
  }

  std::string temporary;
  Descriptor out(create_temporary_beside(folder.get(), name, temporary, 0600));
  if (out.get() < 0) return false;
  // The access time becomes now, the modification time that of the source.
  const struct timespec times[2] = {{0, UTIME_NOW}, src.st_mtim};
  bool ok = copy_bytes(in.get(), out.get()) && ::fchmod(out.get(), src.st_mode & 0777) == 0 &&
            ::futimens(out.get(), times) == 0;
  // Saved at once, because the unlinkat in the cleanup may overwrite errno.
  int err = errno;
  if (ok) {
    copy_marks(in.get(), out.get());
    if (fail_if_exists) {
      // The earlier existence check may be out of date by now; this rename refuses atomically if
      // the name has appeared since.
      ok = ::renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {  // no no-replace rename here: link, then drop
        // linkat also fails on an existing name, so the no-replace promise holds here too. The
        // temporary name is then a second link to the finished file and is dropped.
        ok = ::linkat(folder.get(), temporary.c_str(), folder.get(), name.c_str(), 0) == 0;
        if (ok) ::unlinkat(folder.get(), temporary.c_str(), 0);
        if (ok) return true;
      }
    } else {
      ok = ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0;
    }
    err = errno;
  }
  if (!ok) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    errno = err;
  }
  return ok;
}

bool copy_file(const std::string &source, const std::string &target, bool fail_if_exists) {
  return copy_file_at(AT_FDCWD, source, AT_FDCWD, target, fail_if_exists);
}

bool copy_link(const Folder &from, const std::string &name, const Folder &to) {
  const std::optional<std::string> text = from.read_link(name);
  if (!text) return false;
  // The text is not resolved, so a relative link counts from its new folder. An existing name
  // makes this fail with EEXIST, whereas copy_file can replace one.
  return ::symlinkat(text->c_str(), to.descriptor(), name.c_str()) == 0;
}

}  // namespace hostkit::platform::files
