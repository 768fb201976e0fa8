#include "files/exclusive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hostkit::files {

bool ExclusiveFile::open(const std::string &path, Mode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kReadOpenAlways: flags |= O_RDONLY | O_CREAT; break;
    case Mode::kWriteOpenAlways: flags |= O_WRONLY | O_CREAT; break;
    case Mode::kReadExisting: flags |= O_RDONLY; break;
    case Mode::kWriteTruncate: flags |= O_WRONLY | O_CREAT; break;
  }
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Non-blocking only for the open itself, so that a FIFO without a peer cannot hang the call.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Closes the descriptor and leaves err in errno.
  auto give_up = [fd](int err) {
    ::close(fd);
    errno = err;
    return false;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return give_up(errno);
  if (S_ISDIR(st.st_mode)) return give_up(EISDIR);  // reachable for reading; Windows opens no folder as a file
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return give_up(errno);
  }
  // Emptied only now, so that a file another opener holds is never cut.
  if (mode == Mode::kWriteTruncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return give_up(errno);
  fd_ = fd;
  return true;
}

void ExclusiveFile::close() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  fd_ = -1;
}

long long ExclusiveFile::read_at(void *buffer, std::size_t size, long long offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, static_cast<char *>(buffer) + done, size - done, offset + static_cast<long long>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

long long ExclusiveFile::write_at(const void *buffer, std::size_t size, long long offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n =
        ::pwrite(fd_, static_cast<const char *>(buffer) + done, size - done, offset + static_cast<long long>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace hostkit::files
