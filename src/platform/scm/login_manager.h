#pragma once
// Shutdown and restart requests to the login manager (org.freedesktop.login1) over D-Bus.
namespace hostkit::platform::scm {

// Asks for a restart (or a power-off) without interactive authorisation; true when the login
// manager accepted the request.
bool request_power_off(bool restart);

}  // namespace hostkit::platform::scm
