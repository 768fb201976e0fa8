// CPubFuncInit's COM start-up stand-ins, on the database stand-in's per-thread COM count, which
// the database session shares.
#include <hostkit/ado.h>
#include <hostkit/system.h>

#include "platform/net/sockets_startup.h"

namespace pnet = hostkit::platform::net;

// S_FALSE (already initialised on this thread) is a success too, and counts.
int CPubFuncInit::InitCom() { return SUCCEEDED(CoInitialize(nullptr)) ? 1 : 0; }

void CPubFuncInit::ExitCom() { CoUninitialize(); }

int CPubFuncInit::InitApp() {
  // Both are always attempted; a sockets start that succeeded still needs its ExitApp or ExitNet.
  const bool sockets = pnet::start_sockets() == 0;
  const bool com = InitCom() == 1;
  return sockets && com ? 1 : 0;
}

void CPubFuncInit::ExitApp() {
  CoUninitialize();
  pnet::stop_sockets();
}
