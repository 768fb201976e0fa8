#pragma once
// Helpers of the log tests: reading a log file back, and the executable's folder pointed at a
// temporary folder so that log files land there.
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/system_root.h"
#include "support/temp_dir.h"

namespace hostkit::test {

inline std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The moment named by the local "YYYY-MM-DD hh:mm:ss" stamp that starts text; nullopt when text
// does not start with one.
inline std::optional<std::time_t> stamp_time(const std::string &text) {
  std::tm written{};
  if (text.size() < 19 || strptime(text.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &written) == nullptr)
    return std::nullopt;
  written.tm_isdst = -1;
  return std::mktime(&written);
}

// The lines of a file, each without its CR LF end; a line that does not end with CR LF is kept
// as it is (and makes the tests that compare lines fail).
inline std::vector<std::string> crlf_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// While it lives, the executable seems to be <temp>/prog, so log files go to <temp>/.
class LogFolder {
 public:
  LogFolder() { root_.executable((dir_ / "prog").string()); }
  LogFolder(const LogFolder &) = delete;
  LogFolder &operator=(const LogFolder &) = delete;

  std::filesystem::path operator/(const std::string &name) const { return dir_ / name; }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  SystemRoot root_;
};

}  // namespace hostkit::test
