#pragma once
// Folders and the entries in them, for tree walks that never follow a symbolic link into a folder
// and never parse a listed name again as a path: a child is opened relative to its parent's
// descriptor, by its name alone (openat with O_NOFOLLOW), so a name such as "..\x" or "*" is that
// entry and nothing else, and a folder swapped for a link during the walk is not entered.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostkit::platform::files {

enum class Kind { kFile, kFolder, kLink, kOther /* FIFO, socket, device */ };

struct Entry {
  std::string name;
  Kind kind;  // of the entry itself (a link is a link)
};

// What stat tells of an entry.
struct Status {
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
};

Kind kind_of(mode_t mode);
Status status_of(const struct stat &st);

// stat (follow) or lstat of a path; nullopt with errno set.
std::optional<Status> status(const std::string &path, bool follow);

// By path: unlink (a link goes, never its target; a folder is refused), rmdir of an empty folder,
// mkdir (mode 0777 before the umask). False with errno set.
bool remove_file(const std::string &path);
bool remove_folder(const std::string &path);
bool make_folder(const std::string &path);

// The current folder; "" when it cannot be read.
std::string current_folder();

// The path made absolute against the current folder and normalised on its text ("a/../b" is
// "b"; links are not resolved); "" when the current folder cannot be read.
std::string absolute_path(const std::string &path);

// True when the file can be run by this process (execute permission, as access(X_OK) says).
bool can_execute(const std::string &path);

class Folder {
 public:
  Folder() = default;
  ~Folder() { close(); }
  Folder(Folder &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Folder &operator=(Folder &&other) noexcept;
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;

  // Opens a folder by path. With follow_link false a final symbolic link is refused (ELOOP or
  // ENOTDIR). False with errno set.
  bool open(const std::string &path, bool follow_link = true);
  // Opens the entry `name` of parent, never through a link. False with errno set.
  bool open_child(const Folder &parent, const std::string &name);
  void close() noexcept;
  int descriptor() const { return fd_; }

  // The entries in listing order, without "." and "..". With sorted, in name order: ASCII letters
  // without regard to case first, then byte order. False with errno set when the folder cannot be
  // read.
  bool entries(std::vector<Entry> &out, bool sorted) const;

  // stat of an entry: following a link, or of the link itself.
  std::optional<Status> status(const std::string &name, bool follow) const;
  // True when the entry can be opened for reading by this process.
  bool readable(const std::string &name) const;
  // unlink of an entry that is not a folder (a link goes, never its target).
  bool remove_file(const std::string &name) const;
  // rmdir of an empty sub-folder.
  bool remove_folder(const std::string &name) const;
  // mkdir of a sub-folder (mode 0777 before the umask).
  bool make_folder(const std::string &name) const;
  // The text of a link entry; nullopt with errno set.
  std::optional<std::string> read_link(const std::string &name) const;

 private:
  int fd_ = -1;
};

// Name order of Folder::entries.
bool name_before(const std::string &a, const std::string &b);

}  // namespace hostkit::platform::files
