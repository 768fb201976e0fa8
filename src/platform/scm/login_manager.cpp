#include "platform/scm/login_manager.h"

#include "platform/scm/bus.h"

namespace hostkit::platform::scm {

bool request_power_off(bool restart) {
  auto bus = Bus::system();
  if (!bus) return false;
  // interactive = false: never wait for a password prompt; the login manager decides on its own
  // rules (polkit) whether this caller may.
  return bus->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                   restart ? "Reboot" : "PowerOff", "b", {"false"});
}

}  // namespace hostkit::platform::scm
