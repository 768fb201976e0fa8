#include "x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "support/bounded_wait.h"

namespace proc = hostkit::platform::process;

namespace hostkit::test {

XServer::XServer() {
  proc::SpawnRequest request;
  request.program = "Xvfb";
  request.search_path = true;
  // The server ends when its last client goes: the test's GTK stays connected for the whole
  // program, so a test program that crashes (and never runs this destructor) leaves no server.
  request.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24", "-terminate"};
  request.out = proc::SpawnRequest::Out::capture;
  request.err = proc::SpawnRequest::Out::null;
  int error = 0;
  server_ = proc::spawn(request, error);
  if (!server_) return;
  // The server writes its display number once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{server_->out_fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(server_->out_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) return;
  display_ = ":" + number.substr(0, number.find('\n'));
  env_.emplace("DISPLAY", display_);
}

XServer::~XServer() {
  env_.reset();
  if (!server_) return;
  server_->kill(SIGTERM);
  if (!server_->wait(5000)) {
    server_->kill(SIGKILL);
    server_->wait(5000);
  }
}

}  // namespace hostkit::test
