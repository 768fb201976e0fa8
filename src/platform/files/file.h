#pragma once
// The files seam: every open, read, write and lock of the library's area code goes through here.
// Descriptors are close-on-exec and never become a controlling terminal; an open never hangs on a
// FIFO without a peer. Paths are Linux paths (path.h turns a ported host's path into one).
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace hostkit::platform::files {

enum class Access { kRead, kWrite, kReadWrite, kAppend /* write, every write at the end */ };

enum class Disposition {
  kOpenExisting,  // the file must exist
  kOpenAlways,    // created empty when missing, contents kept
  kCreateAlways,  // created when missing, emptied once the share lock is held
  kCreateNew,     // created; fails (EEXIST) when the name exists
};

// Windows share modes. "No sharing" is an advisory flock(LOCK_EX) taken at the open and held until
// the close, so a second such opener fails at once (EWOULDBLOCK) instead of waiting.
enum class Share { kAll, kNone };

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File &operator=(File &&other) noexcept;
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // Opens path. False with errno set when it cannot be opened, is a folder (EISDIR: Windows opens
  // no folder as a file), or is held by another exclusive opener. `mode` is the permission of a
  // created file (before the umask).
  bool open(const std::string &path, Access access, Disposition disposition, Share share = Share::kAll,
            mode_t mode = 0666);
  void close() noexcept;
  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  // Up to size bytes from offset, retrying short reads: the count (fewer only at the end of the
  // file), or -1 with errno set.
  long long read_at(void *buffer, std::size_t size, long long offset);
  // All size bytes at offset: the count written (fewer only on error, errno set).
  long long write_at(const void *buffer, std::size_t size, long long offset);
  // The same at the file position (at the end for kAppend), which moves on.
  long long read(void *buffer, std::size_t size);
  long long write(const void *buffer, std::size_t size);

  // An advisory flock on the open file, exclusive or shared, waiting for it or failing at once
  // (EWOULDBLOCK); held until the close. False with errno set.
  bool lock(bool exclusive, bool wait);

  // The file's size in bytes, or -1 with errno set.
  long long size() const;

  // Hands the descriptor to a buffered stream (fdopen with mode, e.g. "a"); the File is then closed.
  // Null with errno set on failure (the descriptor is closed).
  std::FILE *into_stream(const char *mode);

 private:
  int fd_ = -1;
};

// The whole of a small file (a /proc or /sys entry, a settings file), at most max_bytes of it;
// nullopt with errno set when it cannot be read.
std::optional<std::string> read_small_file(const std::string &path, std::size_t max_bytes);

// The running executable's path, read from /proc/self/exe under the root prefix (system_root.h),
// so tests point it into a temporary folder; "" when it cannot be read.
std::string executable_path();

// The executable's folder with its trailing "/" ("/opt/app/"); nullopt when the path cannot be
// read or holds no "/".
std::optional<std::string> executable_folder();

}  // namespace hostkit::platform::files
