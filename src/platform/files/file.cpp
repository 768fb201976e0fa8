#include "platform/files/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/files/system_root.h"

namespace hostkit::platform::files {
namespace {

int open_flags(Access access, Disposition disposition) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
    case Access::kAppend: flags |= O_WRONLY | O_APPEND; break;
  }
  switch (disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kOpenAlways:
    case Disposition::kCreateAlways: flags |= O_CREAT; break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  return flags;
}

// Closes fd and leaves err in errno.
bool give_up(int fd, int err) {
  ::close(fd);
  errno = err;
  return false;
}

}  // namespace

File &File::operator=(File &&other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::open(const std::string &path, Access access, Disposition disposition, Share share, mode_t mode) {
  close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Non-blocking only for the open itself, so that a FIFO without a peer cannot hang the call.
  int fd = ::open(path.c_str(), open_flags(access, disposition) | O_NONBLOCK, mode);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  if (::fstat(fd, &st) != 0) return give_up(fd, errno);
  if (S_ISDIR(st.st_mode)) return give_up(fd, EISDIR);  // reachable for reading
  if (share == Share::kNone) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return give_up(fd, errno);
    }
  }
  // Emptied only now, so that a file another opener holds is never cut.
  if (disposition == Disposition::kCreateAlways && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
    return give_up(fd, errno);
  fd_ = fd;
  return true;
}

void File::close() noexcept {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  fd_ = -1;
}

namespace {

// Repeats io(offset of the rest, bytes left) until size bytes are done, the end is met (0) or an
// error other than EINTR: the count done, or -1 for an error when fail_on_error (reads report
// errors, writes report what was written).
template <class Io>
long long transfer(std::size_t size, bool fail_on_error, Io io) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = io(done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (fail_on_error) return -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace

long long File::read_at(void *buffer, std::size_t size, long long offset) {
  return transfer(size, true, [&](std::size_t done, std::size_t left) {
    return ::pread(fd_, static_cast<char *>(buffer) + done, left, offset + static_cast<long long>(done));
  });
}

long long File::write_at(const void *buffer, std::size_t size, long long offset) {
  return transfer(size, false, [&](std::size_t done, std::size_t left) {
    return ::pwrite(fd_, static_cast<const char *>(buffer) + done, left, offset + static_cast<long long>(done));
  });
}

long long File::read(void *buffer, std::size_t size) {
  return transfer(size, true, [&](std::size_t done, std::size_t left) {
    return ::read(fd_, static_cast<char *>(buffer) + done, left);
  });
}

long long File::write(const void *buffer, std::size_t size) {
  return transfer(size, false, [&](std::size_t done, std::size_t left) {
    return ::write(fd_, static_cast<const char *>(buffer) + done, left);
  });
}

bool File::lock(bool exclusive, bool wait) {
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd_, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

long long File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::FILE *File::into_stream(const char *mode) {
  std::FILE *stream = ::fdopen(fd_, mode);
  if (stream == nullptr) {
    const int err = errno;
    close();
    errno = err;
    return nullptr;
  }
  fd_ = -1;  // the stream owns it now
  return stream;
}

std::optional<std::string> read_small_file(const std::string &path, std::size_t max_bytes) {
  File file;
  if (!file.open(path, Access::kRead, Disposition::kOpenExisting)) return std::nullopt;
  std::string text;
  char chunk[4096];
  while (text.size() < max_bytes) {
    const std::size_t want = std::min(sizeof chunk, max_bytes - text.size());
    // One read at a time: /proc and /sys entries give their text in pieces.
    ssize_t n = ::read(file.descriptor(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::string executable_path() {
  const std::string link = system_file("/proc/self/exe");
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> executable_folder() {
  std::string path = executable_path();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  path.resize(slash + 1);
  return path;
}

}  // namespace hostkit::platform::files
