/*
 * Runs a dbus-daemon of its own and, on request, a python-dbusmock process on that bus. The
 * constructor spawns the daemon, reads the address it prints and exports it to this process;
 * start_mock passes the same address to the mock and polls has_owner until the name appears; calls
 * reads back the log the mock writes. If the daemon does not start, the address stays empty, which
 * is what ok() tests.
 */
#include "session_bus.h"

#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/bounded_wait.h"

namespace proc = hostkit::platform::process;

namespace hostkit::test {
namespace {

// SIGTERM comes first so the child can end by itself; SIGKILL follows only if the first wait
// fails. An empty optional is left alone, so the destructor can pass a mock that was never
// started.
void stop(std::optional<proc::Child> &child) {
  if (!child) return;
  child->kill(SIGTERM);
  if (!child->wait(5000)) {
    child->kill(SIGKILL);
    child->wait(5000);
  }
  child.reset();
}

}  // namespace

SessionBus::SessionBus() {
  const std::string config = (dir_ / "bus.conf").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon is spawned to read it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.str()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  proc::SpawnRequest request;
  request.program = "dbus-daemon";
  request.search_path = true;
  // Without forking, the spawned process is the daemon itself, so stop() signals the right one;
  // the address goes to descriptor 1, which is captured.
  request.args = {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"};
  request.out = proc::SpawnRequest::Out::capture;
  request.err = proc::SpawnRequest::Out::null;
  int error = 0;
  daemon_ = proc::spawn(request, error);
  if (!daemon_) return;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The address may arrive in pieces, so they are joined until a newline; polling in 100 ms slices
  // keeps the deadline checked while the daemon is silent.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{daemon_->out_fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(daemon_->out_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  if (line.find('\n') == std::string::npos) return;
  address_ = line.substr(0, line.find('\n'));
  env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

SessionBus::~SessionBus() {
  // The mock ends while its bus still runs, and the variable is restored before the address goes
  // dead.
  stop(mock_);
  env_.reset();
  stop(daemon_);
}

bool SessionBus::has_owner(const std::string &bus_name) const {
  sd_bus *bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  int has = 0;
  // Any failing step leaves `has` at 0, so an unreachable bus reads as a name without an owner.
  if (sd_bus_set_address(bus, address_.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           &error, &reply, "s", bus_name.c_str()) >= 0) {
      sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  sd_bus_flush_close_unref(bus);
  return has != 0;
}

bool SessionBus::start_mock(const std::string &template_path, const std::string &bus_name, const std::string &parameters) {
  proc::SpawnRequest request;
  request.program = "/usr/bin/python3";  // the system's interpreter, which has python3-dbusmock
  request.args = {"-m", "dbusmock", "--session", "--template", template_path, "-l", (dir_ / "calls.log").string(),
                  "-p", parameters};
  request.env = {{"DBUS_SESSION_BUS_ADDRESS", address_}};
  request.out = proc::SpawnRequest::Out::null;
  request.err = proc::SpawnRequest::Out::null;
  int error = 0;
  mock_ = proc::spawn(request, error);
  return mock_ && WaitUntil([&] { return has_owner(bus_name); });
}

std::vector<std::string> SessionBus::calls() const {
  std::ifstream in(dir_ / "calls.log");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    // Cuts at the first space only: "12.5 Ping 3" becomes "Ping 3".
    const auto space = line.find(' ');
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

}  // namespace hostkit::test
