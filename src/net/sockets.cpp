// The sockets start-up stand-ins: counted, always successful, never below zero.
#include <hostkit/net.h>
#include <hostkit/system.h>

#include "platform/net/sockets_startup.h"

namespace pnet = hostkit::platform::net;

int CPubFuncNet::IntNet() { return pnet::start_sockets() == 0 ? 1 : 0; }

int CPubFuncNet::UnIntNet() {
  pnet::stop_sockets();
  return 1;
}

int CPubFuncInit::InitNet() { return pnet::start_sockets() == 0 ? 1 : 0; }

void CPubFuncInit::ExitNet() { pnet::stop_sockets(); }
