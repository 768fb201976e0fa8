#pragma once
// The sockets-layer start-up count (WSAStartup/WSACleanup stand-ins). Linux sockets need no
// start-up, so starting always succeeds; the count is kept per process so that pairs can be
// checked, and a stop without a start leaves it at zero.
namespace hostkit::platform::net {

// Counts one start; 0 (success), as WSAStartup answers.
int start_sockets();
// Counts one stop; never below zero. 0, as WSACleanup answers.
int stop_sockets();
// Starts not yet stopped.
int sockets_started();

}  // namespace hostkit::platform::net
