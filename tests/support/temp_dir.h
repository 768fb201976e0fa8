#pragma once
// Test helpers: a temporary folder removed at the end of the test, and scoped environment
// variables, so that no test touches the real machine state.
#include <filesystem>
#include <optional>
#include <string>

namespace hostkit::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::wstring wstr() const { return path_.wstring(); }
  // A path inside the folder.
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points every hostkit state location (settings file, state, user, runtime and shared-memory
// folders) into a fresh temporary folder for the life of the object.
class IsolatedState {
 public:
  IsolatedState();
  const TempDir &root() const { return root_; }

 private:
  TempDir root_;
  ScopedEnv conf_, state_, config_home_, state_home_, runtime_, shm_;
};

}  // namespace hostkit::test
