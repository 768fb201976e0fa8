#pragma once
// A private D-Bus daemon for one test, standing in for the system bus (or, made with
// Kind::session, the session bus): DBUS_SYSTEM_BUS_ADDRESS (DBUS_SESSION_BUS_ADDRESS) points at it
// while the object lives, so nothing reaches the machine's own bus, service manager, login
// manager or desktop. Fakes are python-dbusmock templates started on it.
#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "support/temp_dir.h"

namespace hostkit::test {

class PrivateBus {
 public:
  enum class Kind { system, session };
  explicit PrivateBus(Kind kind = Kind::system);
  ~PrivateBus();
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;

  // False when the daemon could not be started (the test should fail, not run against anything).
  bool ok() const { return ok_; }
  const std::string &address() const { return address_; }

  // Starts `python3 -m dbusmock --system --template TEMPLATE` (a template name or a file's path) with JSON parameters, its call log
  // in a file, and waits (bounded) until it owns `bus_name`. False when it did not come up.
  bool start_mock(const std::string &template_name, const std::string &bus_name, const std::string &parameters = "{}");
  // The mock's call log so far: one line per call, "Method "arg" ..." without the time stamp.
  std::vector<std::string> calls(const std::string &bus_name) const;
  // Whether a name has an owner on this bus now.
  bool has_owner(const std::string &bus_name) const;
  // Calls a method of the org.freedesktop.DBus.Mock interface on the mock's main object with
  // string arguments.
  bool mock_call(const std::string &bus_name, const std::string &path, const std::string &method,
                 const std::vector<std::string> &args);

  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  std::optional<platform::process::Child> daemon_;
  struct Mock {
    std::string bus_name;
    std::string log;
    platform::process::Child child;
  };
  std::vector<Mock> mocks_;
  Kind kind_;
  std::string address_;
  std::optional<ScopedEnv> env_;
  bool ok_ = false;
};

}  // namespace hostkit::test
