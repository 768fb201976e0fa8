// The service manager over D-Bus: org.freedesktop.systemd1.
#include <mutex>

#include "platform/scm/bus.h"
#include "platform/scm/manager.h"

namespace hostkit::platform::scm {
namespace {

constexpr const char *kService = "org.freedesktop.systemd1";
constexpr const char *kPath = "/org/freedesktop/systemd1";
constexpr const char *kManager = "org.freedesktop.systemd1.Manager";
// Belongs to the unit objects, whose paths LoadUnit returns; the other three constants address the
// manager object.
constexpr const char *kUnit = "org.freedesktop.systemd1.Unit";

class SystemdManager : public Manager {
 public:
  explicit SystemdManager(Bus bus) : bus_(std::move(bus)) {}

  std::optional<std::string> load_state(const std::string &unit) override { return unit_property(unit, "LoadState"); }
  std::optional<std::string> active_state(const std::string &unit) override { return unit_property(unit, "ActiveState"); }

  // "replace" lets the new job displace a conflicting one already queued. The reply means that the
  // job was queued, not that it has finished, so a caller learns the outcome by asking
  // active_state.
  bool start_unit(const std::string &unit) override {
    return bus_.call(kService, kPath, kManager, "StartUnit", "ss", {unit, "replace"});
  }
  bool stop_unit(const std::string &unit) override {
    return bus_.call(kService, kPath, kManager, "StopUnit", "ss", {unit, "replace"});
  }
  bool reload() override { return bus_.call(kService, kPath, kManager, "Reload", "", {}); }
  // Persistent (not runtime-only) changes; force replaces links that point elsewhere.
  bool enable(const std::string &unit) override {
    return bus_.call_with_list(kService, kPath, kManager, "EnableUnitFiles", {unit}, {false, true});
  }
  // Takes one flag (runtime) where enable and mask take two: removing links has nothing to force.
  bool disable(const std::string &unit) override {
    return bus_.call_with_list(kService, kPath, kManager, "DisableUnitFiles", {unit}, {false});
  }
  bool mask(const std::string &unit) override {
    return bus_.call_with_list(kService, kPath, kManager, "MaskUnitFiles", {unit}, {false, true});
  }
  bool unmask(const std::string &unit) override {
    return bus_.call_with_list(kService, kPath, kManager, "UnmaskUnitFiles", {unit}, {false});
  }

 private:
  // LoadUnit gives the unit's object also for a unit that is not loaded yet (or does not exist:
  // its LoadState then says "not-found").
  std::optional<std::string> unit_property(const std::string &unit, const char *name) {
    // Each query makes two calls, and a failure of either gives nullopt. That keeps "no answer"
    // apart from a unit that does not exist, which answers "not-found".
    const auto path = bus_.call_for_path(kService, kPath, kManager, "LoadUnit", unit);
    if (!path) return std::nullopt;
    return bus_.string_property(kService, path->c_str(), kUnit, name);
  }

  Bus bus_;
};

// Guards g_connector, which is empty unless a ScopedManagerConnector is alive.
std::mutex g_mutex;
ScopedManagerConnector::Connector g_connector;

}  // namespace

std::unique_ptr<Manager> connect_manager(const std::string &host) {
  {
    std::lock_guard lock(g_mutex);
    // Runs with the mutex held, so a connector must not call connect_manager or create or destroy
    // a ScopedManagerConnector: that would deadlock. The block ends before a real bus is opened,
    // so a slow ssh connection does not hold up other threads.
    if (g_connector) return g_connector(host);
  }
  auto bus = host.empty() ? Bus::system() : Bus::remote(host);
  if (!bus) return nullptr;
  return std::make_unique<SystemdManager>(std::move(*bus));
}

ScopedManagerConnector::ScopedManagerConnector(Connector connector) {
  std::lock_guard lock(g_mutex);
  g_connector = std::move(connector);
}

// Clears the connector and does not bring back an earlier one, so keep one object alive at a time.
// Taking the mutex also waits for a running connector to return, so what it captured may go once
// this is done.
ScopedManagerConnector::~ScopedManagerConnector() {
  std::lock_guard lock(g_mutex);
  g_connector = nullptr;
}

}  // namespace hostkit::platform::scm
