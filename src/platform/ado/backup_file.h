#pragma once
// A backup file made beside its final name and moved into place only when complete, readable by
// its owner only (a backup holds the whole database). Replacing keeps the old file until the new
// one is whole; keeping refuses a name that exists, whoever made it in the meantime.
#include <optional>
#include <string>

namespace hostkit::platform::ado {

class BackupFile {
 public:
  // A temporary file (mode 0600) in the folder of target; nullopt with a message on failure.
  static std::optional<BackupFile> begin(const std::string &target, std::string &error);
  BackupFile(BackupFile &&other) noexcept;
  BackupFile &operator=(BackupFile &&) = delete;
  ~BackupFile();  // removes the temporary file unless committed

  int fd() const { return fd_; }
  const std::string &temporary() const { return temporary_; }
  // Flushes and closes the temporary file (it may then be written by name, as SQLite does).
  bool close(std::string &error);
  // Moves it to the target: replacing an existing file, or failing (EEXIST) when keep_existing.
  bool commit(bool keep_existing, std::string &error);

 private:
  BackupFile(std::string target, std::string temporary, int fd) : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  std::string target_, temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Whether a path names an existing file (anything but a missing one).
bool path_exists(const std::string &path);

}  // namespace hostkit::platform::ado
