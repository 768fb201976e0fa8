/*
 * Writes a file under a temporary name and gives it its final name only at commit. begin creates
 * the temporary file, the caller fills it through fd or by name, and commit flushes, closes and
 * then moves it. Until commit succeeds, the destructor removes the temporary file.
 */
#include "platform/ado/backup_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostkit::platform::ado {

bool path_exists(const std::string &path) {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<BackupFile> BackupFile::begin(const std::string &target, std::string &error) {
  if (target.empty() || target.back() == '/') {
    error = "no file name";
    return std::nullopt;
  }
  const std::size_t slash = target.rfind('/');
  // "a.db" gives ".", "/a.db" gives "/" and "/x/a.db" gives "/x". Sharing the target's folder
  // matters because rename and link cannot cross file systems.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string temporary = folder + "/.backup-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    error = folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return BackupFile(target, temporary, fd);
}

BackupFile::BackupFile(BackupFile &&other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), fd_(other.fd_), committed_(other.committed_) {
  // The source must neither close the descriptor nor unlink the file that now belong to this
  // object.
  other.fd_ = -1;
  other.committed_ = true;
}

BackupFile::~BackupFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool BackupFile::close(std::string &error) {
  if (fd_ < 0) return true;
  const bool ok = ::fsync(fd_) == 0;
  // Saved first, because close may overwrite errno.
  const int err = errno;
  ::close(fd_);
  fd_ = -1;
  if (!ok) error = temporary_ + ": " + std::strerror(err);
  return ok;
}

bool BackupFile::commit(bool keep_existing, std::string &error) {
  if (!close(error)) return false;
  if (::chmod(temporary_.c_str(), 0600) != 0) {
    error = temporary_ + ": " + std::strerror(errno);
    return false;
  }
  if (keep_existing) {
    // link fails if the name exists, in one step, so no separate check can be overtaken by another
    // process.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
      error = target_ + ": " + std::strerror(errno);
      return false;
    }
    ::unlink(temporary_.c_str());
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = target_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace hostkit::platform::ado
