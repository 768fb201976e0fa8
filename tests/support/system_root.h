#pragma once
// A fixture tree that stands in for the machine's /proc and /sys while it lives: the setting
// system_root points at it, so drive maps, executable paths and device listings are read from
// files the test writes. The drive_map setting is cleared meanwhile (the test environment takes
// every removable letter away from the real machine's volumes; the tree's volumes get them).
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace hostkit::test {

class SystemRoot {
 public:
  SystemRoot() : env_("HOSTKIT_SYSTEM_ROOT", root_.str()), drive_map_("HOSTKIT_DRIVE_MAP", std::nullopt) {}

  const std::filesystem::path &path() const { return root_.path(); }

  // Writes a file at the machine path (e.g. "/proc/self/mountinfo"), making its folders.
  void write(const std::string &machine_path, const std::string &text) const {
    const std::filesystem::path file = root_.path() / machine_path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A folder at the machine path.
  void folder(const std::string &machine_path) const {
    std::filesystem::create_directories(root_.path() / machine_path.substr(1));
  }
  // A symbolic link at the machine path with the given target text.
  void link(const std::string &machine_path, const std::string &target) const {
    const std::filesystem::path file = root_.path() / machine_path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(target, file);
  }
  // /proc/self/exe names path.
  void executable(const std::string &path) const { link("/proc/self/exe", path); }

 private:
  TempDir root_;
  ScopedEnv env_, drive_map_;
};

}  // namespace hostkit::test
