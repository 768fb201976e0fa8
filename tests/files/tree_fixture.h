#pragma once
// Small folder trees for the file-operation tests, built in a temporary folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <hostkit/compat.h>

#include "support/temp_dir.h"

namespace hostkit::test {

class Tree {
 public:
  // A file of `size` bytes ('x'), or with the given text; its folders are made.
  std::filesystem::path file(const std::string &relative, std::size_t size = 0) const {
    return text(relative, std::string(size, 'x'));
  }
  std::filesystem::path text(const std::string &relative, const std::string &content) const {
    const std::filesystem::path p = dir_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::filesystem::path folder(const std::string &relative) const {
    std::filesystem::create_directories(dir_ / relative);
    return dir_ / relative;
  }
  std::filesystem::path link(const std::string &relative, const std::filesystem::path &target) const {
    std::filesystem::create_symlink(target, dir_ / relative);
    return dir_ / relative;
  }
  bool exists(const std::string &relative) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(dir_ / relative, ec));
  }
  std::string read(const std::string &relative) const {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void read_only(const std::string &relative) const { ::chmod((dir_ / relative).c_str(), 0444); }

  // The wide path of an entry, the tree's folder itself for "".
  std::wstring w(const std::string &relative = "") const {
    return relative.empty() ? dir_.wstr() : (dir_ / relative).wstring();
  }
  // The same with every "/" after the tree's folder written as "\".
  std::wstring windows(const std::string &relative) const {
    std::wstring rest = std::filesystem::path(relative).wstring();
    for (wchar_t &c : rest) c = c == L'/' ? L'\\' : c;
    return dir_.wstr() + L"\\" + rest;
  }
  const std::filesystem::path &path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace hostkit::test
