/*
 * Runs a dbus-daemon from a generated configuration and python-dbusmock processes as its clients.
 * The constructor learns the address from the daemon's output, and only then sets the environment
 * variable and ok_. That address is handed to each mock and used for short-lived sd-bus
 * connections that query or command them. Each mock logs to its own file in the temporary folder,
 * which calls() reads back.
 */
#include "support/private_bus.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <systemd/sd-bus.h>

#include "support/bounded_wait.h"

namespace hostkit::test {
namespace {

namespace process = hostkit::platform::process;

// Reads one line from `fd` within the patience; empty when none came.
std::string read_line(int fd) {
  // Reads byte by byte so that nothing after the newline is consumed. If the writer closes early
  // or time runs out, the partial line is dropped and the result is empty.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short 100 ms waits bring the loop back to its deadline check; a timeout or an interrupted
    // poll just tries again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// A client connection to the bus at `address`; null when it cannot be made.
sd_bus *connect(const std::string &address) {
  sd_bus *bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  // Address and client mode must be set before the start. Client mode makes sd-bus register with
  // the daemon, without which it could not make calls over the bus. The caller releases the
  // returned connection.
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

// Asks the bus whether the name has an owner.
bool name_has_owner(const std::string &address, const std::string &name) {
  sd_bus *bus = connect(address);
  if (bus == nullptr) return false;
  sd_bus_message *reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // sd-bus stores a "b" value as an int, not a bool. Starting at 0 makes a failed call count as no
  // owner.
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         &error, &reply, "s", name.c_str()) >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return owned != 0;
}

// Asks politely first and kills after 10 seconds. The final wait collects the killed child so that
// no zombie remains.
void stop(process::Child &child) {
  child.kill(SIGTERM);
  if (!child.wait(static_cast<int>(kPatience.count()))) {
    child.kill(SIGKILL);
    child.wait(-1);
  }
}

}  // namespace

// Does not report failure by throwing: the early returns leave ok_ false, and a daemon that
// started without giving an address is still stopped by the destructor.
PrivateBus::PrivateBus(Kind kind) : kind_(kind) {
  const char *type = kind == Kind::system ? "system" : "session";
  const std::string config = (dir_ / "bus.conf").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it. With unix:dir the daemon picks the socket's name itself, hence the printed
  // address. The open policy lets mocks claim any name and clients call them.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>"
                        << type << "</type><listen>unix:dir="
                        << dir_.str()
                        << "</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy>"
                           "</busconfig>\n";
  process::SpawnRequest request;
  request.program = "dbus-daemon";
  request.search_path = true;
  // --nofork keeps the daemon as the direct child, so stop() signals the right process. Its
  // address goes to descriptor 1, the captured output.
  request.args = {"--config-file=" + config, "--nofork", "--print-address=1"};
  request.out = process::SpawnRequest::Out::capture;
  request.err = process::SpawnRequest::Out::null;
  int error = 0;
  daemon_ = process::spawn(request, error);
  if (!daemon_) return;
  address_ = read_line(daemon_->out_fd());
  if (address_.empty()) return;
  env_.emplace(kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", address_);
  ok_ = true;
}

// Mocks stop while their bus still exists. The members go afterwards in reverse order, so the
// environment is restored first and the folder with socket and logs is removed last.
PrivateBus::~PrivateBus() {
  for (Mock &m : mocks_) stop(m.child);
  if (daemon_) stop(*daemon_);
}

bool PrivateBus::start_mock(const std::string &template_name, const std::string &bus_name, const std::string &parameters) {
  if (!ok_) return false;
  // Numbered by the mocks so far: the first logs to mock-0.log, the second to mock-1.log, even for
  // the same bus name.
  Mock m{bus_name, (dir_ / ("mock-" + std::to_string(mocks_.size()) + ".log")).string(), {}};
  process::SpawnRequest request;
  request.program = "/usr/bin/python3";  // Debian's python, which has python3-dbusmock
  request.args = {"-m", "dbusmock", kind_ == Kind::system ? "--system" : "--session", "--template", template_name, "-p", parameters, "-l", m.log};
  // Both variables point at the private bus, so the mock cannot reach the machine's buses
  // whichever kind it opens.
  request.env = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}, {"DBUS_SESSION_BUS_ADDRESS", address_}, {"PYTHONPATH", std::nullopt}};
  request.out = process::SpawnRequest::Out::null;
  int error = 0;
  auto child = process::spawn(request, error);
  if (!child) return false;
  m.child = std::move(*child);
  // A mock that dies at once ends the wait early instead of using up the 10 seconds; the second
  // check then tells that case from success.
  const bool up = WaitUntil([&] { return has_owner(bus_name) || m.child.wait(0).has_value(); }) && has_owner(bus_name);
  // Kept even when it did not come up, so that the destructor stops it.
  mocks_.push_back(std::move(m));
  return up;
}

// Joins the logs of all mocks started under this name, in starting order. The text up to the first
// space is the time stamp: "12.5 Stop" gives "Stop". A line without a space is kept whole.
std::vector<std::string> PrivateBus::calls(const std::string &bus_name) const {
  std::vector<std::string> out;
  for (const Mock &m : mocks_) {
    if (m.bus_name != bus_name) continue;
    std::ifstream in(m.log);
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
  }
  return out;
}

bool PrivateBus::has_owner(const std::string &bus_name) const { return name_has_owner(address_, bus_name); }

bool PrivateBus::mock_call(const std::string &bus_name, const std::string &path, const std::string &method,
                           const std::vector<std::string> &args) {
  sd_bus *bus = connect(address_);
  if (bus == nullptr) return false;
  sd_bus_message *call = nullptr, *reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  bool ok = sd_bus_message_new_method_call(bus, &call, bus_name.c_str(), path.c_str(), "org.freedesktop.DBus.Mock",
                                           method.c_str()) >= 0;
  // After the first failure `ok` short-circuits the remaining steps, while the clean-up below
  // still runs and accepts null messages. Each argument adds one "s" to the signature, so two give
  // "ss".
  for (const std::string &a : args) ok = ok && sd_bus_message_append_basic(call, 's', a.c_str()) >= 0;
  // Waits for the reply with sd-bus's default timeout (0), so on true the mock has already handled
  // the call. An error reply gives false.
  ok = ok && sd_bus_call(bus, call, 0, &error, &reply) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return ok;
}

}  // namespace hostkit::test
