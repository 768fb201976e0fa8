#pragma once
// A temporary folder for one tour step, removed with everything in it when the step ends.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace hostkit::cli {

class TourFolder {
 public:
  TourFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-tour-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TourFolder() {
    std::error_code ec;
    if (made()) std::filesystem::remove_all(path_, ec);
  }
  TourFolder(const TourFolder &) = delete;
  TourFolder &operator=(const TourFolder &) = delete;

  // False when the folder could not be made (errno says why).
  bool made() const { return !path_.empty(); }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace hostkit::cli
