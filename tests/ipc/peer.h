#pragma once
// The other process of the IPC tests: this test program started again with "--peer ROLE ARGS...".
// A role does its part and prints one line (its "ready" report, or its result) to standard output;
// roles that hold something keep it until they are sent SIGTERM. Every wait here is bounded.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"

namespace hostkit::test {

class Peer {
 public:
  // Starts the role; the test fails (and the peer is empty) when it cannot be started.
  explicit Peer(std::vector<std::string> role_and_args);
  ~Peer();  // a peer still running is killed
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool started() const { return child_.has_value(); }
  // The next line of its standard output, or nullopt when none came within the limit (or it ended).
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Ends a holding peer (SIGTERM) and waits for it; its exit code, or -1 when it did not exit normally.
  int stop();
  // Kills it (SIGKILL), as a crash would end it, and waits until it is gone.
  void crash();
  // Waits for it to end by itself: its exit code, -1 when it did not exit normally or in time.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::optional<platform::process::Child> child_;
  std::string buffered_;
};

// Runs the role given on the command line of a peer; the process's exit code.
int run_peer(int argc, char **argv);

}  // namespace hostkit::test
