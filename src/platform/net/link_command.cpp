// iproute2's link listing, started from its system location.
#include "platform/net/link_command.h"

#include <hostkit/settings.h>

#include "platform/process/spawn.h"

namespace hostkit::platform::net {
namespace {

// A listing that has not ended after this long is cut off; `ip` answers in milliseconds.
constexpr int kTimeoutMs = 10000;

}  // namespace

std::string link_program() {
  // Never looked up on PATH: a planted `ip` in a writable PATH folder must not run as this
  // program's user.
  return process::find_system_program("ip", hostkit::settings::value_or("ip_program", ""));
}

CommandOutput run_link_command(std::size_t max_bytes) {
  CommandOutput result;
  const std::string program = link_program();
  if (program.empty()) return result;
  process::SpawnRequest request;
  request.program = program;
  request.args = {"-o", "link", "show"};
  request.env = {{"LC_ALL", "C"}};
  request.err_to_out = true;
  int error = 0;
  auto captured = process::run_and_capture(std::move(request), max_bytes, kTimeoutMs, error);
  if (!captured) return result;
  result.started = true;
  result.bytes = std::move(captured->output);
  return result;
}

}  // namespace hostkit::platform::net
