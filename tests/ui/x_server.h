#pragma once
// A private X server (Xvfb) for one test program: it picks a free display number itself
// (-displayfd), DISPLAY points at it while the object lives, and it is stopped at the end.
#include <optional>
#include <string>

#include "platform/process/spawn.h"
#include "support/temp_dir.h"

namespace hostkit::test {

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string &display() const { return display_; }  // ":N"

 private:
  std::optional<platform::process::Child> server_;
  std::string display_;
  std::optional<ScopedEnv> env_;
};

}  // namespace hostkit::test
