#pragma once
// Files opened "without sharing": the Windows share mode 0 becomes an advisory flock(LOCK_EX)
// held for the life of the open, so a second exclusive opener fails at once instead of waiting.
#include <cstddef>
#include <string>

namespace hostkit::files {

class ExclusiveFile {
 public:
  enum class Mode {
    kReadOpenAlways,    // read; a missing file is created empty
    kWriteOpenAlways,   // write; created when missing, contents kept
    kReadExisting,      // read; the file must exist
    kWriteTruncate,     // write; created when missing, emptied once the lock is held
  };

  ExclusiveFile() = default;
  ~ExclusiveFile() { close(); }
  ExclusiveFile(const ExclusiveFile &) = delete;
  ExclusiveFile &operator=(const ExclusiveFile &) = delete;

  // Opens and locks path. False, with errno set, when the file cannot be opened, is a folder,
  // or is held by another exclusive opener (errno EWOULDBLOCK).
  bool open(const std::string &path, Mode mode);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // Reads up to size bytes from offset, retrying short reads; the count read (fewer at end of
  // file), or -1 with errno set on error.
  long long read_at(void *buffer, std::size_t size, long long offset);
  // Writes all size bytes at offset; the count written (fewer only on error, errno set).
  long long write_at(const void *buffer, std::size_t size, long long offset);

 private:
  int fd_ = -1;
};

}  // namespace hostkit::files
