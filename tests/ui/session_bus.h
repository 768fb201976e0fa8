#pragma once
// A private session bus for one test: DBUS_SESSION_BUS_ADDRESS points at it while the object
// lives, so nothing reaches the desktop's own bus. Fakes are python-dbusmock templates.
#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "support/temp_dir.h"

namespace hostkit::test {

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string &address() const { return address_; }
  // Starts a dbusmock template (a file's path) with JSON parameters and waits (bounded) until it
  // owns `bus_name`; its calls are logged for calls().
  bool start_mock(const std::string &template_path, const std::string &bus_name, const std::string &parameters = "{}");
  // The mock's logged calls: "Method args..." one per line, without the time stamps.
  std::vector<std::string> calls() const;
  // Whether a name has an owner on the bus now.
  bool has_owner(const std::string &bus_name) const;

 private:
  TempDir dir_;
  std::optional<platform::process::Child> daemon_;
  std::optional<platform::process::Child> mock_;
  std::string address_;
  std::optional<ScopedEnv> env_;
};

}  // namespace hostkit::test
