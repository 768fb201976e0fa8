#pragma once
// The service-manager seam: the few requests the service functions send to systemd. The waiting
// and the decisions above it are written once; systemd_manager.cpp answers over D-Bus, and
// recorded_manager.h from states a test sets.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hostkit::platform::scm {

class Manager {
 public:
  virtual ~Manager() = default;

  // The unit's LoadState ("loaded", "not-found", "masked", ...); nullopt when the manager does not
  // answer.
  virtual std::optional<std::string> load_state(const std::string &unit) = 0;
  // The unit's ActiveState ("active", "inactive", "activating", "deactivating", "failed", ...).
  virtual std::optional<std::string> active_state(const std::string &unit) = 0;
  // Each true when the manager accepted the request.
  virtual bool start_unit(const std::string &unit) = 0;
  virtual bool stop_unit(const std::string &unit) = 0;
  virtual bool reload() = 0;
  virtual bool enable(const std::string &unit) = 0;
  virtual bool disable(const std::string &unit) = 0;
  virtual bool mask(const std::string &unit) = 0;
  virtual bool unmask(const std::string &unit) = 0;
};

// The manager of this machine (empty `host`) or of another one through ssh ("[user@]name",
// checked by the caller); nullptr when it cannot be reached.
std::unique_ptr<Manager> connect_manager(const std::string &host);

// Replaces connect_manager for the whole process while the object lives (tests).
class ScopedManagerConnector {
 public:
  using Connector = std::function<std::unique_ptr<Manager>(const std::string &host)>;
  explicit ScopedManagerConnector(Connector connector);
  ~ScopedManagerConnector();
  ScopedManagerConnector(const ScopedManagerConnector &) = delete;
  ScopedManagerConnector &operator=(const ScopedManagerConnector &) = delete;
};

}  // namespace hostkit::platform::scm
